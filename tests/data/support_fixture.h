#pragma once
// A data module built headless in a folder of its own, with helpers that add linked rows the way
// the file reader and the editing commands do (Append, write the fields, Post).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "data/headless_main_window.h"
#include "platform/data_source.h"
#include "support/temp_dir.h"

using testsupport::TempDir;

// Puts both caches back to their start state; they outlive every module of a test program.
void ResetCaches();

// A control on a data source: records what it is told.
class RecordingLink : public DataLink {
public:
    void OnDataEvent(DataEvent ev, const Field*) override { events.push_back(ev); }
    int Count(DataEvent ev) const;
    void Clear() { events.clear(); }
    std::vector<DataEvent> events;
};

// The name of `code` in a lookup table, found the way a search finds it; "<none>" when missing.
std::string LookupName(MemTable& table, int code);

class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window and the module. Tests that need a language file write it first and
    // set the window's Curlng, then call this; SetUp calls it unless buildInSetUp is false.
    void BuildModule();
    // The first file open: TrTable opens.
    void OpenDocument() { dm->EmptyTables(); }

    // Each returns the new row's Code.
    int AddSatellite(const std::string& name);
    int AddTransponder(int satCode, int freq, int polar, int sr);
    int AddService(const std::string& name, int satIdx, int tpIdx, int typCh, int32_t favIdx = 0);
    int AddGroup(const std::string& name);
    int AddFavourite(int groupCode, int serviceCode, int typCh, int n);
    int AddTimer(double sTime, double longTime, int32_t alarmDays = 0);

    // Moves the table's cursor to the row with this Code (it must be shown).
    void Go(MemTable& table, int code);
    // The rows the table shows, as Codes in current order.
    std::vector<int> ShownCodes(MemTable& table);

    bool buildInSetUp = true;
    TempDir dir;
    std::unique_ptr<HeadlessMainWindow> win;
    std::unique_ptr<TDM_Q4n> dm;
};
