/*
 * Builds a fresh module and its window for each test and fills the module's tables row by row.
 * BuildModule hands the window to the module by reference and points the global DM_Q4n at the
 * module, so the window has to exist first and go last. The Add helpers append a row, write its
 * fields, post it and return its Code, which later calls take as a link. They need their table
 * open, and for TrTable that means calling OpenDocument first.
 */
#include "data/support_fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

void ResetCaches()
{
    SatNameCache.fill(SatSlot{});
    TpFreqCache.fill(TpSlot{});
}

int RecordingLink::Count(DataEvent ev) const
{
    int n = 0;
    for (DataEvent e : events) n += e == ev;
    return n;
}

std::string LookupName(MemTable& table, int code)
{
    // Locate moves the table's cursor, so a successful lookup leaves the table on the row it
    // found.
    if (!table.Locate("Code", code)) return "<none>";
    return table.FieldByName("Name").AsString();
}

void DataModuleTest::SetUp()
{
    ResetCaches();
    if (buildInSetUp) BuildModule();
}

void DataModuleTest::TearDown()
{
    // The module holds a reference to the window, so it is destroyed before it.
    dm.reset();
    win.reset();
}

void DataModuleTest::BuildModule()
{
    // Without this the new module would be constructed while the old one still exists, since the
    // assignment below destroys the old one last.
    dm.reset();
    // An existing window is kept, so settings a test made on it survive a rebuild.
    if (!win) win = std::make_unique<HeadlessMainWindow>(dir.AppDir());
    dm = std::make_unique<TDM_Q4n>(*win);
    DM_Q4n = dm.get();
}

int DataModuleTest::AddSatellite(const std::string& name)
{
    dm->SatelliteTable.Append();
    dm->SatelliteTableName->SetAsString(name);
    dm->SatelliteTable.Post();
    return dm->SatelliteTableCode->AsInteger();
}

int DataModuleTest::AddTransponder(int satCode, int freq, int polar, int sr)
{
    dm->TrTable.Append();
    dm->TrTableSatIdx->SetAsInteger(satCode);
    dm->TrTableFreq->SetAsInteger(freq);
    dm->TrTablePolar->SetAsInteger(polar);
    dm->TrTableSr->SetAsInteger(sr);
    // Append has already assigned the Code. Reading it before Post keeps the result independent of
    // which row is current afterwards, for example when a filter hides the new row.
    const int code = dm->TrTableCode->AsInteger();
    dm->TrTable.Post();
    return code;
}

int DataModuleTest::AddService(const std::string& name, int satIdx, int tpIdx, int typCh, int32_t favIdx)
{
    dm->ServiceTable.Append();
    dm->ServiceTableName->SetAsString(name);
    dm->ServiceTableSatIdx->SetAsInteger(satIdx);
    dm->ServiceTableTpIdx->SetAsInteger(tpIdx);
    dm->ServiceTableTypCh->SetAsInteger(typCh);
    dm->ServiceTableFavIdx->SetAsInteger(favIdx);
    const int code = dm->ServiceTableCode->AsInteger();
    dm->ServiceTable.Post();
    return code;
}

int DataModuleTest::AddGroup(const std::string& name)
{
    dm->GroupFavTable.Append();
    dm->GroupFavTableName->SetAsString(name);
    dm->GroupFavTable.Post();
    return dm->GroupFavTableCode->AsInteger();
}

int DataModuleTest::AddFavourite(int groupCode, int serviceCode, int typCh, int n)
{
    dm->FavTable.Append();
    dm->FavTableGroupFav_Code->SetAsInteger(groupCode);
    dm->FavTableService_Code->SetAsInteger(serviceCode);
    dm->FavTableTypCh->SetAsInteger(typCh);
    dm->FavTableN->SetAsInteger(n);
    const int code = dm->FavTableCode->AsInteger();
    dm->FavTable.Post();
    return code;
}

int DataModuleTest::AddTimer(double sTime, double longTime, int32_t alarmDays)
{
    dm->AlarmTable.Append();
    dm->AlarmTableSTime->SetAsDateTime(sTime);
    dm->AlarmTableLongTime->SetAsDateTime(longTime);
    dm->AlarmTablealarmDays->SetAsInteger(alarmDays);
    const int code = dm->AlarmTableCode->AsInteger();
    dm->AlarmTable.Post();
    return code;
}

void DataModuleTest::Go(MemTable& table, int code)
{
    // A failed ASSERT returns from Go only; the calling test runs on with the cursor wherever it
    // was.
    ASSERT_TRUE(table.Locate("Code", code)) << table.Name() << " has no shown row " << code;
}

std::vector<int> DataModuleTest::ShownCodes(MemTable& table)
{
    std::vector<int> codes;
    Field& code = table.FieldByName("Code");
    // The field reads whichever row is current, so one reference serves the whole walk. The walk
    // leaves the cursor at the end of the table.
    for (table.First(); !table.Eof(); table.Next()) codes.push_back(code.AsInteger());
    return codes;
}
