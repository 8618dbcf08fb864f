// Languages: the View menu's list of language files, picking one, what applying a file changes at
// once and what only at the next start, and the reading rules of captions.
#include <QTabWidget>

#include <dirent.h>

#include <filesystem>

#include "app/support_app.h"
#include "platform/ini_file.h"
#include "platform/qt/text_codec_qt.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// The names the system lists in folder, in its order, whose extension is ".lng" in any case.
std::vector<std::string> ListedLanguageFiles(const std::string& folder)
{
    std::vector<std::string> out;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, the same result as a folder without a
    // matching name.
    if (!dir) return out;
    // readdir returns entries unsorted, and the menu is compared with this list element by
    // element, so sorting the names here would break the comparison.
    while (const dirent* e = readdir(dir)) {
        // The name is copied into a string because the memory behind the entry belongs to the
        // directory stream and may be overwritten by the next readdir.
        const std::string name = e->d_name;
        // Only the text from the last dot counts as the extension: "Deutsch.LNG" gives ".LNG" and
        // passes once lowered, "english.lng.bak" gives ".bak" and is dropped. The entries "." and
        // ".." give a lone dot and drop out as well.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot);
        // The cast to unsigned char is required, since tolower has undefined behaviour for the
        // negative values a plain char can hold.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".lng") out.push_back(name);
    }
    closedir(dir);
    return out;
}

// Captions come back in menu order, so comparing the result with another list checks the order as
// well as the names.
std::vector<std::string> Captions(const SubmenuItem& menu)
{
    std::vector<std::string> out;
    for (const MenuItem* item : menu.Items()) out.push_back(item->Caption().toStdString());
    return out;
}

// The title is read from the grid's model, where a view would ask for it, and not from the column
// object. The field must belong to a column, because the result of ColumnByField is dereferenced
// at once.
QString TimerTitle(TfrmMain& w, const char* field)
{
    return w.DBGridEh1->model()->headerData(w.DBGridEh1->ColumnByField(field)->Index(), Qt::Horizontal).toString();
}

// The name of a lookup row of AlarmMode (or AlarmType) as UTF-8.
std::string LookupName(MemTable& table, int code)
{
    for (int i = 0; i < table.ViewCount(); ++i) {
        // The reader is not used by name again: while it exists, the FieldByName calls below read
        // row i of the view instead of the table's current row.
        MemTable::RowReader reader(table, table.ViewRow(i));
        // Table texts are in code page 1251, so the name is converted before it can equal the
        // UTF-8 literals of the tests.
        if (table.FieldByName("Code").AsInteger() == code) return Cp1251ToQString(table.FieldByName("Name").AsString()).toStdString();
    }
    // A visible marker, so that a missing code shows up in a failure message as something other
    // than an empty name.
    return "<none>";
}

using LanguageTest = AppTest;

TEST_F(LanguageTest, TheSubmenuListsTheLanguageFilesInDirectoryOrderAndChecksOnlyTheExactName)
{
    WriteLanguage("English.lng", "[TfrmMain]\n");
    WriteLanguage("Deutsch.LNG", "[TfrmMain]\n");
    WriteLanguage("readme.txt", "not a language");
    WriteLanguage("english.lng.bak", "");
    fs::create_directories(LanguageDir() + "Folder.lng");  // every entry counts, folders too
    auto p = Start();
    TfrmMain& w = p->w;

    w.LanguageSubmenuItem->DoPopup();
    const std::vector<std::string> listed = ListedLanguageFiles(LanguageDir());
    // Three of the five entries qualify: English.lng, Deutsch.LNG and Folder.lng. The fixed count
    // stops the test if both lists come out equally wrong, for instance both empty.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(Captions(*w.LanguageSubmenuItem), listed);
    for (MenuItem* item : w.LanguageSubmenuItem->Items()) {
        // No settings file was written, so the current language is the default, English.lng. Its
        // entry alone must carry both the check mark and the default mark.
        const bool current = item->Caption() == "English.lng";
        EXPECT_EQ(item->Checked(), current) << item->Caption().toStdString();
        EXPECT_EQ(item->IsDefault(), current) << item->Caption().toStdString();
        EXPECT_TRUE(item->AutoCheck());
    }

    // Every popup builds the list anew.
    fs::remove(LanguageDir() + "Deutsch.LNG");
    // The second round opens the real menu instead of calling DoPopup, which proves that showing
    // the menu is what triggers the rebuild.
    w.LanguageSubmenuItem->Menu()->popup(w.mapToGlobal(QPoint(10, 10)));
    Settle();
    w.LanguageSubmenuItem->Menu()->hide();
    EXPECT_EQ(Captions(*w.LanguageSubmenuItem), ListedLanguageFiles(LanguageDir()));
    // English.lng and the folder remain. A list that was only added to would hold more than two
    // entries.
    EXPECT_EQ(w.LanguageSubmenuItem->Count(), 2);
}

TEST_F(LanguageTest, ANameThatDiffersInCaseIsAppliedButNotChecked)
{
    WriteLanguage("English.lng", "[TfrmMain]\nTBXItem1_Caption=Open file\n");
    // The stored name differs from the file on disk only in its first letter, which separates the
    // two comparisons: finding the file ignores case, checking the menu entry does not.
    WriteText(SettingsFile(), "[TfrmMain]\nCurlng_Text=english.lng\n");
    auto p = Start();
    // The stored spelling is kept as it is and not corrected to the name on disk.
    EXPECT_EQ(p->w.Curlng->Text(), "english.lng");
    EXPECT_EQ(p->w.TBXItem1->Caption(), "Open file");
    p->w.LanguageSubmenuItem->DoPopup();
    ASSERT_EQ(p->w.LanguageSubmenuItem->Count(), 1);
    EXPECT_FALSE(p->w.LanguageSubmenuItem->Item(0)->Checked());
    EXPECT_FALSE(p->w.LanguageSubmenuItem->Item(0)->IsDefault());
}

TEST_F(LanguageTest, AMissingFolderGivesAnEmptySubmenu)
{
    // Nothing has written a language file in this test, so there is no folder to list. That counts
    // as an ordinary state and raises no message.
    auto p = Start();
    p->w.LanguageSubmenuItem->DoPopup();
    EXPECT_EQ(p->w.LanguageSubmenuItem->Count(), 0);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(LanguageTest, PickingALanguageChangesCaptionsAndTimerTitlesAtOnceAndModeNamesAtTheNextStart)
{
    InstallShippedLanguage();
    WriteLanguage("Test.lng",
                  "[TfrmMain]\n"
                  "TBXItem1_Caption=Load\n"
                  "TabSheet3_Caption=Telly\n"
                  "TBXDockablePanel4_Caption=Birds:\n"
                  "TBXLabelItem5_Caption=Noise\n"
                  "TBXItem17_Caption=Drop bird\n"
                  "DBCheckBoxEh_1_Caption=Mo\n"
                  "TBXVisibilityToggleItem3_Caption=Birds\n"
                  "[DM_Q4n]\n"
                  "AlarmTablealarmModeName_DisplayLabel=How\n"
                  "AlarmTableSvcName_DisplayLabel=What\n"
                  "[Constants]\n"
                  "AlarmMode1=Just once\n"
                  "AlarmType2=Tape\n");
    {
        // The block ends the first program before the second one starts, as both work on the same
        // settings file.
        auto p = Start();
        TfrmMain& w = p->w;
        const std::string onceBefore = LookupName(p->dm.AlarmMode, 1);
        ASSERT_EQ(onceBefore, "Once");  // from the shipped English file, read at start
        w.LanguageSubmenuItem->DoPopup();
        // The entries follow directory order, which differs between file systems, so the item is
        // looked up by caption and not by position.
        MenuItem* test = nullptr;
        for (MenuItem* item : w.LanguageSubmenuItem->Items())
            if (item->Caption() == "Test.lng") test = item;
        ASSERT_NE(test, nullptr);
        test->trigger();

        EXPECT_EQ(w.Curlng->Text(), "Test.lng");
        EXPECT_EQ(w.TBXItem1->Caption(), "Load");
        EXPECT_EQ(w.PageControl1->tabText(0), "Telly");
        EXPECT_EQ(w.TBXDockablePanel4->windowTitle(), "Birds:");
        EXPECT_EQ(w.TBXLabelItem5->Caption(), "Noise");
        // The item and the label widget that draws it each hold the text, so both are checked: a
        // caption set on the item alone would leave the old text on screen.
        EXPECT_EQ(w.TBXLabelItem5->Label()->text(), "Noise");
        EXPECT_EQ(w.TBXItem17->Caption(), "Drop bird");
        EXPECT_EQ(w.DBCheckBoxEh_[1]->text(), "Mo");
        EXPECT_EQ(w.TBXVisibilityToggleItem3->Caption(), "Birds");
        EXPECT_EQ(TimerTitle(w, "alarmModeName"), "How");
        EXPECT_EQ(TimerTitle(w, "SvcName"), "What");
        // Keys the file does not hold keep what the shipped file gave.
        EXPECT_EQ(w.SaveItem->Caption(), "Save");
        EXPECT_EQ(TimerTitle(w, "SDate"), "Start date");
        // Texts no language file changes.
        EXPECT_EQ(w.PageControl1->tabText(4), "CardShare");
        EXPECT_EQ(w.SaveItem->Hint(), "Save");
        // Mode and type names are read once, at start.
        EXPECT_EQ(LookupName(p->dm.AlarmMode, 1), onceBefore);
        EXPECT_EQ(LookupName(p->dm.AlarmType, 1), "Record");
        // Closing stores the picked name in the settings file, where the second start finds it.
        p->Close();
    }
    auto p = Start();
    EXPECT_EQ(p->w.Curlng->Text(), "Test.lng");
    EXPECT_EQ(p->w.TBXItem1->Caption(), "Load");
    EXPECT_EQ(LookupName(p->dm.AlarmMode, 1), "Just once");
    // The two groups of keys count differently. AlarmMode1 names the mode with code 1, but
    // AlarmType2 names the type with code 1, so type keys run one ahead of the codes.
    EXPECT_EQ(LookupName(p->dm.AlarmType, 1), "Tape");
    EXPECT_EQ(LookupName(p->dm.AlarmMode, 0), "Off");
}

TEST_F(LanguageTest, CaptionsLoseTheirDesignBlanksWithOrWithoutAKey)
{
    // The file covers both cases of a present key: a value wrapped in spaces and a tab, and an
    // empty value. The captions checked first have no key here at all.
    WriteLanguage("English.lng",
                  "[TfrmMain]\n"
                  "TBXLabelItem2_Caption=   Channel position \t\n"
                  "TBXItem16_Caption=\n"
                  "[DM_Q4n]\n"
                  "AlarmTableETime_DisplayLabel=\n");
    auto p = Start();
    TfrmMain& w = p->w;
    // No key: the design text, trimmed.
    EXPECT_EQ(w.TBXLabelItem10->Caption(), QString::fromUtf8("Позиция"));
    EXPECT_EQ(w.TBXLabelItem5->Caption(), "Sound Mode");
    EXPECT_EQ(w.TBXLabelItem8->Caption(), "Typ LNB");
    EXPECT_EQ(w.TBXLabelItem7->Caption(), "LNB");
    // A key with blanks around its value.
    EXPECT_EQ(w.TBXLabelItem2->Caption(), "Channel position");
    // A key with an empty value empties the text.
    EXPECT_EQ(w.TBXItem16->Caption(), "");
    EXPECT_EQ(TimerTitle(w, "ETime"), "");
    // This is the counterpart of the line above: ETime has a key with nothing after it and goes
    // blank, while STime has no key and keeps its design title.
    EXPECT_EQ(TimerTitle(w, "STime"), QString::fromUtf8("Время начала"));
}

TEST_F(LanguageTest, AMissingLanguageFileKeepsTheBuiltInTextsTrimmed)
{
    // The settings name a file that does not exist, and no other language file is there either, so
    // each text has to come from the program itself.
    WriteText(SettingsFile(), "[TfrmMain]\nCurlng_Text=Klingon.lng\n");
    auto p = Start();
    EXPECT_EQ(p->w.TBXItem1->Caption(), QString::fromUtf8("Открыть"));
    EXPECT_EQ(p->w.TBXLabelItem10->Caption(), QString::fromUtf8("Позиция"));
    EXPECT_EQ(p->w.PageControl1->tabText(0), QString::fromUtf8("ТВ Каналы"));
    EXPECT_EQ(TimerTitle(p->w, "alarmModeName"), QString::fromUtf8("Режим"));
    EXPECT_EQ(LookupName(p->dm.AlarmMode, 1), "Один раз");
    // A language file that cannot be found is passed over without telling the user.
    EXPECT_TRUE(messages.entries.empty());
}

// Only a plain file name inside the language folder is taken from the settings: a name that leads
// elsewhere counts as a missing language file, and nothing outside the folder is read.
TEST_F(LanguageTest, OnlyAPlainFileNameInTheLanguageFolderIsTaken)
{
    WriteText(appDir + "Outside.lng", "[TfrmMain]\nTBXItem1_Caption=Outside\n[Constants]\nAlarmMode1=Outside\n");
    fs::create_directories(LanguageDir());
    const std::string names[] = {"../Outside.lng", appDir + "Outside.lng", "../../../../dev/zero", "..", "sub/../../Outside.lng",
                                 "..\\Outside.lng"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteText(SettingsFile(), "[TfrmMain]\nCurlng_Text=" + name + "\n");
        auto p = Start();
        EXPECT_EQ(p->w.TBXItem1->Caption(), QString::fromUtf8("Открыть"));
        EXPECT_EQ(LookupName(p->dm.AlarmMode, 1), "Один раз");
        EXPECT_TRUE(messages.entries.empty());
    }
}

// A language file above 1 MiB counts as missing: the built-in texts stay.
TEST_F(LanguageTest, ALanguageFileAbove1MiBCountsAsMissing)
{
    const std::string captions = "[TfrmMain]\nTBXItem1_Caption=Open\n;";
    WriteLanguage("Big.lng", captions + std::string(IniFile::kMaxFileSize, 'x') + "\n");
    WriteLanguage("Small.lng", captions + std::string(1000, 'x') + "\n");
    for (const auto& [name, caption] : {std::pair{"Big.lng", "Открыть"}, std::pair{"Small.lng", "Open"}}) {
        SCOPED_TRACE(name);
        WriteText(SettingsFile(), std::string("[TfrmMain]\nCurlng_Text=") + name + "\n");
        auto p = Start();
        EXPECT_EQ(p->w.TBXItem1->Caption(), QString::fromUtf8(caption));
    }
}

// Older language files are Windows-1251: shown as the letters they hold, not replacement characters,
// in the window's captions, the timers grid's titles and the constants.
TEST_F(LanguageTest, AWindows1251LanguageFileShowsItsLetters)
{
    const auto cp = [](const char* utf8) { return QStringToCp1251(QString::fromUtf8(utf8)); };
    WriteLanguage("Russian.lng", "[TfrmMain]\nTBXItem1_Caption=" + cp("Открыть файл") + "\n[DM_Q4n]\nAlarmTableSTime_DisplayLabel=" +
                                     cp("Начало") + "\n[Constants]\nAlarmMode1=" + cp("Единожды") + "\n");
    WriteText(SettingsFile(), "[TfrmMain]\nCurlng_Text=Russian.lng\n");
    auto p = Start();
    EXPECT_EQ(p->w.TBXItem1->Caption(), QString::fromUtf8("Открыть файл"));
    EXPECT_EQ(TimerTitle(p->w, "STime"), QString::fromUtf8("Начало"));
    EXPECT_EQ(LookupName(p->dm.AlarmMode, 1), "Единожды");
}

TEST_F(LanguageTest, TheShippedFileGivesAnEnglishWindow)
{
    // The file holds every caption, label and constant.
    const IniFile shipped(ShippedLanguageFile());
    // These counts are fixed on purpose: a caption added to the window or to the file has to be
    // matched on the other side and counted here.
    EXPECT_EQ(shipped.ReadSection("TfrmMain").size(), 56u);
    EXPECT_EQ(shipped.ReadSection("DM_Q4n").size(), 8u);
    EXPECT_EQ(shipped.ReadSection("Constants").size(), 5u);

    InstallShippedLanguage();
    auto p = Start();
    TfrmMain& w = p->w;
    // Each stored property must have a key in the file. As both sides number 56, the file also has
    // no key left over that matches no property.
    for (size_t i = 0; i < w.FormStorage2.PropertyCount(); ++i) {
        const std::string key = w.FormStorage2.PropertyKey(i);
        EXPECT_TRUE(shipped.ValueExists("TfrmMain", key)) << key;
    }
    EXPECT_EQ(w.FormStorage2.PropertyCount(), 56u);
    // No caption is left in the built-in Russian.
    const QString cyrillic = QString::fromUtf8("абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    // One Cyrillic letter is enough to fail a text, so a caption that is only partly translated is
    // caught too.
    auto russian = [&](const QString& text) {
        for (QChar c : text)
            if (cyrillic.contains(c)) return true;
        return false;
    };
    for (MenuItem* item : w.findChildren<MenuItem*>()) {
        if (item->objectName().isEmpty()) continue;  // items made at run time
        EXPECT_FALSE(russian(item->Caption())) << item->objectName().toStdString();
    }
    for (LabelItem* label : w.findChildren<LabelItem*>()) EXPECT_FALSE(russian(label->Caption())) << label->objectName().toStdString();
    for (int i = 0; i < w.PageControl1->count(); ++i) EXPECT_FALSE(russian(w.PageControl1->tabText(i)));
    for (int i = 0; i < w.glPageControl2->count(); ++i) EXPECT_FALSE(russian(w.glPageControl2->tabText(i)));
    for (DockablePanel* panel : w.findChildren<DockablePanel*>()) EXPECT_FALSE(russian(panel->windowTitle()));
    // The day boxes are numbered from 1 to 7, in step with their names DBCheckBoxEh_1 to
    // DBCheckBoxEh_7, so index 0 is not touched.
    for (int k = 1; k <= 7; ++k) EXPECT_FALSE(russian(w.DBCheckBoxEh_[k]->text()));
    for (int i = 0; i < w.DBGridEh1->ColumnCount(); ++i) EXPECT_FALSE(russian(TimerTitle(w, w.DBGridEh1->Column(i)->fieldName.c_str())));
    EXPECT_EQ(LookupName(p->dm.AlarmMode, 2), "Daily");
}

}  // namespace
