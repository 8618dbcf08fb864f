// File commands: Open, Save, Save as, writing the document onto a removable drive, and the
// card-sharing submenu that every open rebuilds.

#include <QDate>
#include <QFileInfo>
#include <QSignalBlocker>

#include <exception>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/drives.h"
#include "platform/messages.h"
#include "platform/qt/text_codec_qt.h"

namespace {

// The framework's split of multi-line text: a line ends at CR, LF or CR LF; a final line break
// adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

std::string FolderOf(const std::string& path) { return QFileInfo(QString::fromStdString(path)).absolutePath().toStdString(); }

}  // namespace

void TfrmMain::TBXItem1Click(MenuItem*)
{
    const auto path = CurrentFileDialogs().open(this, LastDialogDir);
    if (path) OpenFile(*path);
}

void TfrmMain::OpenFile(const std::string& path)
{
    const DisplayBatch batch(*this);
    // Save and the drive command write without asking for a name: from here on they wait for a good
    // read, however the load ends, so no half-read or empty document goes over the named file.
    SaveItem->setEnabled(false);
    TBXSubmenuItem3->setEnabled(false);
    {
        const QSignalBlocker block(PageControl1);  // setting the page from code runs no handler
        PageControl1->setCurrentIndex(0);
    }
    FilterItem->SetChecked(false);
    {
        // The filters are cleared inside the bracket: the grids, detached next, would read every
        // row of the unfiltered tables for nobody to see.
        const ControlsBracket bracket(*DM_Q4n);
        DM_Q4n->ClearFilters();
        DM_Q4n->EmptyTables();
        FduFile.Reset();
        FduFile.LoadFromFile(path);
        // The TV tab's filter is set while the grids are detached, as Save sets it: attached
        // first, they would take every channel, then drop the radio channels again.
        PageControl1Change();
    }
    LastDialogDir = FolderOf(path);

    setWindowTitle(QStringLiteral("Tivano for Kelvaro Q40 (soft v1.17.87 and UP )[") + QString::fromStdString(FduFile.FileName) +
                   QStringLiteral("][") + Cp1251ToQString(FduFile.VersionText) + QStringLiteral("]"));
    const bool good = FduFile.LastLoadGood();
    SaveItem->setEnabled(good);
    SaveAsItem->setEnabled(true);
    PageControl1->setEnabled(true);
    FilterItem->setEnabled(true);
    TBXSubmenuItem3->setEnabled(good);
    RebuildCardShareSubmenu();
}

void TfrmMain::RebuildCardShareSubmenu()
{
    TBXSubmenuItem4->Clear();
    MemTable& cs = DM_Q4n->CardShareTable;
    cs.First();
    while (!cs.Eof()) {
        SubmenuItem* sub = TBXSubmenuItem4->AddSubmenu(Cp1251ToQString(DM_Q4n->CardShareTableCaId->AsString()),
                                                       DM_Q4n->CardShareTableCode->AsInteger());
        for (const std::string& line : SplitLines("0\n" + DM_Q4n->CardShareTableProviderId->AsString()))
            sub->AddItem(Cp1251ToQString(line), 0, [this](MenuItem* sender) { tmpProvIdItemClick(sender); });
        cs.Next();
    }
}

void TfrmMain::SaveItemClick(MenuItem*)
{
    LastSaveWritten = false;
    // The rules run for every row written; the window shows their last word when the save ends.
    std::optional<DisplayBatch> batch(std::in_place, *this);
    TDM_Q4n& dm = *DM_Q4n;
    auto post = [](MemTable& t, bool insertToo) {
        if (t.State() == TableState::Edit || (insertToo && t.State() == TableState::Insert)) t.Post();
    };
    post(dm.SatelliteTable, true);
    post(dm.LnbTable, false);
    post(dm.TrTable, true);
    post(dm.ServiceTable, true);
    post(dm.GroupFavTable, false);
    post(dm.FavTable, true);
    post(dm.AlarmTable, true);

    FilterItem->SetChecked(false);
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(0);
    }
    uint32_t code = 0;
    {
        const ControlsBracket bracket(dm);
        dm.ClearFilters();  // inside the bracket, as Open does
        std::exception_ptr failure;
        try {
            FduFile.Reset();
            code = FduFile.SaveToFile(FduFile.FileName);
        } catch (...) {
            failure = std::current_exception();
        }
        // The tab filter is set again whether or not the file was written, while the grids are detached.
        PageControl1Change();
        if (failure) std::rethrow_exception(failure);
    }
    batch.reset();
    if (code != 0) ShowMessage(CFdu::ErrorText(code));
    else LastDialogDir = FolderOf(FduFile.FileName);
    LastSaveWritten = code == 0;
}

void TfrmMain::SaveAsItemClick(MenuItem*)
{
    const auto path = CurrentFileDialogs().save(this, LastDialogDir);
    if (!path) return;
    // A save that fails leaves Save aimed at the file it was aimed at, as the caption says.
    if (!SaveUnder(*path, true)) return;
    setWindowTitle(QStringLiteral("Tivano for Kelvaro Q40 [") + QString::fromStdString(*path) + QStringLiteral("]"));
}

void TfrmMain::TBXSubmenuItem3Popup(SubmenuItem*, bool)
{
    TBXSubmenuItem3->Clear();
    for (const std::string& root : RemovableDriveRoots())
        TBXSubmenuItem3->AddItem(QString::fromStdString(root), 0,
                                 [this](MenuItem* sender) { SaveInFleshItemClick(sender); });
}

void TfrmMain::SaveInFleshItemClick(MenuItem* sender)
{
    const std::string path = sender->Caption().toStdString() + "FDU_" +
                             QDate::currentDate().toString(QStringLiteral("ddMMyy")).toStdString() + ".fdu";
    if (SaveUnder(path, false)) ShowMessage("File is saved in " + path);
}

bool TfrmMain::SaveUnder(const std::string& path, bool keepWhenWritten)
{
    const std::string kept = FduFile.FileName;
    FduFile.FileName = path;
    try {
        SaveItem->Click();
    } catch (...) {
        FduFile.FileName = kept;
        throw;
    }
    if (!keepWhenWritten || !LastSaveWritten) FduFile.FileName = kept;
    return LastSaveWritten;
}
