#pragma once
// What the data module reads and writes of the main window. The Qt main window implements it;
// tests and headless tools implement it with plain values. The names are those of the window's
// components, so each call can be traced to the rule that makes it.

#include <string>

class FormStorage;

class MainWindowSeam {
public:
    virtual ~MainWindowSeam() = default;

    // TfrmMain::AppDir: the executable's folder, ending in "/".
    virtual std::string AppDir() const = 0;
    // The text of the hidden edit item Curlng: the current language file's name.
    virtual std::string CurlngText() const = 0;
    // The storage of the language constants, section "Constants", five stored values.
    virtual FormStorage& ConstantsStorage() = 0;

    // The caption of panel `index` (0-5) of TBXStatusBar1.
    virtual void SetTBXStatusBar1PanelCaption(int index, const std::string& caption) = 0;
    // The text of TBXSpinEditItem1..4, set by the program (no change event follows).
    virtual void SetTBXSpinEditItemText(int item, const std::string& text) = 0;
    // TBXSpinEditItem1 and 2 are to show the current service's place among the services of its
    // kind (TDM_Q4n::ServicePlace). The window works the place out when it shows it, so a load or
    // a bulk command that scrolls the table at every row counts the rows once.
    virtual void ShowServicePlace() = 0;
    // The checked state of DBCheckBoxEh_1..7.
    virtual void SetDBCheckBoxEh_Checked(int box, bool checked) = 0;
    // The visibility flag of TBXDockablePanel3 (the weekday panel).
    virtual bool TBXDockablePanel3Visible() const = 0;
    // The index of the current tab of PageControl1 (0 TV, 1 radio, ...).
    virtual int PageControl1ActivePageIndex() const = 0;
};
