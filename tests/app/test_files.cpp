// File commands of the real window: Open (dialog and command line), the card-sharing submenu, an
// invalid or missing file, Save, Save as, and writing onto a removable drive.
#include <QDate>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/support_app.h"
#include "fdu/fdu_format.h"
#include "platform/drives.h"
#include "platform/qt/text_codec_qt.h"
#include "platform/support_file_faults.h"

namespace {

using namespace apptest;
using fdutest::RawBlock;
using fdutest::RawImage;
namespace fs = std::filesystem;

// Lists one folder level without descending. The names are sorted because a directory iterator
// gives no fixed order, and the caller compares the result with an exact list. A folder that does
// not exist makes the iterator throw.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Ends with an open bracket, so the path and the version have to be added by the caller. An
// unreadable first document shows both as empty, which gives "[][]" at the end.
const char* const kOpenCaption = "Tivano for Kelvaro Q40 (soft v1.17.87 and UP )[";

// Splits at CR, LF or CRLF. "a\r\nb" gives a and b, "a\n\nb" gives a, an empty line and b, and
// "a\n" gives just a. Empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.push_back(line);
            line.clear();
            // Steps over the LF of a CRLF pair. Without this each Windows line end would add an
            // empty provider line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    // The last line may have no line end. When the text closes with one, the line is empty here
    // and is not added as an extra item.
    if (!line.empty()) out.push_back(line);
    return out;
}

// The card-sharing submenu as the table says it must be: per row its CaId, its Code, then "0" and
// the provider ids.
struct CsSubmenu {
    std::string caption;
    int helpContext;
    std::vector<std::string> items;
    // Compares caption, help context and items in order, so two whole menus can be checked with a
    // single EXPECT_EQ over vectors.
    bool operator==(const CsSubmenu&) const = default;
};

// Builds the expectation from the loaded table, not from the generator, so it follows the rows in
// view order. A row whose ProviderId holds two lines gives three items: "0" and the two ids.
std::vector<CsSubmenu> ExpectedCardShareMenu(TDM_Q4n& dm)
{
    std::vector<CsSubmenu> out;
    MemTable& cs = dm.CardShareTable;
    for (int i = 0; i < cs.ViewCount(); ++i) {
        // The reader has to stay in scope while the fields below are read, since it is what points
        // them at row i of the view.
        MemTable::RowReader reader(cs, cs.ViewRow(i));
        CsSubmenu s{dm.CardShareTableCaId->AsString(), dm.CardShareTableCode->AsInteger(), {"0"}};
        for (const std::string& line : Lines(dm.CardShareTableProviderId->AsString())) s.items.push_back(line);
        out.push_back(s);
    }
    return out;
}

// Reads the menu back into the same structure as ExpectedCardShareMenu. Captions are turned into
// CP1251 bytes, because the table's strings are compared in that form.
std::vector<CsSubmenu> ShownCardShareMenu(const SubmenuItem& menu)
{
    std::vector<CsSubmenu> out;
    for (MenuItem* item : menu.Items()) {
        auto* sub = qobject_cast<SubmenuItem*>(item);
        if (!sub) {
            // A plain item where a submenu should be becomes a marker entry. The comparison then
            // fails with readable text instead of a null pointer being followed.
            out.push_back({"<not a submenu>", 0, {}});
            continue;
        }
        CsSubmenu s{QStringToCp1251(sub->Caption()), sub->HelpContext(), {}};
        for (MenuItem* i : sub->Items()) s.items.push_back(QStringToCp1251(i->Caption()));
        out.push_back(s);
    }
    return out;
}

// A recorder that looks at the window when the first message comes, while the load is running.
class WatchingMessages : public RecordingMessages {
public:
    // May be left empty, in which case this class records like its base.
    std::function<void()> onFirstMessage;
    void Message(const std::string& text) override
    {
        // The hook runs before the text is recorded, and the empty list is what marks the first
        // message. An entry of another kind recorded earlier would also keep the hook from
        // running.
        if (onFirstMessage && entries.empty()) onFirstMessage();
        RecordingMessages::Message(text);
    }
};

class FileTest : public AppTest {
protected:
    // For the path "/t/a.fdu" and the default version the caption ends with "[/t/a.fdu][FDU
    // v1.3]". The long caption belongs to an open; after Save as the tests expect a shorter one
    // without the version.
    std::string OpenCaption(const std::string& path, const std::string& version = "FDU v1.3") const
    {
        return kOpenCaption + path + "][" + version + "]";
    }
    // The save flag decides just two of the five checks. Save as, the filter and the pages are
    // expected to be on even after a refused file, since the window then still shows a document,
    // though an empty one.
    void ExpectDocumentCommandsEnabled(TfrmMain& w, bool save)
    {
        // Save and the drive command write without asking for a name: only after a good read.
        EXPECT_EQ(w.SaveItem->isEnabled(), save);
        EXPECT_TRUE(w.SaveAsItem->isEnabled());
        EXPECT_EQ(w.TBXSubmenuItem3->isEnabled(), save);
        EXPECT_TRUE(w.FilterItem->isEnabled());
        EXPECT_TRUE(w.PageControl1->isEnabled());
    }
    // A file that is no .fdu image: long enough, but without the block mark.
    std::string JunkFile(const std::string& name = "junk.fdu") const
    {
        const std::string path = temp.File(name);
        WriteText(path, std::string(2000, 'x'));
        return path;
    }
    // Stands in for the file dialogs. A test queues its answers before it triggers a command, with
    // nullopt for Cancel, and the folders the dialogs start in are recorded.
    ScopedFileDialogs dialogs;
};

// ---------------------------------------------------------------- open

TEST_F(FileTest, OpenShowsTheDocumentOnTheTvTabWithTheDocumentCommandsEnabled)
{
    DocumentSpec spec;
    spec.cardShares = 4;
    const std::string path = Document(spec);
    auto p = Start();
    TfrmMain& w = p->w;
    // A filter and another tab from before are left behind by the open.
    dialogs.openAnswers = {path};
    // This first open is preparation: the radio tab and the filter can be switched on only once a
    // document is there, and the second open has to undo both.
    w.TBXItem1->trigger();
    ASSERT_TRUE(messages.entries.empty());
    ClickTab(*w.PageControl1, 1);
    w.FilterItem->trigger();
    ASSERT_TRUE(w.FilterItem->Checked());

    dialogs.openAnswers = {path};
    w.TBXItem1->trigger();
    EXPECT_EQ(w.windowTitle().toStdString(), OpenCaption(path));
    ExpectDocumentCommandsEnabled(w, true);
    EXPECT_FALSE(w.FilterItem->Checked());
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
    EXPECT_EQ(p->dm.TrTable.Filter(), "");
    EXPECT_EQ(w.SatDBGrid->model()->rowCount(), spec.satellites);
    EXPECT_EQ(w.TpDBGrid->model()->rowCount(), spec.transponders);
    EXPECT_EQ(w.SVC_TVGridEh->model()->rowCount(), spec.tvServices);
    EXPECT_EQ(w.FduFile.FileName, path);
    // The last dialog was opened while the document was already loaded, so it is expected to start
    // in that document's folder.
    EXPECT_EQ(dialogs.openStartDirs.back(), fs::path(path).parent_path().string());

    const std::vector<CsSubmenu> expected = ExpectedCardShareMenu(p->dm);
    // Pins the number of rows to spec.cardShares. Without it two empty menus would compare as
    // equal and the next check would prove nothing.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(ShownCardShareMenu(*w.TBXSubmenuItem4), expected);
    // Each submenu must hold more than the fixed "0", so the provider ids really took part in the
    // comparison.
    for (const CsSubmenu& s : expected) EXPECT_GT(s.items.size(), 1u);
    // The card-sharing table is left after its last row.
    EXPECT_TRUE(p->dm.CardShareTable.Eof());
    EXPECT_TRUE(messages.entries.empty());
}

// The row changes a grid is told of while a command runs: "+n" for n rows added, "-n" for n removed.
class RowNews {
public:
    // Listens to the model directly. A model reset would leave no entry in the log, so a grid that
    // is reset instead of refilled by rows fails the comparison.
    explicit RowNews(DBGrid& grid)
    {
        QAbstractItemModel* m = grid.model();
        connections_[0] = QObject::connect(m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            // Qt gives first and last as an inclusive range, hence the added one: rows 0 to 29 are
            // logged as "+30".
            log.push_back("+" + std::to_string(last - first + 1));
        });
        connections_[1] = QObject::connect(m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            log.push_back("-" + std::to_string(last - first + 1));
        });
    }
    ~RowNews()
    {
        // The lambdas hold this object's address, and the grid's model outlives the watcher. A
        // connection left open would write into a destroyed log at the next command.
        for (const auto& c : connections_) QObject::disconnect(c);
    }
    // A copy would share the connections, whose lambdas still point at the first object, so
    // copying is ruled out.
    RowNews(const RowNews&) = delete;
    RowNews& operator=(const RowNews&) = delete;
    std::vector<std::string> log;

private:
    QMetaObject::Connection connections_[2];
};

// Runs three commands and checks that each grid hears of one removal and one insertion at most.
// Repeated refills, or a refill with the wrong filter followed by a correction, would show up as
// extra log entries.
TEST_F(FileTest, OpenAndSaveGiveEachGridItsRowsOnceWithTheTabFilterInForce)
{
    DocumentSpec spec;
    spec.tvServices = 30;
    spec.radioServices = 12;
    const std::string path = Document(spec);
    auto p = Start();
    TfrmMain& w = p->w;
    // Before each command but the first: the radio tab and the Filter on a satellite, so every
    // grid shows fewer rows than the document has.
    auto narrowTheViews = [&] {
        ClickTab(*w.PageControl1, 1);
        // The command toggles, so it is triggered just when the filter is off. A second trigger
        // would switch it off again and widen the views.
        if (!w.FilterItem->Checked()) w.FilterItem->trigger();
        ClickRow(*w.SatDBGrid, 1);
        // Makes sure the views are narrowed before the command runs. A failure here leaves this
        // lambda but not the test, so the step would still run.
        ASSERT_LT(w.TpDBGrid->model()->rowCount(), spec.transponders);
    };
    struct Step {
        const char* name;
        bool narrowed;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"the first open", false, [&] {
             dialogs.openAnswers = {path};
             w.TBXItem1->trigger();
         }},
        {"an open over a shown document", true, [&] {
             dialogs.openAnswers = {path};
             w.TBXItem1->trigger();
         }},
        {"a save", true, [&] { w.SaveItem->trigger(); }},
    };
    struct Watched {
        DBGrid* grid;
        int rows;           // what the grid shows after the command
        const char* field;  // a column it shows
    };
    // The radio grid is expected to hold the 30 TV rows and not the 12 radio rows, because after
    // each command the TV tab's filter is in force on the services.
    const Watched grids[] = {{w.SVC_TVGridEh, spec.tvServices, "Name"},
                             {w.SVC_Rd_Grid, spec.tvServices, "Name"},
                             {w.TpDBGrid, spec.transponders, "Freq"},
                             {w.SatDBGrid, spec.satellites, "Name"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.narrowed) narrowTheViews();
        std::vector<int> before;
        // Held by pointer because a RowNews can be neither copied nor moved, which a growing
        // vector would need.
        std::vector<std::unique_ptr<RowNews>> news;
        for (const Watched& g : grids) {
            // Counted after the views were narrowed and just before the command. The watcher is
            // attached at the same point, so row changes from the narrowing itself stay out of its
            // log.
            before.push_back(g.grid->model()->rowCount());
            news.push_back(std::make_unique<RowNews>(*g.grid));
        }
        step.run();
        ASSERT_TRUE(messages.entries.empty());
        for (size_t i = 0; i < std::size(grids); ++i) {
            const Watched& g = grids[i];
            SCOPED_TRACE(g.grid->objectName().toStdString());
            // Detached: the rows shown go at once; attached: the rows of the tab's view come once.
            std::vector<std::string> expected;
            // A grid that showed nothing reports no removal. At the first open the TV grid's log
            // is therefore just "+30", while a grid that showed 5 rows before a later command must
            // log "-5" and then "+30".
            if (before[i] > 0) expected.push_back("-" + std::to_string(before[i]));
            expected.push_back("+" + std::to_string(g.rows));
            EXPECT_EQ(news[i]->log, expected);
            EXPECT_EQ(g.grid->model()->rowCount(), g.rows);
            // The grid's current row must agree with the table's cursor again after the two were
            // detached.
            EXPECT_EQ(g.grid->currentIndex().row(), g.grid->DataSet()->CurrentViewIndex());
            // A right row count could still hide stale cells, so the text of the first row is
            // compared with the first value of the table's view.
            EXPECT_EQ(CellText(*g.grid, 0, g.field).toStdString(),
                      Cp1251ToDisplayText(ViewValues(*g.grid->DataSet(), g.field).front()).toStdString());
        }
    }
    EXPECT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
}

TEST_F(FileTest, ASecondOpenReplacesTheCardSharingSubmenus)
{
    DocumentSpec first;
    first.cardShares = 5;
    DocumentSpec second;
    // Fewer entries than the first document: submenus left over from the first open would push the
    // count above 2.
    second.cardShares = 2;
    second.seed = 7;
    const std::string a = Document(first, "a.fdu");
    const std::string b = Document(second, "b.fdu");
    auto p = Start({a});
    ASSERT_EQ(p->w.TBXSubmenuItem4->Count(), 5);
    p->w.OpenFile(b);
    EXPECT_EQ(ShownCardShareMenu(*p->w.TBXSubmenuItem4), ExpectedCardShareMenu(p->dm));
    EXPECT_EQ(p->w.TBXSubmenuItem4->Count(), 2);
}

TEST_F(FileTest, ACancelledOpenDialogChangesNothing)
{
    const std::string path = Document(DocumentSpec{});
    auto p = Start({path});
    const QString title = p->w.windowTitle();
    const int rows = p->dm.SatelliteTable.RecordCount();
    // An answer of nullopt stands for the Cancel button.
    dialogs.openAnswers = {std::nullopt};
    p->w.TBXItem1->trigger();
    EXPECT_EQ(p->w.windowTitle(), title);
    EXPECT_EQ(p->dm.SatelliteTable.RecordCount(), rows);
    // Shows that the command did reach the dialog, so the unchanged window is the result of the
    // cancel and not of a command that did nothing.
    EXPECT_EQ(dialogs.openStartDirs.size(), 1u);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FileTest, TheCommandLineFileOpensAfterTheLanguageAndTheLayouts)
{
    WriteLanguage("English.lng", "[TfrmMain]\nTBXItem1_Caption=Open\n");
    // The second number of the layout entry is the column width that is looked for during the
    // load, 170.
    WriteText(SettingsFile(), "[Sat]\nSatDBGrid.Name=0,170,0,1,0,7,0\n");
    // A document whose version the codec reports while it loads, so the window can be looked at then.
    const std::string path = temp.File("old version.fdu");
    fdutest::WriteFileBytes(path, fdutest::MakeImage({{FDU_SEC_VERSION, fdutest::VersionPayload("FDU v0.9")}}).bytes);
    WatchingMessages watch;
    // Takes the place of the fixture's recorder until the end of the test, so the results are read
    // from watch and not from messages. It has to be installed before Start, which already loads
    // the file.
    ScopedMessageHandler scoped(watch);
    QString captionDuringLoad;
    // Stays at -1 if the hook never runs, which the comparison with 170 then reveals.
    int widthDuringLoad = -1;
    // The hook goes through frmMain because the message arrives while Start is still running, when
    // p has no value yet.
    watch.onFirstMessage = [&] {
        captionDuringLoad = frmMain->TBXItem1->Caption();
        widthDuringLoad = frmMain->SatDBGrid->ColumnWidth(*frmMain->SatDBGrid->ColumnByField("Name"));
    };
    auto p = Start({path});
    EXPECT_EQ(watch.Texts(RecordingMessages::Kind::Message), std::vector<std::string>{"FDU Version not supported"});
    EXPECT_EQ(captionDuringLoad, "Open");
    EXPECT_EQ(widthDuringLoad, 170);
    EXPECT_TRUE(p->w.SaveAsItem->isEnabled());
    EXPECT_EQ(p->w.FduFile.FileName, path);
}

TEST_F(FileTest, TheCommandLineOpensAGoodDocument)
{
    DocumentSpec spec;
    // The blanks check that the path arrives as one argument and is not split into several.
    const std::string path = Document(spec, "with blanks in it.fdu");
    auto p = Start({path});
    EXPECT_EQ(p->w.windowTitle().toStdString(), OpenCaption(path));
    EXPECT_EQ(p->dm.SatelliteTable.RecordCount(), spec.satellites);
    ExpectDocumentCommandsEnabled(p->w, true);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(FileTest, AnInvalidFileIsReportedLeavesTheTablesEmptyAndDisablesSave)
{
    const std::string junk = JunkFile();
    auto p = Start();
    TfrmMain& w = p->w;
    dialogs.openAnswers = {junk};
    w.TBXItem1->trigger();
    EXPECT_EQ(Texts(RecordingMessages::Kind::Message), std::vector<std::string>{"Invalid FDU format"});
    for (MemTable* t : p->dm.DocumentTables()) EXPECT_EQ(t->RecordCount(), 0) << t->Name();
    EXPECT_EQ(w.windowTitle().toStdString(), std::string(kOpenCaption) + "][]");
    ExpectDocumentCommandsEnabled(w, false);

    // Save as still runs the save road, and writes what the codec writes after the same load.
    const std::string out = temp.File("saved.fdu");
    const std::string expected = temp.File("expected.fdu");
    // Does the same load and save with the codec alone. Its return code picks the branch below, so
    // the test asks for agreement with the codec and does not itself decide whether such a
    // document can be written.
    const uint32_t code = WithCodec([&](fdutest::Codec& c) {
        c.Open(junk);
        return c.Save(expected);
    });
    // Drops the "Invalid FDU format" entry of the load, so that what follows is counted for the
    // save alone.
    messages.Clear();
    dialogs.saveAnswers = {out};
    w.SaveAsItem->trigger();
    EXPECT_EQ(w.windowTitle().toStdString(), "Tivano for Kelvaro Q40 [" + out + "]");
    if (code == 0) {
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_EQ(ReadBytes(out), ReadBytes(expected));
    } else {
        EXPECT_EQ(Texts(RecordingMessages::Kind::Message), std::vector<std::string>{CFdu::ErrorText(code)});
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(FileTest, AfterAGoodDocumentAnInvalidOneStillSavesAsTheCodecDoes)
{
    const std::string good = Document(DocumentSpec{});
    const std::string junk = JunkFile();
    auto p = Start({good});
    ASSERT_TRUE(p->w.SaveItem->isEnabled());
    p->w.OpenFile(junk);
    EXPECT_FALSE(p->w.SaveItem->isEnabled());
    // The document's file is still the good one, which a Save would have emptied.
    EXPECT_EQ(p->w.FduFile.FileName, good);
    EXPECT_EQ(p->w.windowTitle().toStdString(), OpenCaption(good));

    const std::string expected = temp.File("expected.fdu");
    // The codec gets the same two loads in the same order as the window, since what the first load
    // left behind could affect the bytes saved after the second.
    ASSERT_EQ(WithCodec([&](fdutest::Codec& c) {
                  c.Open(good);
                  c.Open(junk);
                  return c.Save(expected);
              }),
              0u);
    const std::string out = temp.File("out.fdu");
    dialogs.saveAnswers = {out};
    p->w.SaveAsItem->trigger();
    EXPECT_EQ(ReadBytes(out), ReadBytes(expected));
    // The next good read enables Save again.
    p->w.OpenFile(good);
    EXPECT_TRUE(p->w.SaveItem->isEnabled());
}

TEST_F(FileTest, AMissingFileRaisesCannotOpenAndLeavesTheWindowAsItWas)
{
    const std::string missing = temp.File("nothing here.fdu");
    auto p = Start();
    TfrmMain& w = p->w;
    dialogs.openAnswers = {missing};
    w.TBXItem1->trigger();
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Cannot open file " + missing + "."});
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(kDesignCaption));
    EXPECT_FALSE(w.SaveAsItem->isEnabled());
    EXPECT_FALSE(w.PageControl1->isEnabled());
    // The bulk bracket was closed: the grids are attached again and follow their tables.
    EXPECT_EQ(w.SatDBGrid->DataSet(), &p->dm.SatelliteTable);
    EXPECT_FALSE(p->dm.SatelliteTable.ControlsDisabled());
    // Adds a row straight to the table. The grid showing it proves that the two are connected,
    // which the flags checked above do not show by themselves.
    p->dm.SatelliteTable.Append();
    p->dm.SatelliteTableName->SetAsString("Astra");
    p->dm.SatelliteTable.Post();
    EXPECT_EQ(w.SatDBGrid->model()->rowCount(), 1);
}

// However an Open ends, Save and the drive command (which write without asking for a name) are
// off from its start and come back only with a good read: a Save then can never write an empty or
// half-read document over the file that was open before.
TEST_F(FileTest, AnOpenThatRaisesSetsNoTabFilterAndLeavesTheGridsAttached)
{
    const std::string path = Document(DocumentSpec{});
    auto p = Start({path});
    TfrmMain& w = p->w;
    ASSERT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
    // Sets a transponder filter through the satellite selection, so both tables start with a
    // filter and the empty ones found later must come from the failed open.
    w.FilterItem->trigger();
    ClickRow(*w.SatDBGrid, 1);
    ASSERT_NE(p->dm.TrTable.Filter(), "");

    dialogs.openAnswers = {temp.File("nothing here.fdu")};
    w.TBXItem1->trigger();
    ASSERT_EQ(Texts(RecordingMessages::Kind::Error).size(), 1u);
    // The filters stay cleared, the emptied tables are shown, and the grids follow them again.
    EXPECT_EQ(p->dm.ServiceTable.Filter(), "");
    EXPECT_EQ(p->dm.TrTable.Filter(), "");
    for (DBGrid* g : {w.SVC_TVGridEh, w.SVC_Rd_Grid, w.TpDBGrid}) {
        SCOPED_TRACE(g->objectName().toStdString());
        EXPECT_EQ(g->model()->rowCount(), 0);
        EXPECT_FALSE(g->DataSet()->ControlsDisabled());
    }
    p->dm.ServiceTable.Append();
    // The row gets nothing but a name. It must still show up in the TV grid, because no filter is
    // in force.
    p->dm.ServiceTableName->SetAsString("Radio One");
    p->dm.ServiceTable.Post();
    EXPECT_EQ(w.SVC_TVGridEh->model()->rowCount(), 1);
    EXPECT_EQ(CellText(*w.SVC_TVGridEh, 0, "Name"), "Radio One");
}

TEST_F(FileTest, SaveAndTheDriveCommandWaitForAGoodReadHoweverTheOpenEnds)
{
    RawBlock broken{FDU_SEC_VERSION, fdutest::VersionPayload(), 1};
    fdutest::RawImage notInflating = fdutest::MakeImage({broken});
    // The low four bits of a zlib stream's first byte are 8, for deflate. Flipping all bits turns
    // them into 7, so the stream is refused at its header.
    notInflating.bytes[notInflating.blockOffsets[0] + 16] ^= 0xFF;  // no zlib header
    fdutest::RawImage badTop = fdutest::MakeImage({{FDU_SEC_VERSION, fdutest::VersionPayload()}});
    badTop.bytes[RawImage::kDirectory + 12] = 2;  // the directory's Packed byte is invalid
    struct Case {
        const char* what;
        // Called after the good document is open, so each file is made just before it is used. The
        // lambdas refer to the images above, which live until the test ends.
        std::function<std::string()> make;
        std::string error;    // the exception shown ("" when the load raises none)
        std::string message;  // the codec's message ("" when none)
    };
    const std::vector<Case> cases = {
        {"missing file", [&] { return temp.File("gone.fdu"); }, "Cannot open file " + temp.File("gone.fdu") + ".", ""},
        {"section that does not inflate",
         [&] {
             fdutest::WriteFileBytes(temp.File("broken.fdu"), notInflating.bytes);
             return temp.File("broken.fdu");
         },
         "error.", ""},
        {"no .fdu image", [&] { return JunkFile(); }, "", "Invalid FDU format"},
        {"top block that fails",
         [&] {
             fdutest::WriteFileBytes(temp.File("badtop.fdu"), badTop.bytes);
             return temp.File("badtop.fdu");
         },
         "", ""},
    };
    const std::string good = Document(DocumentSpec{});
    // The reference for the end of each case: the file on disk must still hold exactly these
    // bytes.
    const std::vector<uint8_t> goodBytes = ReadBytes(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        // A new program for each case starts with Save enabled, so finding it off later is the
        // work of that case's open and not of an earlier one.
        auto p = Start({good});
        TfrmMain& w = p->w;
        ASSERT_TRUE(w.SaveItem->isEnabled());
        ASSERT_TRUE(w.TBXSubmenuItem3->isEnabled());
        const std::string path = c.make();
        // Declared after the program, so it is removed before the program is destroyed. Messages
        // from the good load above still go to the fixture's recorder.
        WatchingMessages watch;
        ScopedMessageHandler scoped(watch);
        // Both flags start as true, so a hook that never ran would fail the checks for false
        // below.
        bool saveDuringLoad = true;
        bool driveDuringLoad = true;
        watch.onFirstMessage = [&] {
            saveDuringLoad = w.SaveItem->isEnabled();
            driveDuringLoad = w.TBXSubmenuItem3->isEnabled();
        };
        dialogs.openAnswers = {path};
        w.TBXItem1->trigger();  // an exception is shown by the default handler
        EXPECT_EQ(watch.Texts(RecordingMessages::Kind::Error), c.error.empty() ? std::vector<std::string>{}
                                                                                : std::vector<std::string>{c.error});
        EXPECT_EQ(watch.Texts(RecordingMessages::Kind::Message),
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        if (!c.message.empty()) {  // the codec's message comes while the load runs
            EXPECT_FALSE(saveDuringLoad);
            EXPECT_FALSE(driveDuringLoad);
        }
        EXPECT_FALSE(w.SaveItem->isEnabled());
        EXPECT_FALSE(w.TBXSubmenuItem3->isEnabled());
        EXPECT_TRUE(w.SaveAsItem->isEnabled());
        w.SaveItem->trigger();  // a disabled command does nothing
        EXPECT_EQ(ReadBytes(good), goodBytes);
        EXPECT_FALSE(p->dm.SatelliteTable.ControlsDisabled());
    }
}

// ---------------------------------------------------------------- save

TEST_F(FileTest, SaveWritesWhatTheCodecWritesAndLeavesTheTvTabUnfiltered)
{
    const std::string source = Document(DocumentSpec{}, "source.fdu");
    const std::string path = temp.File("work.fdu");
    // Save overwrites the file it was opened from, so the window works on a copy and the codec's
    // reference is made from the untouched original.
    fs::copy_file(source, path);
    const std::string expected = temp.File("expected.fdu");
    ASSERT_EQ(CodecResave(source, expected), 0u);

    auto p = Start({path});
    TfrmMain& w = p->w;
    const QString title = w.windowTitle();
    ClickTab(*w.PageControl1, 1);
    w.FilterItem->trigger();
    // Leaves the transponders narrowed to one satellite. The saved bytes must match a full save
    // all the same, so the filtered view must not limit what is written.
    ClickRow(*w.SatDBGrid, 2);
    ASSERT_NE(p->dm.TrTable.Filter(), "");
    // With the file gone, the bytes compared below can come from this save alone.
    fs::remove(path);

    w.SaveItem->trigger();
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(ReadBytes(path), ReadBytes(expected));
    EXPECT_EQ(w.windowTitle(), title);
    EXPECT_EQ(w.FduFile.FileName, path);
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_FALSE(w.FilterItem->Checked());
    EXPECT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
    EXPECT_EQ(p->dm.TrTable.Filter(), "");
    EXPECT_EQ(w.SatDBGrid->model()->rowCount(), p->dm.SatelliteTable.RecordCount());
    EXPECT_FALSE(p->dm.ServiceTable.ControlsDisabled());
}

TEST_F(FileTest, SavePostsAPendingEditFirst)
{
    const std::string path = Document(DocumentSpec{});
    auto p = Start({path});
    DBGrid& grid = *p->w.TpDBGrid;
    // A network name typed into the transponder grid, the row still being edited.
    ClickRow(grid, 3);
    grid.setCurrentIndex(grid.model()->index(3, grid.ColumnByField("NetName")->Index()));
    // F2 opens the cell editor and Return hands the text to the table. The row itself is not
    // posted, which the check for the Edit state confirms before the save.
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText("Edited Net");
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    ASSERT_EQ(p->dm.TrTable.State(), TableState::Edit);

    p->w.SaveItem->trigger();
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(p->dm.TrTable.State(), TableState::Browse);
    int found = 0;
    // Reads the saved file back through the codec. The bars on both sides of the text demand the
    // whole field value, and a count of one shows that no other row took the name.
    for (const std::string& row : CodecDump(path))
        if (row.find("|NetName=Edited Net|") != std::string::npos) ++found;
    EXPECT_EQ(found, 1);
}

TEST_F(FileTest, SaveAsWritesTheNewFileSetsTheCaptionAndLaterSavesGoThere)
{
    const std::string source = Document(DocumentSpec{}, "source.fdu");
    const std::string expected = temp.File("expected.fdu");
    ASSERT_EQ(CodecResave(source, expected), 0u);
    // The target lies in another folder than the document, so the check of the dialog's start
    // folder can tell the two apart.
    fs::create_directories(temp.File("lists"));
    const std::string target = temp.File("lists") + "/list.fdu";
    auto p = Start({source});
    TfrmMain& w = p->w;
    const std::vector<uint8_t> sourceBytes = ReadBytes(source);

    // A cancelled dialog comes first, to show that it neither writes a file nor changes the
    // caption before the real save follows.
    dialogs.saveAnswers = {std::nullopt};
    w.SaveAsItem->trigger();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(w.windowTitle().toStdString(), OpenCaption(source));

    dialogs.saveAnswers = {target};
    w.SaveAsItem->trigger();
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(ReadBytes(target), ReadBytes(expected));
    EXPECT_EQ(w.windowTitle().toStdString(), "Tivano for Kelvaro Q40 [" + target + "]");
    EXPECT_EQ(w.FduFile.FileName, target);
    // The dialog was opened while the document was still the old file, so it starts in that file's
    // folder and not in the target's.
    EXPECT_EQ(dialogs.saveStartDirs.back(), fs::path(source).parent_path().string());

    // Save now writes the new file; the old one stays as it was.
    p->dm.SatelliteTable.First();
    // The row is left in edit without a Post. Save has to post it, or the target would keep the
    // expected bytes and the next check would fail.
    p->dm.SatelliteTable.Edit();
    p->dm.SatelliteTableName->SetAsString("Renamed");
    w.SaveItem->trigger();
    EXPECT_NE(ReadBytes(target), ReadBytes(expected));
    EXPECT_EQ(ReadBytes(source), sourceBytes);
    EXPECT_EQ(w.windowTitle().toStdString(), "Tivano for Kelvaro Q40 [" + target + "]");
}

// A failing save is reported and the old file stays as it was (the document is written beside it
// and renamed over it); whatever the outcome, the window ends on the TV tab with its filter set.
TEST_F(FileTest, AFailedSaveIsReportedKeepsTheFileAndSetsTheTabFilter)
{
    using faults::Step;
    struct Case {
        Step step;
        int error;
        std::string shown;  // "" when the save succeeds
        RecordingMessages::Kind kind = RecordingMessages::Kind::Error;
    };
    // The document gets a folder of its own, so that after a save a listing of that folder can
    // show whether a temporary file was left behind.
    fs::create_directories(temp.File("docs"));
    const std::string path = temp.File("docs/work.fdu");
    // The create errors name the document's path, although the file that could not be created is
    // the temporary one beside it.
    const Case cases[] = {
        {Step::CreateTemp, ENOSPC, "Cannot create file " + path + "."},
        {Step::CreateTemp, EMFILE, "Cannot create file " + path + "."},
        {Step::Write, ENOSPC, "Stream write error."},
        {Step::SyncFile, EIO, "Stream write error."},
        {Step::Rename, EIO, "Stream write error."},
        {Step::Fchmod, EPERM, ""},  // a FAT stick keeps no permissions: no reason to fail
        // No memory to stage the sections in: the codec's code, shown in a plain message box.
        {Step::Map, ENOMEM, "Insufficient memory", RecordingMessages::Kind::Message},
    };
    DocumentSpec spec;
    const std::string source = Document(spec, "source.fdu");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(faults::StepName(c.step)) + " " + std::to_string(c.error));
        // Restores the file for each case, because the case that succeeds replaces it with the
        // edited document.
        fs::remove(path);
        fs::copy_file(source, path);
        auto p = Start({path});
        TfrmMain& w = p->w;
        ClickTab(*w.PageControl1, 1);  // the radio tab
        p->dm.SatelliteTable.First();
        p->dm.SatelliteTable.Edit();
        p->dm.SatelliteTableName->SetAsString("Edited");
        // The posted edit makes the outcome visible in the bytes: a save that succeeds must change
        // the file, and one that fails must not.
        p->dm.SatelliteTable.Post();
        const std::vector<uint8_t> before = ReadBytes(path);
        messages.Clear();
        {
            // The fault lasts for this block alone. Reading the file back and starting the next
            // program happen outside it and are not disturbed.
            faults::InjectedFault fault(c.step, c.error);
            w.SaveItem->trigger();
            // Proves that the save passed through the chosen step. Otherwise the case where the
            // save succeeds would hold without the fault having been met.
            EXPECT_GT(fault.Reached(c.step), 0);
        }
        if (c.shown.empty()) {
            EXPECT_TRUE(messages.entries.empty());
            EXPECT_NE(ReadBytes(path), before);
        } else {
            EXPECT_EQ(Texts(c.kind), std::vector<std::string>{c.shown});
            // One entry in total, so a failure is not reported a second time as another kind of
            // message.
            EXPECT_EQ(messages.entries.size(), 1u);
            EXPECT_EQ(ReadBytes(path), before);
        }
        EXPECT_EQ(Entries(temp.File("docs")), std::vector<std::string>{"work.fdu"}) << "no temporary file left";
        EXPECT_EQ(w.PageControl1->currentIndex(), 0);
        EXPECT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
        EXPECT_EQ(w.SVC_TVGridEh->model()->rowCount(), spec.tvServices);
        EXPECT_FALSE(p->dm.ServiceTable.ControlsDisabled());
        EXPECT_TRUE(w.SaveItem->isEnabled());
    }
}

// A failed Save as leaves Save aimed at the document's own file, as the caption still says, and
// the TV grid listing TV channels only.
TEST_F(FileTest, AFailedSaveAsKeepsTheFileNameAndTheCaption)
{
    DocumentSpec spec;
    const std::string source = Document(spec, "source.fdu");
    const std::string missingFolder = temp.File("no such folder") + "/list.fdu";
    const std::string full = temp.File("full.fdu");
    struct Case {
        std::string target;
        faults::Step step;
        std::string shown;
    };
    // The first target fails by itself because its folder does not exist, so no fault is set. The
    // second can be created and fails while it is being written.
    const Case cases[] = {
        {missingFolder, faults::Step::None, "Cannot create file " + missingFolder + "."},
        {full, faults::Step::Write, "Stream write error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto p = Start({source});
        TfrmMain& w = p->w;
        const QString caption = w.windowTitle();
        ClickTab(*w.PageControl1, 1);
        messages.Clear();
        dialogs.saveAnswers = {c.target};
        {
            faults::InjectedFault fault(c.step, ENOSPC);
            w.SaveAsItem->trigger();
        }
        EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{c.shown});
        // Also covers the second case, where writing had begun: no partial file may remain under
        // the chosen name.
        EXPECT_FALSE(fs::exists(c.target));
        EXPECT_EQ(w.FduFile.FileName, source);
        EXPECT_EQ(w.windowTitle(), caption);
        EXPECT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
        EXPECT_EQ(w.SVC_TVGridEh->model()->rowCount(), spec.tvServices);

        // Save writes the document's own file again.
        fs::remove(source);
        w.SaveItem->trigger();
        EXPECT_TRUE(fs::exists(source));
        // The save above may have written different bytes from the generator's, so the document is
        // made anew for the next case.
        WriteGeneratedDocument(spec, source);
    }
}

// ---------------------------------------------------------------- removable drives

class DriveTest : public FileTest {
protected:
    void SetUp() override
    {
        // sdb is a stick, sda a fixed disk, fd0 a floppy.
        WriteText(temp.File("sys/block/sdb/removable"), "1\n");
        fs::create_directories(temp.File("sys/block/sdb/sdb1"));
        WriteText(temp.File("sys/block/sda/removable"), "0\n");
        fs::create_directories(temp.File("sys/block/sda/sda1"));
        WriteText(temp.File("sys/block/fd0/removable"), "1\n");
        fs::create_directories(temp.File("stick"));
        fs::create_directories(temp.File("floppy"));
        mounts = {{"/", "/dev/sda1"}, {temp.File("floppy"), "/dev/fd0"}, {temp.File("stick"), "/dev/sdb1"}};
        // The lambda returns the list as it is at the time of the call, so a test can change
        // mounts later and the next popup sees the change.
        drives = std::make_unique<ScopedDriveSource>(DriveSource{[this] { return mounts; }, temp.File("sys")});
        source = Document(DocumentSpec{}, "source.fdu");
        document = temp.File("document.fdu");
        fs::copy_file(source, document);
        p = Start({document});
        ASSERT_TRUE(p->w.TBXSubmenuItem3->isEnabled());
    }

    // Opens the submenu first, since that is what fills it. Tests that trigger Item(0) have to
    // call this beforehand.
    std::vector<std::string> Drives()
    {
        p->w.TBXSubmenuItem3->DoPopup();
        std::vector<std::string> out;
        for (MenuItem* item : p->w.TBXSubmenuItem3->Items()) out.push_back(item->Caption().toStdString());
        return out;
    }
    static std::string Today()
    {
        const QDate d = QDate::currentDate();
        return DriveFileName(d.year(), d.month(), d.day());
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // program ends before the drive source is taken away, and the list that the source's lambda
    // reads goes after both.
    std::vector<MountRecord> mounts;
    std::unique_ptr<ScopedDriveSource> drives;
    std::string source;
    std::string document;
    std::unique_ptr<Program> p;
};

TEST_F(DriveTest, TheSubmenuListsTheRemovableDrivesOnly)
{
    // The floppy is mounted and flagged as removable, yet it is not expected here, so the flag
    // alone does not put a drive on the list. The caption is the mount point with a slash added.
    EXPECT_EQ(Drives(), std::vector<std::string>{temp.File("stick") + "/"});
    // Every popup lists the drives anew.
    mounts.clear();
    EXPECT_TRUE(Drives().empty());
}

TEST_F(DriveTest, WritesTheDocumentIntoTheDrivesRootAndKeepsItsOwnName)
{
    const std::string expected = temp.File("expected.fdu");
    // The open document is a copy of source, so the codec's resave of source gives the bytes
    // expected on the stick.
    ASSERT_EQ(CodecResave(source, expected), 0u);
    ASSERT_EQ(Drives().size(), 1u);
    const QString title = p->w.windowTitle();
    p->w.TBXSubmenuItem3->Item(0)->trigger();

    const std::string written = temp.File("stick") + "/" + Today();
    EXPECT_EQ(Texts(RecordingMessages::Kind::Message), std::vector<std::string>{"File is saved in " + written});
    EXPECT_EQ(ReadBytes(written), ReadBytes(expected));
    // The write to the drive goes to another path, but the document keeps its own, so a later Save
    // does not land on the stick.
    EXPECT_EQ(p->w.FduFile.FileName, document);
    EXPECT_EQ(p->w.windowTitle(), title);
    EXPECT_EQ(p->w.PageControl1->currentIndex(), 0);
    EXPECT_EQ(p->dm.ServiceTable.Filter(), "TypCh=1");
}

TEST_F(DriveTest, AFailedWriteIsShownAndStillRestoresTheDocumentsName)
{
    ASSERT_EQ(Drives().size(), 1u);
    // The folder goes after the submenu was filled, so its item still leads to a place that no
    // longer exists.
    fs::remove_all(temp.File("stick"));  // the stick was pulled out
    p->w.TBXSubmenuItem3->Item(0)->trigger();
    const std::string target = temp.File("stick") + "/" + Today();
    EXPECT_TRUE(Texts(RecordingMessages::Kind::Message).empty());
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), std::vector<std::string>{"Cannot create file " + target + "."});
    EXPECT_EQ(p->w.FduFile.FileName, document);
    EXPECT_FALSE(p->dm.SatelliteTable.ControlsDisabled());
    // The grid shows all satellites again, so it was attached once more although the write failed.
    EXPECT_EQ(p->w.SatDBGrid->model()->rowCount(), p->dm.SatelliteTable.RecordCount());
    // A later Save writes the document's own file.
    fs::remove(document);
    p->w.SaveItem->trigger();
    EXPECT_TRUE(fs::exists(document));
}

}  // namespace
