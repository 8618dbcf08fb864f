#pragma once
// The main window's side of the data module as plain values, for tools and tests without a display.

#include <array>
#include <string>

#include "data/main_window_seam.h"
#include "platform/form_storage.h"

class HeadlessMainWindow : public MainWindowSeam {
public:
    explicit HeadlessMainWindow(std::string appDir = "./", std::string curlng = "English.lng");

    std::string AppDir() const override { return appDir; }
    std::string CurlngText() const override { return curlng; }
    FormStorage& ConstantsStorage() override { return constants; }
    void SetTBXStatusBar1PanelCaption(int index, const std::string& caption) override;
    void SetTBXSpinEditItemText(int item, const std::string& text) override;
    void ShowServicePlace() override { ++servicePlaceShows; }
    void SetDBCheckBoxEh_Checked(int box, bool checked) override;
    bool TBXDockablePanel3Visible() const override { return panel3Visible; }
    int PageControl1ActivePageIndex() const override { return activePage; }

    std::string appDir;
    std::string curlng;
    FormStorage constants;
    std::array<std::string, 6> statusPanels;  // TBXStatusBar1 panels 0..5
    std::array<std::string, 5> spinEdits;     // TBXSpinEditItem1..4 at [1]..[4]
    int servicePlaceShows = 0;                // calls of ShowServicePlace
    std::array<bool, 8> weekdayBoxes{};       // DBCheckBoxEh_1..7 at [1]..[7]
    bool panel3Visible = false;
    int activePage = 0;
};
