// Editing commands of the real window: adding rows, deleting channels, transponders and
// satellites with what hangs on them (menu and Ctrl+Del), the channels of a satellite or
// transponder, Clear LNB, code page, card-sharing ids, deleting a timer, the weekday boxes, what
// a save writes of each, the commands on empty views, an engine error inside a bulk delete, and a
// round trip of every add and delete command through a save and a load.
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

#include "app/support_app.h"
#include "platform/qt/text_codec_qt.h"
#include "platform/table_error.h"

namespace {

using namespace apptest;
using Lines = std::vector<std::string>;

// The value of a field in a DumpTable line ("Name=value|...").
std::string ValueIn(const std::string& line, const std::string& field)
{
    const std::string text = "|" + line;
    const std::string key = "|" + field + "=";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "<no field>";
    const size_t from = at + key.size();
    return text.substr(from, text.find('|', from) - from);
}

// The rows of one table in a DumpDocument listing.
Lines RowsOf(const Lines& dump, const std::string& table)
{
    Lines out;
    bool in = false;
    for (const std::string& line : dump) {
        if (line.rfind("## ", 0) == 0) in = line == "## " + table;
        else if (in) out.push_back(line);
    }
    return out;
}

Lines Where(const Lines& rows, const std::function<bool(const std::string&)>& keep)
{
    Lines out;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), keep);
    return out;
}

class EditingTest : public AppTest {
protected:
    void SetUp() override
    {
        spec.satellites = 4;
        spec.transponders = 12;
        spec.tvServices = 60;
        spec.radioServices = 30;
        spec.timers = 8;
        path = Document(spec);
        p = Start({path});
        ASSERT_TRUE(W().PageControl1->isEnabled());
        ASSERT_TRUE(messages.entries.empty());
    }

    TfrmMain& W() { return p->w; }
    TDM_Q4n& Dm() { return p->dm; }

    // A user's click on the grid row of the table row with this Code.
    void ClickCode(DBGrid& grid, const std::string& code)
    {
        const Lines codes = ViewValues(*grid.DataSet(), "Code");
        const auto it = std::find(codes.begin(), codes.end(), code);
        ASSERT_NE(it, codes.end()) << grid.objectName().toStdString() << " shows no row " << code;
        ClickRow(grid, static_cast<int>(it - codes.begin()));
        ASSERT_EQ(grid.DataSet()->FieldByName("Code").AsString(), code);
    }
    // A user's choice of a menu item.
    static void Choose(MenuItem& item)
    {
        item.trigger();
        Settle();
    }
    void SetFilterCommand(bool on)
    {
        if (W().FilterItem->Checked() != on) Choose(*W().FilterItem);
    }

    // Every grid attached to its table, no table suspended, and each grid showing its view.
    void ExpectGridsAttached()
    {
        const auto tables = Dm().DocumentTables();
        const auto sources = Dm().GridDataSources();
        for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(sources[i]->DataSet(), tables[i]) << sources[i]->Name();
        for (MemTable* t : tables) EXPECT_EQ(t->DisableCount(), 0) << t->Name();
        for (DBGrid* g : {W().SatDBGrid, W().TpDBGrid, W().SVC_TVGridEh, W().SVC_Rd_Grid})
            EXPECT_EQ(g->model()->rowCount(), g->DataSet() ? g->DataSet()->ViewCount() : -1) << g->objectName().toStdString();
    }

    // A transponder carrying TV and radio channels of which some are favourites.
    std::string MixedTransponder()
    {
        const Lines services = fdutest::DumpTable(Dm().ServiceTable);
        const Lines favs = fdutest::DumpTable(Dm().FavTable);
        std::set<std::string> favourite;
        for (const std::string& f : favs) favourite.insert(ValueIn(f, "Service_Code"));
        for (const std::string& tp : ViewValues(Dm().TrTable, "Code")) {
            bool tv = false, radio = false, fav = false;
            for (const std::string& s : services) {
                if (ValueIn(s, "TpIdx") != tp) continue;
                (ValueIn(s, "TypCh") == "1" ? tv : radio) = true;
                fav = fav || favourite.count(ValueIn(s, "Code")) > 0;
            }
            if (tv && radio && fav) return tp;
        }
        return "";
    }
    // The satellite with the most channels.
    std::string BusiestSatellite()
    {
        std::map<std::string, int> count;
        for (const std::string& s : fdutest::DumpTable(Dm().ServiceTable)) ++count[ValueIn(s, "SatIdx")];
        return std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    }

    DocumentSpec spec;
    std::string path;
    std::unique_ptr<Program> p;
};

// What a delete must leave of the other tables, read before it.
struct Before {
    Lines services, favs, transponders, satellites, lnbs, timers;
    explicit Before(TDM_Q4n& dm)
        : services(fdutest::DumpTable(dm.ServiceTable)), favs(fdutest::DumpTable(dm.FavTable)),
          transponders(fdutest::DumpTable(dm.TrTable)), satellites(fdutest::DumpTable(dm.SatelliteTable)),
          lnbs(fdutest::DumpTable(dm.LnbTable)), timers(fdutest::DumpTable(dm.AlarmTable))
    {
    }
    // The favourites whose service is still among `services`.
    Lines FavsOf(const Lines& kept) const
    {
        std::set<std::string> codes;
        for (const std::string& s : kept) codes.insert(ValueIn(s, "Code"));
        return Where(favs, [&](const std::string& f) { return codes.count(ValueIn(f, "Service_Code")) > 0; });
    }
};

// ---------------------------------------------------------------- deleting transponders and satellites

TEST_F(EditingTest, DeletingATransponderTakesItsChannelsAndTheirFavouritesAndNothingElse)
{
    const std::string tp = MixedTransponder();
    ASSERT_FALSE(tp.empty()) << "the document has a transponder with TV, radio and favourite channels";
    ClickCode(*W().TpDBGrid, tp);
    const Before before(Dm());
    const Lines keptServices = Where(before.services, [&](const std::string& s) { return ValueIn(s, "TpIdx") != tp; });
    ASSERT_LT(keptServices.size(), before.services.size());
    ASSERT_LT(before.FavsOf(keptServices).size(), before.favs.size());

    Choose(*W().TBXItem5);
    EXPECT_TRUE(messages.entries.empty());
    ExpectGridsAttached();
    EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=1") << "the TV tab's view set again";
    EXPECT_EQ(fdutest::DumpTable(Dm().TrTable),
              Where(before.transponders, [&](const std::string& t) { return ValueIn(t, "Code") != tp; }));
    EXPECT_EQ(fdutest::DumpTable(Dm().ServiceTable), keptServices);
    EXPECT_EQ(fdutest::DumpTable(Dm().FavTable), before.FavsOf(keptServices));
    EXPECT_EQ(fdutest::DumpTable(Dm().AlarmTable), before.timers);
    EXPECT_EQ(fdutest::DumpTable(Dm().SatelliteTable), before.satellites);
}

TEST_F(EditingTest, CtrlDelInTheTransponderGridDeletesItWithItsChannelsAtOnce)
{
    const std::string tp = MixedTransponder();
    ClickCode(*W().TpDBGrid, tp);
    W().TpDBGrid->setFocus();
    QTest::keyClick(W().TpDBGrid, Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(Texts(RecordingMessages::Kind::Confirm).empty()) << "no question";
    EXPECT_FALSE(Dm().TrTable.Locate("Code", std::stoi(tp)));
    for (const std::string& s : fdutest::DumpTable(Dm().ServiceTable)) EXPECT_NE(ValueIn(s, "TpIdx"), tp);
    ExpectGridsAttached();
}

TEST_F(EditingTest, DeletingASatelliteTakesItsTranspondersAndChannelsAndKeepsItsLnb)
{
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter ? "Filter on" : "Filter off");
        W().OpenFile(path);
        Settle();
        SetFilterCommand(filter);
        const std::string sat = BusiestSatellite();
        ClickCode(*W().SatDBGrid, sat);
        const Before before(Dm());
        const Lines keptServices = Where(before.services, [&](const std::string& s) { return ValueIn(s, "SatIdx") != sat; });

        Choose(*W().TBXItem17);
        EXPECT_TRUE(messages.entries.empty());
        ExpectGridsAttached();
        // The position editors show where the cursors stand now, once the command has ended.
        EXPECT_EQ(W().TBXSpinEditItem3->Text().toStdString(), std::to_string(Dm().SatelliteTable.RecNo()));
        EXPECT_EQ(W().TBXSpinEditItem4->Text().toStdString(), std::to_string(Dm().TrTable.RecNo()));
        EXPECT_EQ(W().TBXSpinEditItem1->Text().toStdString(), std::to_string(Dm().ServicePlace()));
        if (filter) {
            const std::string now = Dm().SatelliteTableCode->AsString();
            EXPECT_NE(now, sat);
            EXPECT_EQ(Dm().TrTable.Filter(), "SatIdx=" + now) << "the next satellite's view";
            EXPECT_EQ(Dm().ServiceTable.Filter(), "SatIdx=" + now + " and TypCh = 1");
        } else {
            EXPECT_EQ(Dm().TrTable.Filter(), "");
            EXPECT_EQ(W().TpDBGrid->model()->rowCount(),
                      static_cast<int>(before.transponders.size()) - static_cast<int>(std::count_if(
                          before.transponders.begin(), before.transponders.end(),
                          [&](const std::string& t) { return ValueIn(t, "SatIdx") == sat; })))
                << "every remaining transponder shown";
        }
        EXPECT_EQ(fdutest::DumpTable(Dm().SatelliteTable),
                  Where(before.satellites, [&](const std::string& s) { return ValueIn(s, "Code") != sat; }));
        EXPECT_EQ(fdutest::DumpTable(Dm().TrTable),
                  Where(before.transponders, [&](const std::string& t) { return ValueIn(t, "SatIdx") != sat; }));
        EXPECT_EQ(fdutest::DumpTable(Dm().ServiceTable), keptServices);
        EXPECT_EQ(fdutest::DumpTable(Dm().FavTable), before.FavsOf(keptServices));
        EXPECT_EQ(fdutest::DumpTable(Dm().LnbTable), before.lnbs);
        EXPECT_EQ(fdutest::DumpTable(Dm().AlarmTable), before.timers);
    }
}

TEST_F(EditingTest, DeletingTheChannelsOfASatelliteOrTransponderKeepsItAndSetsTheViewAsTheFilterSays)
{
    struct Case {
        const char* what;
        bool satellite;  // TBXItem4 on the satellite, else TBXItem19 on the transponder
        bool filter;
    };
    const Case cases[] = {{"satellite, Filter on", true, true},
                          {"satellite, Filter off", true, false},
                          {"transponder, Filter on", false, true},
                          {"transponder, Filter off", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        W().OpenFile(path);
        Settle();
        SetFilterCommand(c.filter);
        const char* link = c.satellite ? "SatIdx" : "TpIdx";
        std::string code;
        if (c.satellite) {
            code = BusiestSatellite();
            ClickCode(*W().SatDBGrid, code);
        } else {
            code = MixedTransponder();
            ClickCode(*W().TpDBGrid, code);
        }
        const Before before(Dm());
        const Lines keptServices = Where(before.services, [&](const std::string& s) { return ValueIn(s, link) != code; });

        Choose(c.satellite ? *W().TBXItem4 : *W().TBXItem19);
        EXPECT_TRUE(messages.entries.empty());
        ExpectGridsAttached();
        if (c.filter) {
            EXPECT_EQ(Dm().ServiceTable.Filter(), std::string(link) + "=" + code) << "without a kind";
            EXPECT_EQ(W().SVC_TVGridEh->model()->rowCount(), 0);
        } else {
            EXPECT_EQ(Dm().ServiceTable.Filter(), "TypCh=1");
            EXPECT_GT(W().SVC_TVGridEh->model()->rowCount(), 0);
        }
        EXPECT_EQ(fdutest::DumpTable(Dm().SatelliteTable), before.satellites);
        EXPECT_EQ(fdutest::DumpTable(Dm().TrTable), before.transponders) << "the Used flags too";
        EXPECT_EQ(fdutest::DumpTable(Dm().ServiceTable), keptServices);
        EXPECT_EQ(fdutest::DumpTable(Dm().FavTable), before.FavsOf(keptServices));
        EXPECT_EQ(fdutest::DumpTable(Dm().AlarmTable), before.timers);
    }
}

TEST_F(EditingTest, DeletingAChannelWhoseKindIsBeingChangedDeletesThatChannel)
{
    // The TV/radio box leaves the edit pending; the delete must not post it and take the next row.
    DBGrid& grid = *W().SVC_TVGridEh;
    ClickRow(grid, 2);
    const std::string chosen = Dm().ServiceTableCode->AsString();
    const int rows = grid.model()->rowCount();
    Dm().ServiceTable.Edit();
    Dm().ServiceTableTypCh->SetAsInteger(0);
    Choose(*W().TBXItem2);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(grid.model()->rowCount(), rows - 1);
    const Lines services = fdutest::DumpTable(Dm().ServiceTable);
    EXPECT_TRUE(std::none_of(services.begin(), services.end(), [&](const std::string& s) { return ValueIn(s, "Code") == chosen; }));
    EXPECT_EQ(static_cast<int>(services.size()), spec.tvServices + spec.radioServices - 1);
}

// ---------------------------------------------------------------- adding

TEST_F(EditingTest, AChannelAddedOnTheRadioTabIsARadioChannelShownCurrentAndLast)
{
    ClickTab(*W().PageControl1, 1);
    const int shown = W().SVC_Rd_Grid->model()->rowCount();
    const std::string tp = Dm().TrTableCode->AsString();
    Choose(*W().TBXItem15);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_EQ(Dm().ServiceTable.State(), TableState::Browse) << "posted at once";
    EXPECT_EQ(Dm().ServiceTableTypCh->AsInteger(), 0);
    EXPECT_EQ(Dm().ServiceTableName->AsString(), "New Channel");
    EXPECT_EQ(Dm().ServiceTableTpIdx->AsString(), tp);
    EXPECT_EQ(Dm().ServiceTable.RecNo(), spec.tvServices + spec.radioServices + 1) << "last in row order";
    ASSERT_EQ(W().SVC_Rd_Grid->model()->rowCount(), shown + 1);
    EXPECT_EQ(CellText(*W().SVC_Rd_Grid, shown, "Name"), "New Channel");
    EXPECT_EQ(W().SVC_Rd_Grid->currentIndex().row(), shown);
    EXPECT_EQ(W().StatusPanels[5]->text(), QString::number(shown));
}

TEST_F(EditingTest, TheOtherAddCommandsAppendAPostedRowThatIsCurrentAndLast)
{
    struct Case {
        const char* what;
        MenuItem* item;
        MemTable* table;
        Field* check;
        const char* value;
    };
    const Case cases[] = {
        {"satellite", W().TBXItem16, &Dm().SatelliteTable, Dm().SatelliteTableName, "New_Satellite"},
        {"transponder from the satellite menu", W().TBXItem11, &Dm().TrTable, Dm().TrTableSatIdx, nullptr},
        {"transponder", W().TBXItem7, &Dm().TrTable, Dm().TrTableSatIdx, nullptr},
        {"channel from the transponder menu", W().TBXItem12, &Dm().ServiceTable, Dm().ServiceTableTypCh, "1"},
        {"timer", W().TBXItem20, &Dm().AlarmTable, Dm().AlarmTablealarmMode, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sat = Dm().SatelliteTableCode->AsString();
        const int before = static_cast<int>(fdutest::DumpTable(*c.table).size());
        Choose(*c.item);
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_EQ(c.table->State(), TableState::Browse);
        EXPECT_EQ(c.table->RecNo(), before + 1) << "the new row is current and last";
        EXPECT_EQ(c.check->AsString(), c.value ? std::string(c.value) : sat);
        EXPECT_EQ(static_cast<int>(fdutest::DumpTable(*c.table).size()), before + 1);
    }
}

// ---------------------------------------------------------------- single fields

// Dark pixels of a grid cell as painted: bold text has more of them.
int InkOf(DBGrid& grid, int row, const char* field)
{
    const QModelIndex index = grid.model()->index(row, grid.ColumnByField(field)->Index());
    const QImage image = grid.viewport()->grab(grid.visualRect(index)).toImage();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 110;
    return ink;
}

TEST_F(EditingTest, ClearLnbUnlinksTheSatelliteAndItIsDrawnWithoutBold)
{
    DBGrid& grid = *W().SatDBGrid;
    const Lines lnbs = ViewValues(Dm().SatelliteTable, "Lnb_Index");
    const auto it = std::find_if(lnbs.begin(), lnbs.end(), [](const std::string& l) { return !l.empty() && std::stoi(l) < 67; });
    ASSERT_NE(it, lnbs.end());
    const int row = static_cast<int>(it - lnbs.begin());
    ClickRow(grid, row);
    ClickRow(grid, row == 0 ? 1 : 0);  // the bold of the row read away from the cursor
    const int boldInk = InkOf(grid, row, "Name");
    ClickRow(grid, row);

    Choose(*W().TBXItem18);
    EXPECT_EQ(Dm().SatelliteTable.State(), TableState::Browse);
    EXPECT_EQ(Dm().SatelliteTableLnb_Index->AsInteger(), 255);
    ClickRow(grid, row == 0 ? 1 : 0);
    EXPECT_LT(InkOf(grid, row, "Name"), boldInk) << "drawn without bold";
}

TEST_F(EditingTest, CodePageAndCardSharingIdsAreStoredAndSaved)
{
    ASSERT_GT(W().TBXSubmenuItem4->Items().size(), 0u);
    auto* caMenu = qobject_cast<SubmenuItem*>(W().TBXSubmenuItem4->Items()[0]);
    ASSERT_NE(caMenu, nullptr);
    ASSERT_GE(caMenu->Items().size(), 2u);
    struct Case {
        MenuItem* codePage;
        int codePageValue;
        MenuItem* provider;
    };
    const Case cases[] = {{W().TBXItem24, 1, caMenu->Items()[0]}, {W().TBXItem25, 0, caMenu->Items()[1]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePageValue);
        ClickRow(*W().SVC_TVGridEh, 3);
        Dm().ServiceTable.Edit();
        Dm().ServiceTableName->SetAsString("CS mark");  // found again after the load by it
        Dm().ServiceTable.Post();
        const std::string name = "CS mark";
        Choose(*c.codePage);
        Choose(*c.provider);
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_EQ(Dm().ServiceTableCodePage->AsInteger(), c.codePageValue);
        EXPECT_EQ(Dm().ServiceTablecsProviderId->AsString(), QStringToCp1251(c.provider->Caption()));
        EXPECT_EQ(Dm().ServiceTablecsCaSysId->AsString(), QStringToCp1251(caMenu->Caption()));

        const std::string saved = temp.File("cs.fdu");
        W().FduFile.FileName = saved;
        W().SaveItem->Click();
        ASSERT_TRUE(W().LastSaveWritten);
        const Lines reread = RowsOf(CodecDump(saved), "ServiceTable");
        const auto row = std::find_if(reread.begin(), reread.end(), [&](const std::string& l) { return ValueIn(l, "Name") == name; });
        ASSERT_NE(row, reread.end());
        EXPECT_EQ(ValueIn(*row, "CodePage"), c.codePageValue ? "1" : "~");
        // The record holds 24 bits of the provider and 16 of the CA id; the reader gives each as
        // eight hexadecimal digits.
        const auto inRecord = [](const QString& caption, unsigned bits) {
            const unsigned long v = caption.toULong(nullptr, 16) & ((1ul << bits) - 1);
            return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper().toStdString();
        };
        EXPECT_EQ(ValueIn(*row, "csProviderId"), inRecord(c.provider->Caption(), 24));
        EXPECT_EQ(ValueIn(*row, "csCaSysId"), inRecord(caMenu->Caption(), 16));
    }
    EXPECT_EQ(QStringToCp1251(caMenu->Items()[0]->Caption()), "0");
}

TEST_F(EditingTest, DeletingATimerSwitchesItOffAndTheSaveWritesItOff)
{
    ClickTab(*W().PageControl1, 3);
    MemTable& timers = Dm().AlarmTable;
    ClickRow(*W().DBGridEh1, 1);
    timers.Edit();
    Dm().AlarmTablealarmMode->SetAsInteger(1);
    timers.Post();
    const int rows = timers.RecordCount();
    Choose(*W().TBXItem21);
    EXPECT_EQ(timers.RecordCount(), rows) << "the row stays";
    EXPECT_EQ(Dm().AlarmTablealarmMode->AsInteger(), 0);
    EXPECT_EQ(CellText(*W().DBGridEh1, 1, "alarmModeName"), "Off");

    const std::string saved = temp.File("timer.fdu");
    W().FduFile.FileName = saved;
    W().SaveItem->Click();
    const Lines timersRead = RowsOf(CodecDump(saved), "AlarmTable");
    ASSERT_EQ(static_cast<int>(timersRead.size()), rows);
    EXPECT_EQ(ValueIn(timersRead[1], "alarmMode"), "0");
}

TEST_F(EditingTest, WeekdayBoxesSetTheirBitAndAnUnchangedValuePostsNothing)
{
    ClickTab(*W().PageControl1, 3);
    ASSERT_TRUE(W().TBXDockablePanel3->OwnVisible());
    MemTable& timers = Dm().AlarmTable;
    ClickRow(*W().DBGridEh1, 0);
    timers.Edit();
    Dm().AlarmTablealarmDays->SetAsInteger(0);
    timers.Post();
    int posts = 0;
    timers.BeforePost = [&](MemTable&) { ++posts; };
    QCheckBox* tuesday = W().DBCheckBoxEh_[2];
    ASSERT_EQ(tuesday->text(), QString::fromUtf8("Втр."));
    ASSERT_FALSE(tuesday->isChecked());

    QTest::mouseClick(tuesday, Qt::LeftButton);
    Settle();
    EXPECT_EQ(Dm().AlarmTablealarmDays->AsInteger(), 4);
    EXPECT_EQ(CellText(*W().DBGridEh1, 0, "alarmDaysName"), "Tu.");
    EXPECT_EQ(posts, 1);

    // The value the timer holds already, as the after-scroll rule's setting of a box reports it.
    W().DBCheckBoxEh_1Click(tuesday);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(timers.State(), TableState::Browse);

    QTest::mouseClick(tuesday, Qt::LeftButton);
    Settle();
    EXPECT_EQ(Dm().AlarmTablealarmDays->AsInteger(), 0);
    EXPECT_EQ(CellText(*W().DBGridEh1, 0, "alarmDaysName"), "");
    EXPECT_EQ(posts, 2);

    // Bits above the low 16 go with the first change.
    timers.Edit();
    Dm().AlarmTablealarmDays->SetAsInteger(0x10002);
    timers.Post();
    QTest::mouseClick(W().DBCheckBoxEh_[7], Qt::LeftButton);
    Settle();
    EXPECT_EQ(Dm().AlarmTablealarmDays->AsInteger(), 0x82);
    timers.BeforePost = nullptr;
}

// ---------------------------------------------------------------- timers of deleted channels

TEST_F(EditingTest, ATimerWhoseChannelIsDeletedKeepsItsRowAndIsSavedOff)
{
    ClickTab(*W().PageControl1, 3);
    MemTable& timers = Dm().AlarmTable;
    timers.First();
    const int32_t svc = Dm().AlarmTableSvcIdx->AsInteger();
    timers.Edit();
    Dm().AlarmTablealarmMode->SetAsInteger(2);
    timers.Post();
    ASSERT_FALSE(Dm().AlarmTableSvcName->AsString().empty());
    ASSERT_EQ(Dm().ServiceTable.Filter(), "");
    ASSERT_TRUE(Dm().ServiceTable.Locate("Code", svc));
    W().TBXItem2->Click();

    ClickTab(*W().PageControl1, 3);
    timers.First();
    EXPECT_EQ(Dm().AlarmTableSvcIdx->AsInteger(), svc);
    EXPECT_EQ(Dm().AlarmTablealarmMode->AsInteger(), 2);
    EXPECT_EQ(CellText(*W().DBGridEh1, 0, "SvcName"), "");
    const std::string saved = temp.File("gone.fdu");
    W().FduFile.FileName = saved;
    W().SaveItem->Click();
    W().OpenFile(saved);
    ClickTab(*W().PageControl1, 3);
    EXPECT_EQ(CellText(*W().DBGridEh1, 0, "alarmModeName"), "Off");
}

// ---------------------------------------------------------------- empty views and errors

TEST_F(EditingTest, CommandsOnAnEmptyViewCreateNothingAndSayNothing)
{
    // Before any file: no satellite, no channel, no timer; the transponder table still closed.
    p.reset();
    p = Start();
    TfrmMain& w = W();
    SubmenuItem ca(QStringLiteral("ca"), QStringLiteral("00000B00"));
    MenuItem* provider = ca.AddItem(QStringLiteral("0"), 0, nullptr);
    QCheckBox* wednesday = w.DBCheckBoxEh_[3];
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"Clear LNB", [&] { Choose(*w.TBXItem18); }},
        {"delete timer", [&] { Choose(*w.TBXItem21); }},
        {"code page", [&] { Choose(*w.TBXItem24); }},
        {"card sharing", [&] { w.tmpProvIdItemClick(provider); }},
        {"weekday", [&] {
             wednesday->setChecked(!wednesday->isChecked());
             w.DBCheckBoxEh_1Click(wednesday);
         }},
        {"delete satellite", [&] { Choose(*w.TBXItem17); }},
        {"delete the satellite's channels", [&] { Choose(*w.TBXItem4); }},
        {"delete transponder", [&] { Choose(*w.TBXItem5); }},
        {"delete the transponder's channels", [&] { Choose(*w.TBXItem19); }},
    };
    for (const auto& [what, run] : commands) {
        SCOPED_TRACE(what);
        run();
        Settle();
        EXPECT_TRUE(messages.entries.empty());
        for (MemTable* t : {&Dm().SatelliteTable, &Dm().ServiceTable, &Dm().AlarmTable}) {
            EXPECT_EQ(t->RecordCount(), 0) << t->Name();
            EXPECT_EQ(t->State(), TableState::Browse) << t->Name();
        }
        ExpectGridsAttached();
    }
}

TEST_F(EditingTest, DeletingAChannelFromAnEmptyViewShowsTheEnginesError)
{
    SetFilterCommand(true);
    Choose(*W().TBXItem4);  // the satellite's channels: the view is empty now
    ASSERT_EQ(W().SVC_TVGridEh->model()->rowCount(), 0);
    const int channels = static_cast<int>(fdutest::DumpTable(Dm().ServiceTable).size());
    Dm().ServiceTable.SetFilter(Dm().ServiceTable.Filter());
    Choose(*W().TBXItem2);
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), Lines{std::string(kEmptyDataSetText) + "."});
    EXPECT_EQ(static_cast<int>(fdutest::DumpTable(Dm().ServiceTable).size()), channels);
}

TEST_F(EditingTest, DeletingASatelliteAddedBeforeAnyFileShowsTheClosedTableError)
{
    p.reset();
    p = Start();
    Choose(*W().TBXItem16);
    ASSERT_EQ(Dm().SatelliteTable.RecordCount(), 1);
    Choose(*W().TBXItem17);
    const Lines errors = Texts(RecordingMessages::Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("closed"), std::string::npos) << errors[0];
    EXPECT_EQ(Dm().SatelliteTable.RecordCount(), 1) << "the command ended at the failing step";
    ExpectGridsAttached();
    Choose(*W().TBXItem7);
    EXPECT_EQ(Texts(RecordingMessages::Kind::Error).size(), 2u) << "adding a transponder fails alike";
}

TEST_F(EditingTest, AnEngineErrorInsideABulkDeleteIsShownAndLeavesTheGridsAttached)
{
    const std::string tp = MixedTransponder();
    ClickCode(*W().TpDBGrid, tp);
    const Before before(Dm());
    Dm().FavTable.AfterScroll = [](MemTable&) { throw TableError("injected failure"); };
    Choose(*W().TBXItem5);
    Dm().FavTable.AfterScroll = nullptr;

    EXPECT_EQ(Texts(RecordingMessages::Kind::Error), Lines{"injected failure."});
    ExpectGridsAttached();
    EXPECT_EQ(fdutest::DumpTable(Dm().TrTable), before.transponders) << "the command stopped before the transponder";
    // The window's mirrored texts are live again: a click shows its row's position at once.
    ClickRow(*W().TpDBGrid, 2);
    EXPECT_EQ(W().TBXSpinEditItem4->Text().toStdString(), std::to_string(Dm().TrTable.RecNo()));
}

// ---------------------------------------------------------------- a round trip

// Every add and delete command once through the window, saved and read again, against the same
// edit made on the original's tables row by row, without the commands, by the codec alone.
TEST_F(EditingTest, EveryCommandThroughASaveAndALoadIsTheExpectedEditAndNothingElse)
{
    TDM_Q4n& dm = Dm();
    TfrmMain& w = W();
    struct Edit {
        std::string deletedChannel, deletedTp, clearedTp, clearedSat, deletedSat;
        int timer = 0;
        std::vector<std::pair<MemTable*, Lines>> added;  // the rows the add commands made, as dumped
    } e;
    auto addAndRecord = [&](MenuItem& item, MemTable& table) {
        Choose(item);
        e.added.emplace_back(&table, fdutest::DumpTable(table));
        e.added.back().second = {e.added.back().second.back()};
    };

    ClickTab(*w.PageControl1, 0);
    ClickRow(*w.SatDBGrid, 0);
    addAndRecord(*w.TBXItem16, dm.SatelliteTable);
    ClickRow(*w.SatDBGrid, 1);
    ClickRow(*w.TpDBGrid, 1);
    addAndRecord(*w.TBXItem7, dm.TrTable);
    addAndRecord(*w.TBXItem15, dm.ServiceTable);
    ClickTab(*w.PageControl1, 3);
    addAndRecord(*w.TBXItem20, dm.AlarmTable);
    ClickTab(*w.PageControl1, 0);

    ClickRow(*w.SVC_TVGridEh, 4);
    e.deletedChannel = dm.ServiceTableCode->AsString();
    Choose(*w.TBXItem2);
    e.deletedTp = MixedTransponder();
    ClickCode(*w.TpDBGrid, e.deletedTp);
    Choose(*w.TBXItem5);
    ClickRow(*w.TpDBGrid, 3);
    e.clearedTp = dm.TrTableCode->AsString();
    Choose(*w.TBXItem19);
    ClickRow(*w.SatDBGrid, 2);
    e.clearedSat = dm.SatelliteTableCode->AsString();
    Choose(*w.TBXItem4);
    ClickRow(*w.SatDBGrid, 3);
    e.deletedSat = dm.SatelliteTableCode->AsString();
    Choose(*w.TBXItem17);
    // Last, a timer that is on and whose channel is still there, so that the save would write it on.
    ClickTab(*w.PageControl1, 3);
    const Lines modes = ViewValues(dm.AlarmTable, "alarmMode");
    const Lines channels = ViewValues(dm.AlarmTable, "SvcName");
    int timerRow = -1;
    for (size_t i = 0; i < modes.size() && timerRow < 0; ++i)
        if (modes[i] != "0" && !channels[i].empty()) timerRow = static_cast<int>(i);
    ASSERT_GE(timerRow, 0);
    ClickRow(*w.DBGridEh1, timerRow);
    e.timer = dm.AlarmTableCode->AsInteger();
    Choose(*w.TBXItem21);
    ASSERT_TRUE(messages.entries.empty());

    const std::string bySave = temp.File("window.fdu");
    w.FduFile.FileName = bySave;
    w.SaveItem->Click();
    ASSERT_TRUE(w.LastSaveWritten);

    const std::string byRows = temp.File("rows.fdu");
    const uint32_t written = WithCodec([&](fdutest::Codec& c) {
        c.Open(path);
        TDM_Q4n& d = c.dm;
        auto gone = [](MemTable& t, const char* field, const std::string& value) {
            t.SetFilter("");
            Field& f = t.FieldByName(field);
            t.DeleteRows([&](RowHandle r) {
                const MemTable::RowReader reader(t, r);
                return f.AsString() == value;
            });
        };
        for (const auto& [table, rows] : e.added) {
            MemTable& t = table == &dm.SatelliteTable ? d.SatelliteTable
                          : table == &dm.TrTable      ? d.TrTable
                          : table == &dm.ServiceTable ? d.ServiceTable
                                                      : d.AlarmTable;
            t.Append();
            for (const auto& f : t.Fields()) {
                if (f->Kind() != FieldKind::Data) continue;
                const std::string v = ValueIn(rows[0], f->FieldName());
                if (v == "~") f->Clear();
                else if (f->DataType() == FieldType::Time || f->DataType() == FieldType::Date || f->DataType() == FieldType::Float)
                    f->SetAsFloat(std::stod(v));
                else f->SetAsString(v);
            }
            t.Post();
        }
        if (!d.AlarmTable.Locate("Code", e.timer)) {
            ADD_FAILURE() << "no timer " << e.timer;
            return 1u;
        }
        d.AlarmTable.Edit();
        d.AlarmTablealarmMode->SetAsInteger(0);
        d.AlarmTable.Post();
        // The channels that go, and their favourites; then the transponder and the satellite.
        std::set<std::string> channels{e.deletedChannel};
        for (const std::string& s : fdutest::DumpTable(d.ServiceTable))
            if (ValueIn(s, "TpIdx") == e.deletedTp || ValueIn(s, "TpIdx") == e.clearedTp ||
                ValueIn(s, "SatIdx") == e.clearedSat || ValueIn(s, "SatIdx") == e.deletedSat)
                channels.insert(ValueIn(s, "Code"));
        for (const std::string& code : channels) {
            gone(d.FavTable, "Service_Code", code);
            gone(d.ServiceTable, "Code", code);
        }
        gone(d.TrTable, "Code", e.deletedTp);
        gone(d.TrTable, "SatIdx", e.deletedSat);
        gone(d.SatelliteTable, "Code", e.deletedSat);
        return c.Save(byRows);
    });
    ASSERT_EQ(written, 0u);

    const Lines expected = CodecDump(byRows);
    EXPECT_EQ(CodecDump(bySave), expected);
    EXPECT_NE(expected, CodecDump(path)) << "the edit changed the document";
}

}  // namespace
