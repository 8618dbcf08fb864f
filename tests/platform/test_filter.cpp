// Filters: the grammar, every filter text the program sets, nulls and signed comparisons,
// refused texts, immediate application and rows leaving the view when they are posted.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/filter.h"
#include "platform/mem_table.h"
#include "platform/table_error.h"
#include "mem_table_fixture.h"

namespace {

using Opt = std::optional<int32_t>;

// One row of the filter test table; an empty optional is a field never written.
struct Row {
    // Add never writes this field: the table numbers its rows itself from 0, so the code is also
    // the row's index in FilterTable::rows.
    int32_t code = 0;
    Opt satIdx, tpIdx, typCh, n, favIdx, groupFavCode, serviceCode;
};

// Keeps a plain copy of each row next to the table. A test filters the table by text and the
// copies by a predicate, and the two lists of names must agree.
struct FilterTable {
    MemTable t{"ServiceTable"};
    std::vector<Row> rows;
    std::vector<std::string> log;

    FilterTable()
    {
        t.AddField({.name = "Code", .type = FieldType::AutoInc});
        for (const char* f : {"SatIdx", "TpIdx", "TypCh", "N", "FavIdx", "GroupFav_Code", "Service_Code"})
            t.AddField({.name = f, .type = FieldType::Integer});
        t.AddField({.name = "Name", .type = FieldType::String, .size = 8});
        t.AddUniqueIndex("ServiceTableIndex2");
        // With the flag on from the start, each later SetFilter takes effect at once.
        t.SetFiltered(true);
        t.Open();
        // 36 rows covering the values the filters below pick, with holes (nulls) and bit 31.
        for (int i = 0; i < 36; ++i) {
            Row r;
            r.code = i;
            // The remainders differ from field to field so that values and nulls fall in many
            // combinations. Row 7, for example, gets no SatIdx (7 % 4 is 3), TpIdx 18, TypCh 1, N
            // 3 and no FavIdx (7 % 6 is 1).
            r.satIdx = i % 4 == 3 ? Opt() : Opt(i % 5);
            r.tpIdx = Opt(15 + i % 4);
            r.typCh = i % 7 == 6 ? Opt() : Opt(i % 2);
            r.n = Opt(i / 3 + 1);
            // With bit 31 set the value is negative as a signed number. Rows 2 to 5 get 2, 0, 1
            // and 2, so three rows in every six have a FavIdx above 0, which makes 18 of the 36.
            r.favIdx = i % 6 == 0 ? Opt(static_cast<int32_t>(0x80000000u | (i & 1))) : i % 6 == 1 ? Opt() : Opt(i % 3);
            r.groupFavCode = Opt(i % 4);
            r.serviceCode = i % 9 == 8 ? Opt() : Opt(i % 6);
            Add(r);
        }
        // Set only after the rows are in, so filling the table leaves nothing in the log. The
        // handler holds this pointer, so the object must not be copied or moved.
        t.AfterScroll = [this](MemTable&) { log.push_back("AfterScroll " + std::to_string(t.RecNo())); };
    }

    void Add(const Row& r)
    {
        t.Append();
        // The two arrays run in parallel: a field added to one needs its name at the same place in
        // the other, and the loop's count raised.
        const Opt* values[] = {&r.satIdx, &r.tpIdx, &r.typCh, &r.n, &r.favIdx, &r.groupFavCode, &r.serviceCode};
        const char* names[] = {"SatIdx", "TpIdx", "TypCh", "N", "FavIdx", "GroupFav_Code", "Service_Code"};
        for (size_t i = 0; i < 7; ++i)
            if (*values[i]) t.FieldByName(names[i]).SetAsInteger(**values[i]);
        // The name is taken before the row joins the list, so it carries the row's own index: the
        // first row is r0.
        t.FieldByName("Name").SetAsString("r" + std::to_string(rows.size()));
        t.Post();
        rows.push_back(r);
    }

    // Returns the names in the order the rows were added, which is also the order in which the
    // table is expected to show them.
    std::vector<std::string> Expected(const std::function<bool(const Row&)>& pass) const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < rows.size(); ++i)
            if (pass(rows[i])) out.push_back("r" + std::to_string(i));
        return out;
    }

    std::vector<std::string> ShownNames() const { return Shown(t, t.FieldByName("Name")); }
};

// A comparison with a field that holds no value is false.
bool Eq(const Opt& v, int32_t x) { return v && *v == x; }
bool Gt(const Opt& v, int32_t x) { return v && *v > x; }

// The predicate states the meaning of the text separately, so that the parser is not checked
// against itself.
struct FilterCase {
    std::string text;
    std::function<bool(const Row&)> pass;
};

// Every filter text the program sets, with its exact blanks, and the same texts spelled with
// other blanks and letter case.
const FilterCase kProgramFilters[] = {
    {"", [](const Row&) { return true; }},
    {"TypCh=1", [](const Row& r) { return Eq(r.typCh, 1); }},
    {"TypCh=0", [](const Row& r) { return Eq(r.typCh, 0); }},
    {"SatIdx=4", [](const Row& r) { return Eq(r.satIdx, 4); }},
    {"SatIdx=0", [](const Row& r) { return Eq(r.satIdx, 0); }},
    {"SatIdx=2 and TypCh = 1", [](const Row& r) { return Eq(r.satIdx, 2) && Eq(r.typCh, 1); }},
    {"SatIdx=2 and TypCh = 0", [](const Row& r) { return Eq(r.satIdx, 2) && Eq(r.typCh, 0); }},
    {"TpIdx=17", [](const Row& r) { return Eq(r.tpIdx, 17); }},
    {"TpIdx=17 and TypCh = 1", [](const Row& r) { return Eq(r.tpIdx, 17) && Eq(r.typCh, 1); }},
    {"TpIdx=16 and TypCh = 0", [](const Row& r) { return Eq(r.tpIdx, 16) && Eq(r.typCh, 0); }},
    {"GroupFav_Code=3 and TypCh=1", [](const Row& r) { return Eq(r.groupFavCode, 3) && Eq(r.typCh, 1); }},
    {"GroupFav_Code=2 and TypCh=0", [](const Row& r) { return Eq(r.groupFavCode, 2) && Eq(r.typCh, 0); }},
    {"GroupFav_Code = 1", [](const Row& r) { return Eq(r.groupFavCode, 1); }},
    {"Service_Code = 5", [](const Row& r) { return Eq(r.serviceCode, 5); }},
    {"FavIdx > 0", [](const Row& r) { return Gt(r.favIdx, 0); }},
    {"TypCh = 1 and N =5", [](const Row& r) { return Eq(r.typCh, 1) && Eq(r.n, 5); }},
    {"TypCh = 0 and N =12", [](const Row& r) { return Eq(r.typCh, 0) && Eq(r.n, 12); }},
    // other spellings
    {"SatIdx = 4", [](const Row& r) { return Eq(r.satIdx, 4); }},
    {"  SatIdx=4  ", [](const Row& r) { return Eq(r.satIdx, 4); }},
    {"FavIdx>0", [](const Row& r) { return Gt(r.favIdx, 0); }},
    {"SatIdx=2 and TypCh=1", [](const Row& r) { return Eq(r.satIdx, 2) && Eq(r.typCh, 1); }},
    {"satidx=2 AND typch = 1", [](const Row& r) { return Eq(r.satIdx, 2) && Eq(r.typCh, 1); }},
    {"SatIdx=2\tand\tTypCh=1", [](const Row& r) { return Eq(r.satIdx, 2) && Eq(r.typCh, 1); }},
    {"TpIdx=15 and TypCh=1 and N=1", [](const Row& r) { return Eq(r.tpIdx, 15) && Eq(r.typCh, 1) && Eq(r.n, 1); }},
    {"N > 10", [](const Row& r) { return Gt(r.n, 10); }},
    {"Code=7", [](const Row& r) { return r.code == 7; }},
    {"Code > 30 and TypCh=0", [](const Row& r) { return r.code > 30 && Eq(r.typCh, 0); }},
};

TEST(Filter, EveryProgramFilterShowsExactlyTheMatchingRows)
{
    FilterTable f;
    for (const FilterCase& c : kProgramFilters) {
        SCOPED_TRACE("'" + c.text + "'");
        // One table serves all cases, so each text must fully replace the one before it.
        f.t.SetFilter(c.text);
        // The text is handed back as it was given, with its blanks and letter case.
        EXPECT_EQ(f.t.Filter(), c.text);
        const std::vector<std::string> expected = f.Expected(c.pass);
        EXPECT_EQ(f.ShownNames(), expected);
        EXPECT_EQ(f.t.RecordCount(), static_cast<int>(expected.size()));
        // The first shown row is current.
        if (expected.empty()) {
            // With no row to show, the table is at both ends at once.
            EXPECT_TRUE(f.t.Eof() && f.t.Bof());
        } else {
            EXPECT_EQ(f.t.FieldByName("Name").AsString(), expected.front());
        }
    }
}

TEST(Filter, NullNeverMatchesAndComparisonsAreSigned)
{
    FilterTable f;
    f.t.SetFilter("TypCh=1");
    const int tv = f.t.RecordCount();
    f.t.SetFilter("TypCh=0");
    const int radio = f.t.RecordCount();
    f.t.SetFilter("");
    int noKind = 0;
    for (const Row& r : f.rows) noKind += !r.typCh;
    ASSERT_GT(noKind, 0);
    // TypCh is 1 in 16 rows, 0 in 15 and null in 5 (rows 6, 13, 20, 27 and 34), which adds up to
    // all 36.
    EXPECT_EQ(tv + radio + noKind, f.t.RecordCount());  // empty TypCh is in neither

    // FavIdx loaded with bit 31 set is negative: not shown by "FavIdx > 0".
    f.t.SetFilter("FavIdx > 0");
    for (int i = 0; i < f.t.ViewCount(); ++i) {
        // While the reader lives, the table's fields read from this row instead of the current
        // one, so the loop needs no cursor movement.
        MemTable::RowReader reader(f.t, f.t.ViewRow(i));
        EXPECT_GT(f.t.FieldByName("FavIdx").AsInteger(), 0);
    }
}

TEST(Filter, TextThatCannotBeParsedIsRefusedAndThePreviousFilterStays)
{
    const char* bad[] = {
        "SatIdx=",           // from an empty master
        "TpIdx=",            //
        "SatIdx = ",         //
        "SatIdx",            //
        "=4",                //
        "SatIdx=4 and",      //
        "and SatIdx=4",      //
        "SatIdx=4 or TypCh=1",
        "SatIdx=4 TypCh=1",  // "and" missing
        "SatIdx=4andTypCh=1",
        "SatIdx<4",          //
        "SatIdx==4",         //
        "SatIdx=4x",         //
        "SatIdx=0x10",       //
        "Name=4",            // not an Integer field
        "Nope=1",            // no such field
        "(SatIdx=4)",        //
        "SatIdx=4;",         //
        "SatIdx='4'",        //
    };
    FilterTable f;
    f.t.SetFilter("TypCh=1");
    // Leaves a written edit pending on a known row. A refused text must neither commit nor drop
    // it, so parsing has to succeed before SetFilter touches anything else.
    ASSERT_TRUE(f.t.Locate("Code", 3));
    f.t.Edit();
    f.t.FieldByName("Name").SetAsString("edited");
    const std::vector<std::string> before = f.ShownNames();
    f.log.clear();
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(f.t.SetFilter(text), TableError);
        EXPECT_EQ(f.t.Filter(), "TypCh=1");
        EXPECT_EQ(f.ShownNames(), before);
        EXPECT_EQ(f.t.State(), TableState::Edit);  // nothing settled
        // RecNo counts from 1 over all rows, hidden ones included: code 3 is the fourth row of the
        // table although it is only the second one shown.
        EXPECT_EQ(f.t.RecNo(), 4);
    }
    EXPECT_EQ(f.log, std::vector<std::string>{});

    f.t.Close();  // a closed table refuses it just the same
    EXPECT_THROW(f.t.SetFilter("SatIdx="), TableError);
    EXPECT_EQ(f.t.Filter(), "TypCh=1");
}

TEST(Filter, ParseErrorNamesTheText)
{
    // The resolver gives a field's index, or -1 for an unknown name. SatIdx is known here, so the
    // error can only come from the missing number.
    const auto resolve = [](std::string_view name) { return name == "SatIdx" ? 0 : -1; };
    try {
        ParseFilter("SatIdx=", resolve);
        FAIL() << "no error";
    } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("SatIdx="), std::string::npos) << e.what();
    }
}

TEST(Filter, SettingTheTextSettlesThenMovesToTheFirstShownRowEveryTime)
{
    FilterTable f;
    f.t.SetFilter("TypCh=1");
    // Moves away from the first shown row, so that the jump back to it can be seen.
    f.t.Last();
    f.log.clear();
    f.t.SetFilter("TypCh=1");  // the same text applies again
    EXPECT_EQ(f.log, (std::vector<std::string>{"AfterScroll 2"}));
    // The first row with TypCh 1 is r1, the second row of the table.
    EXPECT_EQ(f.t.RecNo(), 2);

    // A written pending row is committed first (and may then be hidden), an unwritten one dropped.
    f.t.Append();
    f.t.FieldByName("TypCh").SetAsInteger(0);
    f.log.clear();
    f.t.SetFilter("TypCh=0");
    EXPECT_EQ(f.t.State(), TableState::Browse);
    // The appended row did not go through Add, so the copies do not know it and it is counted by
    // hand.
    EXPECT_EQ(f.t.RecordCount(), static_cast<int>(f.Expected([](const Row& r) { return Eq(r.typCh, 0); }).size()) + 1);
    // A single entry: committing the pending row inside SetFilter reports no scroll of its own,
    // only the final move does.
    EXPECT_EQ(f.log, (std::vector<std::string>{"AfterScroll 1"}));
    f.t.Append();
    f.t.SetFilter("");
    // The 36 original rows plus the committed one; the second Append wrote no field and left no
    // row.
    EXPECT_EQ(f.t.RecordCount(), 37);

    // A filter that shows nothing still moves, to no row.
    f.log.clear();
    // N goes no higher than 12, so no row passes.
    f.t.SetFilter("N > 1000");
    EXPECT_EQ(f.log, (std::vector<std::string>{"AfterScroll -1"}));
}

TEST(Filter, TextOnATableWithoutTheFilteredFlagHasNoEffectUntilTheFlagIsSet)
{
    // False leaves the filtered flag off; the text is then stored without moving the cursor or
    // raising an event.
    ServiceTables s(false);
    for (int i = 0; i < 4; ++i) s.Add("s" + std::to_string(i), i % 2);
    ASSERT_TRUE(s.services.Locate("Code", 2));
    s.LogEvents();
    s.services.SetFilter("TypCh=1");
    EXPECT_EQ(s.services.Filter(), "TypCh=1");
    EXPECT_EQ(s.services.RecordCount(), 4);
    EXPECT_EQ(s.Current(), "s2");
    EXPECT_EQ(s.TakeLog(), Names{});
    // Setting the flag applies the stored text, with no second call to SetFilter.
    s.services.SetFiltered(true);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"s1", "s3"}));
    s.services.SetFiltered(false);
    EXPECT_EQ(s.services.RecordCount(), 4);
}

TEST(Filter, PostedRowThatNoLongerPassesLeavesAndTheNextShownRowBecomesCurrent)
{
    // The group move clears every membership with no step to the next row.
    FilterTable f;
    f.t.SetFilter("FavIdx > 0");
    const int members = f.t.RecordCount();
    ASSERT_GT(members, 2);
    std::vector<std::string> cleared;
    f.t.First();
    // There is no Next in the loop: posting 0 takes the row out of the view and makes the
    // following one current. A call to Next would skip every second member.
    while (!f.t.IsEmpty()) {
        cleared.push_back(f.t.FieldByName("Name").AsString());
        f.t.Edit();
        f.t.FieldByName("FavIdx").SetAsInteger(0);
        f.t.Post();
        // Stops the test if a posted row fails to leave the view, as the loop would otherwise
        // never end.
        ASSERT_LE(cleared.size(), static_cast<size_t>(members));
    }
    EXPECT_EQ(cleared, f.Expected([](const Row& r) { return Gt(r.favIdx, 0); }));
    EXPECT_TRUE(f.t.Eof() && f.t.Bof());
    EXPECT_EQ(f.t.RecNo(), -1);
    f.t.SetFilter("");  // rows with bit 31 set were not members and kept their value
    for (int i = 0; i < f.t.ViewCount(); ++i) {
        MemTable::RowReader reader(f.t, f.t.ViewRow(i));
        const Row& r = f.rows[static_cast<size_t>(f.t.FieldByName("Code").AsInteger())];
        // Former members now hold 0, the others their first value; a null field reads as 0, hence
        // the value_or.
        EXPECT_EQ(f.t.FieldByName("FavIdx").AsInteger(), Gt(r.favIdx, 0) ? 0 : r.favIdx.value_or(0));
    }
}

TEST(Filter, PostedLastShownRowThatLeavesGivesWayToThePreviousOne)
{
    ServiceTables s;
    for (int i = 0; i < 4; ++i) s.Add("s" + std::to_string(i), 1);
    s.services.SetFilter("TypCh=1");
    s.services.Last();
    s.services.Edit();
    s.typCh->SetAsInteger(0);
    s.services.Post();
    // s3 was the last shown row, so there is no next one and the cursor falls back to s2.
    EXPECT_EQ(s.Current(), "s2");
    EXPECT_EQ(s.services.RecordCount(), 3);

    // A new row that does not pass the filter is committed but not shown.
    s.services.Append();
    s.typCh->SetAsInteger(0);
    s.name->SetAsString("radio");
    s.services.Post();
    EXPECT_EQ(s.services.RecordCount(), 3);
    EXPECT_EQ(s.Current(), "s2");
    s.services.SetFilter("TypCh=0");
    // Both rows that dropped out of the other view were committed with their new values, s3 in its
    // old place and the new row at the end.
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"s3", "radio"}));
}

}  // namespace
