// Sorting by sort fields (live, stable, nulls first, calculated fields by value), the snapshot
// for walkers, and moving rows within the row order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mem_table.h"
#include "platform/table_error.h"
#include "mem_table_fixture.h"

namespace {

// The two setters only store the settings, and SortDefault applies them. An empty field list
// removes the sort and brings back the row order.
void Sort(MemTable& t, const std::string& fields, bool descending = false)
{
    t.SetSortFields(fields);
    t.SetSortDescending(descending);
    t.SortDefault();
}

// ---------------------------------------------------------------- sorting

TEST(Sort, ByListedFieldsInOneDirectionWithTiesInRowOrder)
{
    // Codes count from 0 in the order of adding, so the expected lists below name rows by their
    // place in this block.
    ServiceTables s;
    // name, TypCh, SatIdx
    s.Add("b", 1, 2);
    s.Add("a", 1, 3);
    s.Add("b", 0, 1);
    s.Add("a", 0, 3);
    s.Add("c", 1, 2);
    s.Add("a", 1, 3);
    auto order = [&] {
        std::vector<std::string> out;
        for (const std::string& code : Shown(s.services, *s.code)) out.push_back(code);
        return out;
    };
    struct Case {
        std::string fields;
        bool descending;
        Names codes;
    };
    // Descending turns the keys round but not the ties: by Name the three "a" rows stay 1, 3, 5
    // both ways. With Name;TypCh descending, rows 1 and 5 (TypCh 1) come before 3 (TypCh 0).
    // Blanks around a field name and its letter case do not matter.
    const Case cases[] = {
        {"Name", false, {"1", "3", "5", "0", "2", "4"}},
        {"Name", true, {"4", "0", "2", "1", "3", "5"}},
        {"Name;TypCh", false, {"3", "1", "5", "2", "0", "4"}},
        {"Name;TypCh", true, {"4", "0", "2", "1", "5", "3"}},
        {"SatIdx;Name", false, {"2", "0", "4", "1", "3", "5"}},
        {" SatIdx ; name ", false, {"2", "0", "4", "1", "3", "5"}},
        {"SatIdx", true, {"1", "3", "5", "0", "4", "2"}},
        {"", false, {"0", "1", "2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields + (c.descending ? " descending" : ""));
        Sort(s.services, c.fields, c.descending);
        // An empty field list counts as not sorted.
        EXPECT_EQ(s.services.Sorted(), !c.fields.empty());
        EXPECT_EQ(order(), c.codes);
    }
}

TEST(Sort, NumbersNumericallyTextsByTheirBytesNullsFirstFalseBeforeTrue)
{
    MemTable t("T");
    Field& code = t.AddField({.name = "Code", .type = FieldType::AutoInc});
    Field& i = t.AddField({.name = "I", .type = FieldType::Integer});
    Field& s = t.AddField({.name = "S", .type = FieldType::String, .size = 8});
    Field& d = t.AddField({.name = "D", .type = FieldType::Float});
    Field& b = t.AddField({.name = "B", .type = FieldType::Boolean});
    t.Open();
    struct R {
        const char* text;
        int32_t i;
        double d;
        int b;  // -1: null
    };
    // Windows-1251: 'Z' 0x5A < 0xC0 'А' < 0xDF 'Я' < 0xE0 'а'; "" is a written value.
    const R rows[] = {{"\xe0", 10, 2.5, 1}, {"Z", -3, -1.0, 0}, {nullptr, 9, 0.25, -1},
                      {"\xdf", 100, 10.0, 1}, {"\xc0", INT32_MIN, 2.0, 0}, {"", 0, 1e9, -1}};
    for (const R& r : rows) {
        t.Append();
        // A field not set before Post stays null; that is how the null text and the -1 booleans
        // come about.
        if (r.text) s.SetAsString(r.text);
        i.SetAsInteger(r.i);
        d.SetAsFloat(r.d);
        if (r.b >= 0) b.SetAsBoolean(r.b == 1);
        t.Post();
    }
    struct Case {
        const char* field;
        Names codes;
    };
    // As text, 10 and 100 would come before 9; as numbers they follow it. For S the null row 2
    // precedes the empty row 5, and the bytes compare as unsigned: signed ones would put 0xC0
    // before 'Z'.
    const Case cases[] = {
        {"I", {"4", "1", "5", "2", "0", "3"}},
        {"S", {"2", "5", "1", "4", "3", "0"}},
        {"D", {"1", "2", "4", "0", "3", "5"}},
        {"B", {"2", "5", "1", "4", "0", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Sort(t, c.field);
        EXPECT_EQ(Shown(t, code), c.codes);
    }
}

TEST(Sort, CalculatedFieldSortsByItsComputedValue)
{
    ServiceTables s;
    s.Add("b");  // labels "b/1", "a/2", "b/3", "a/4"
    s.Add("a");
    s.Add("b");
    s.Add("a");
    s.services.First();
    s.services.Edit();
    // Changes an input of the label, not the label itself. The first row moves behind "b/3", which
    // "b/1" would not do, so the sort uses the value computed from the current fields.
    s.n->SetAsInteger(9);  // "b/9"
    s.services.Post();
    Sort(s.services, "Label");
    EXPECT_EQ(Shown(s.services, *s.label), (Names{"a/2", "a/4", "b/3", "b/9"}));
}

TEST(Sort, IsLiveAPostedRowTakesItsSortedPlaceAndStaysCurrent)
{
    ServiceTables s;
    for (const char* x : {"d", "b", "f"}) s.Add(x);
    Sort(s.services, "Name");
    // In sorted order b, d, f the row with Code 1 stands first, though it was added second.
    ASSERT_TRUE(s.services.Locate("Code", 1));  // b
    EXPECT_EQ(s.services.RecNo(), 1);
    s.services.Edit();
    s.name->SetAsString("e");
    // The post alone moves the row from place 1 to 2, between d and f, with no new call of
    // SortDefault, and the cursor goes along with it.
    s.services.Post();
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"d", "e", "f"}));
    EXPECT_EQ(s.Current(), "e");
    EXPECT_EQ(s.services.RecNo(), 2);

    s.services.Append();
    s.name->SetAsString("a");
    EXPECT_EQ(s.services.RecNo(), 4);  // pending: at the end until it is posted
    s.services.Post();
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "d", "e", "f"}));
    EXPECT_EQ(s.services.RecNo(), 1);

    // Removing the sort shows the row order again.
    Sort(s.services, "");
    // Changed and added rows keep their places in the row order: "e" is still second, where "b"
    // was added, and "a" is last. The sort never rearranged the rows themselves.
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"d", "e", "f", "a"}));
    EXPECT_EQ(s.Current(), "a");
    EXPECT_EQ(s.services.RecNo(), 4);
}

TEST(Sort, RecNoFollowsTheSortAndCountsHiddenRows)
{
    ServiceTables s;
    s.Add("c", 1);
    s.Add("a", 0);
    s.Add("b", 1);
    // Hides "a", which is first in sorted order. It still takes number 1, so the first shown row
    // "b" has RecNo 2.
    s.services.SetFilter("TypCh=1");
    Sort(s.services, "Name");
    s.services.First();
    EXPECT_EQ(s.Current(), "b");
    EXPECT_EQ(s.services.RecNo(), 2);
    s.services.Next();
    EXPECT_EQ(s.services.RecNo(), 3);
}

TEST(OrderRow, WalksEveryRowAsRecNoNumbersThemHiddenSortedAndMovedRowsIncluded)
{
    ServiceTables s;
    s.Add("c", 1);
    s.Add("a", 0);
    s.Add("b", 1);
    s.services.SetFilter("TypCh=1");
    // Visits rows by number, past the filter. While the reader lives, the fields give the values
    // of its row, so it is made anew for each step.
    auto walk = [&] {
        std::string out;
        for (int r = 1; r <= s.services.OrderCount(); ++r) {
            MemTable::RowReader reader(s.services, s.services.OrderRow(r));
            out += s.name->AsString();
        }
        return out;
    };
    EXPECT_EQ(s.services.OrderCount(), 3);
    EXPECT_EQ(walk(), "cab");
    // With three rows, 4 means after the last one, so "c" goes to the end. The filter hides "a",
    // yet it is counted.
    s.services.MoveRecord(1, 4);
    EXPECT_EQ(walk(), "abc");
    Sort(s.services, "Name", true);
    EXPECT_EQ(walk(), "cba");
    // The walk agrees with RecNo of the shown rows.
    s.services.First();
    EXPECT_EQ(s.services.OrderRow(s.services.RecNo()), s.services.CurrentRow());
    // Valid numbers run from 1 to OrderCount(), here 3; others give a null row instead of an
    // error.
    for (int outside : {0, 4, -1}) EXPECT_EQ(s.services.OrderRow(outside), nullptr);
    s.services.Append();  // a pending row is not in the order yet
    EXPECT_EQ(s.services.OrderCount(), 3);
    // Closing with the appended row still pending leaves no order at all, so even number 1 has no
    // row.
    s.services.Close();
    EXPECT_EQ(s.services.OrderCount(), 0);
    EXPECT_EQ(s.services.OrderRow(1), nullptr);
}

TEST(Sort, SortDefaultPostsAPendingEditAndRefusesUnknownFields)
{
    ServiceTables s;
    s.Add("b");
    s.Add("c");
    s.services.Last();
    s.services.Edit();
    s.name->SetAsString("a");
    // The edit is still open here. SortDefault posts it first, so the new "a" takes part in the
    // sort and its row stays current.
    Sort(s.services, "Name");
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "b"}));
    EXPECT_EQ(s.Current(), "a");

    // Storing an unknown name raises nothing; the names are checked only when the sort is applied.
    s.services.SetSortFields("Name;Nope");
    EXPECT_THROW(s.services.SortDefault(), TableError);
}

TEST(Sort, CloseDropsTheSortButKeepsTheSortSettings)
{
    ServiceTables s;
    for (const char* x : {"b", "a", "c"}) s.Add(x);
    Sort(s.services, "Name", true);
    s.services.Close();
    s.services.Open();
    // Sorted() tells whether a sort is in force, not whether fields are set. Opening again does
    // not apply the stored settings, so the rows added below show in row order.
    EXPECT_FALSE(s.services.Sorted());
    EXPECT_EQ(s.services.SortFields(), "Name");
    EXPECT_TRUE(s.services.SortDescending());
    for (const char* x : {"b", "a", "c"}) s.Add(x);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"b", "a", "c"}));
}

TEST(Snapshot, LetsAWalkerVisitEveryShownRowOnceWhilePostsResort)
{
    // The writers renumber N in the order shown when the walk began, in a table sorted on N.
    ServiceTables s;
    // N counts up from 1 as rows are added, so s0 has 1 and s7 has 8. Row s5 is hidden by the
    // filter and must not be visited.
    for (int i = 0; i < 8; ++i) s.Add("s" + std::to_string(i), i == 5 ? 0 : 1);
    s.services.SetFilter("TypCh=1");
    Sort(s.services, "N", true);
    // Taken before the first post, because every post below re-sorts. The walk starts at s7; once
    // its N is 1, s7 ties with s0 and drops to the very end, so a walk by Next() would stop after
    // one row.
    const std::vector<RowHandle> rows = s.services.Snapshot();
    const Names before = Shown(s.services, *s.name);
    ASSERT_EQ(rows.size(), 7u);
    Names visited;
    int next = 1;
    for (RowHandle row : rows) {
        s.services.GotoRow(row);
        visited.push_back(s.Current());
        s.services.Edit();
        s.n->SetAsInteger(next++);
        s.services.Post();
    }
    EXPECT_EQ(visited, before);
    // The walk gave s7 number 1 and s0 number 7; sorted descending on N, the view is now exactly
    // reversed.
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"s0", "s1", "s2", "s3", "s4", "s6", "s7"}));
}

TEST(Sort, PostsThatMoveRowsBothWaysAmongTiesKeepTheOrderAFullSortGives)
{
    // Rows moved up, down, not at all and onto ties, among rows the filter hides: after every post
    // the order, the current row and RecNo are those of sorting the table afresh.
    ServiceTables s;
    // Few distinct values among 120 rows give many ties, and every third row starts hidden.
    for (int i = 0; i < 120; ++i) s.Add(std::string(1, static_cast<char>('a' + i % 7)), i % 3 ? 1 : 0, i % 5);
    s.services.SetFilter("TypCh=1");
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        Sort(s.services, "SatIdx;Name", descending);
        unsigned r = 7;
        for (int step = 0; step < 200; ++step) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same on each run and
            // a failing step can be repeated.
            r = r * 1103515245u + 12345u;
            // Locate does not find rows the filter hides. Rows hidden in one step stay hidden, so
            // the number of skipped steps grows.
            if (!s.services.Locate("Code", static_cast<int32_t>(r % 120))) continue;  // a hidden row
            s.services.Edit();
            s.satIdx->SetAsInteger(static_cast<int32_t>((r >> 8) % 5));
            // TypCh 0 fails the filter, so the row being posted disappears and the cursor has to
            // settle on another one. That case is compared too.
            if (step % 4 == 0) s.typCh->SetAsInteger(0);  // leaves the view
            s.services.Post();
            // The state after the post has to be saved before the next Sort, which builds the
            // order anew and serves as the yardstick.
            const Names after = Shown(s.services, *s.code);
            const std::string current = s.code->AsString();
            const int recNo = s.services.RecNo();
            Sort(s.services, "SatIdx;Name", descending);  // the same order, computed from scratch
            ASSERT_EQ(Shown(s.services, *s.code), after) << "step " << step;
            ASSERT_EQ(s.code->AsString(), current);
            ASSERT_EQ(s.services.RecNo(), recNo);
        }
    }
}

// ---------------------------------------------------------------- moving rows

struct Moves : ServiceTables {
    // Five rows A to E with codes 0 to 4, all shown at first.
    Moves()
        : ServiceTables(true)
    {
        for (const char* x : {"A", "B", "C", "D", "E"}) Add(x);
    }
    // Joins the shown names into one word, so an expected order reads as "BACDE". Hidden rows are
    // left out.
    std::string Order()
    {
        std::string out;
        for (const std::string& x : Shown(services, *name)) out += x;
        return out;
    }
};

TEST(MoveRecord, PutsTheRowBeforeTheRowNumberedToAndIgnoresNumbersOutOfRange)
{
    struct Case {
        int from, to;
        const char* order;
    };
    // With five rows, from may be 1 to 5 and to may be 1 to 6. The target number is counted before
    // the row is taken out: in 1 to 3, A goes before C, and once its old place closes up it stands
    // at 2.
    const Case cases[] = {
        {1, 3, "BACDE"},  // from < to: lands at to - 1
        {4, 2, "ADBCE"},  // from > to: lands at to
        {1, 6, "BCDEA"},  // count + 1: after the last row
        {5, 1, "EABCD"},  //
        {2, 6, "ACDEB"},  //
        {2, 3, "ABCDE"},  // before the next row: stays
        {3, 3, "ABCDE"},  // from = to
        {0, 2, "ABCDE"},  // from out of range
        {6, 2, "ABCDE"},  //
        {-1, 2, "ABCDE"},  //
        {2, 0, "ABCDE"},  // to out of range
        {2, 7, "ABCDE"},  //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // A new table for each case, so that moves do not add up.
        Moves m;
        m.services.MoveRecord(c.from, c.to);
        EXPECT_EQ(m.Order(), c.order);
    }
}

TEST(MoveRecord, HiddenRowsTakePartAndFiresNoEventsAndChangesNoField)
{
    Moves m;
    for (const char* x : {"A", "C", "E"}) {
        ASSERT_TRUE(m.services.Locate("Name", Value(std::string(x))));
        m.services.Edit();
        m.typCh->SetAsInteger(0);
        m.services.Post();
    }
    m.services.SetFilter("TypCh=1");  // B, D shown at rows 2 and 4
    // Logging starts only after the preparing edits, so the log can hold nothing but what the move
    // causes.
    m.LogEvents();
    // B goes from row 2 behind E. The numbers count the hidden A, C and E; counted among the shown
    // rows alone, 6 would be out of range.
    m.services.MoveRecord(2, 6);
    EXPECT_EQ(m.TakeLog(), Names{});
    EXPECT_EQ(m.Order(), "DB");
    m.services.SetFilter("");
    EXPECT_EQ(m.Order(), "ACDEB");
    EXPECT_EQ(Shown(m.services, *m.code), (Names{"0", "2", "3", "4", "1"}));
    // N still belongs to its row: B keeps 2 although it is now fifth. A move changes the order and
    // renumbers nothing.
    EXPECT_EQ(Shown(m.services, *m.n), (Names{"1", "3", "4", "5", "2"}));
}

TEST(MoveRecord, CursorKeepsItsPlaceInTheOrder)
{
    Moves m;
    ASSERT_TRUE(m.services.Locate("Code", 2));  // C at row 3
    m.services.MoveRecord(1, 5);                // BCDAE: row 3 holds D
    // The cursor holds on to the row number, not to the row: C has moved up to 2, so D is current
    // at 3.
    m.services.Refresh();
    EXPECT_EQ(m.Current(), "D");
    EXPECT_EQ(m.services.RecNo(), 3);
}

TEST(MoveRecord, DragPlacesTheRowAtTheDropRowWhichIsThenCurrent)
{
    // MoveRowTo: c is the row under the mouse, from the pressed row.
    struct Case {
        int from, c;
        const char* order;
    };
    const Case cases[] = {{1, 3, "BCADE"}, {5, 2, "AEBCD"}, {2, 5, "ACDEB"}, {4, 1, "DABCE"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " dropped on " + std::to_string(k.c));
        Moves m;
        // Puts the cursor on the drop row first. As it keeps its number through the move, it ends
        // on the dragged row without any search.
        m.services.First();
        while (m.services.RecNo() != k.c) m.services.Next();
        const std::string moved = std::string(1, "ABCDE"[k.from - 1]);
        // MoveRecord puts a row before the one numbered to. Dragging down therefore needs one
        // more: 1 dropped on 3 calls it with 4, and A lands at 3.
        if (k.c < k.from) m.services.MoveRecord(k.from, k.c);
        else m.services.MoveRecord(k.from, k.c + 1);
        m.services.Refresh();
        EXPECT_EQ(m.Order(), k.order);
        EXPECT_EQ(m.Current(), moved);
        EXPECT_EQ(m.services.RecNo(), k.c);
    }
}

TEST(MoveCurRecord, PositionEditorMovesTheCurrentRowToRowN)
{
    // Algorithm of the position editors: n < r ? MoveCurRecord(n) : MoveCurRecord(n + 1), then
    // Refresh and Locate the moved row again.
    struct Case {
        int n;
        const char* order;
        int recNo;
    };
    // B starts at row 2. For n = 3 the call gets 4 and B lands at 3; for n = 2 it gets 3, which is
    // its own place. 0, 6 and -4 become 0, 7 and -4, all out of range, so nothing moves.
    const Case cases[] = {{1, "BACDE", 1}, {2, "ABCDE", 2}, {3, "ACBDE", 3}, {5, "ACDEB", 5},
                          {0, "ABCDE", 2}, {6, "ABCDE", 2}, {-4, "ABCDE", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Moves m;
        ASSERT_TRUE(m.services.Locate("Code", 1));  // B, r = 2
        const int32_t code = m.code->AsInteger();
        const int r = m.services.RecNo();
        m.services.MoveCurRecord(c.n < r ? c.n : c.n + 1);
        m.services.Refresh();
        // The row has to be looked up again by its code, since after the move the cursor may stand
        // on another row.
        ASSERT_TRUE(m.services.Locate("Code", code));
        EXPECT_EQ(m.Order(), c.order);
        EXPECT_EQ(m.services.RecNo(), c.recNo);
    }
}

TEST(MoveCurRecord, TypingOneTwoThreeMovesOncePerKeystroke)
{
    ServiceTables s;
    for (int i = 0; i < 200; ++i) s.Add(std::to_string(i));
    ASSERT_TRUE(s.services.Locate("Code", 150));
    // The row starts at 151. Typing 1 moves it to 1, then 12 calls with 13 and 123 calls with 124,
    // because by then the row stands above its goal.
    for (int n : {1, 12, 123}) {
        const int r = s.services.RecNo();
        s.services.MoveCurRecord(n < r ? n : n + 1);
        s.services.Refresh();
        ASSERT_TRUE(s.services.Locate("Code", 150));
        EXPECT_EQ(s.services.RecNo(), n);
    }
    // The others keep their relative order: the same as one move to row 123.
    const Names order = Shown(s.services, *s.name);
    Names expected;
    for (int i = 0; i < 200; ++i)
        if (i != 150) expected.push_back(std::to_string(i));
    // Index 122 is row 123, counted from 1.
    expected.insert(expected.begin() + 122, "150");
    EXPECT_EQ(order, expected);
}

TEST(MoveRecord, DoesNothingWhileSortedAndTheRowOrderReturnsWithEarlierMoves)
{
    Moves m;
    m.services.MoveRecord(5, 1);  // EABCD
    Sort(m.services, "Name", true);
    // Ignored, like the call after it: applied to the row order, this move would take E to the end
    // and the last check would find "ABCDE".
    m.services.MoveRecord(1, 6);
    m.services.MoveCurRecord(1);
    EXPECT_EQ(m.Order(), "EDCBA");
    Sort(m.services, "");
    EXPECT_EQ(m.Order(), "EABCD");
}

TEST(MoveRecord, CountsEveryCommittedRowButNotAPendingOne)
{
    Moves m;
    m.services.SetFilter("TypCh=0");  // hides everything
    // Works with no row in view, since from and to count the rows in the table and not those
    // shown.
    m.services.MoveRecord(1, 6);
    m.services.SetFilter("");
    EXPECT_EQ(m.Order(), "BCDEA");
    m.services.Append();  // not written: dropped by the move's settlement
    // Only five rows are committed, so 6 is out of range and nothing moves. If the pending row
    // counted, an empty row would now stand first.
    m.services.MoveRecord(6, 1);
    EXPECT_EQ(m.Order(), "BCDEA");
}

}  // namespace
