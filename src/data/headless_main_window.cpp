/*
 * Stores what the data module sends to a window in plain arrays, ignoring numbers out of range,
 * and registers the language constants on construction, before a module can ask for them.
 */
#include "data/headless_main_window.h"

#include "data/data_module.h"

HeadlessMainWindow::HeadlessMainWindow(std::string appDir_, std::string curlng_)
    : appDir(std::move(appDir_)), curlng(std::move(curlng_))
{
    statusPanels = {"Sat:", "", "Tp:", "", "Ch:", ""};
    AddLanguageConstants(constants);
}

void HeadlessMainWindow::SetTBXStatusBar1PanelCaption(int index, const std::string& caption)
{
    if (index >= 0 && index < static_cast<int>(statusPanels.size())) statusPanels[index] = caption;
}

void HeadlessMainWindow::SetTBXSpinEditItemText(int item, const std::string& text)
{
    // Items count from 1, so element 0 stays empty.
    if (item >= 1 && item <= 4) spinEdits[item] = text;
}

void HeadlessMainWindow::SetDBCheckBoxEh_Checked(int box, bool checked)
{
    if (box >= 1 && box <= 7) weekdayBoxes[box] = checked;
}
