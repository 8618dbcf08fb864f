// The table engine: open and close, the Code counter, pending rows and their settlement, the
// unique index, counting and numbering, navigation, bookmarks, Locate, lookup and calculated
// fields, row readers, events, field types and re-entrant deletes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/mem_table.h"
#include "platform/table_error.h"
#include "platform/value.h"
#include "mem_table_fixture.h"

namespace {

// A bare table: Code (AutoInc), Name (String 8), optionally with the unique index on Code.
struct Bare {
    // code and name hold the addresses that AddField returned, and code is still used after the
    // second AddField. Both rely on a field staying where it is.
    MemTable t;
    Field* code;
    Field* name;
    explicit Bare(bool uniqueIndex, std::string tableName = "T") : t(std::move(tableName))
    {
        code = &t.AddField({.name = "Code", .type = FieldType::AutoInc});
        name = &t.AddField({.name = "Name", .type = FieldType::String, .size = 8});
        if (uniqueIndex) t.AddUniqueIndex("TIndex");
        t.Open();
    }
    // Returns the Code that Append drew, read before Post. A text longer than 8 bytes is cut by
    // the Name field.
    int32_t AppendNamed(const std::string& text)
    {
        t.Append();
        const int32_t drawn = code->AsInteger();
        name->SetAsString(text);
        t.Post();
        return drawn;
    }
    // Shows the next Code without using it up: the cancelled row gives its number back, so
    // repeated calls return the same value. Append settles a row that is still pending, so a call
    // in the middle of an insert would end that insert.
    int32_t NextDrawn()
    {
        t.Append();
        const int32_t drawn = code->AsInteger();
        t.Cancel();
        return drawn;
    }
};

// ---------------------------------------------------------------- the Code counter

TEST(CodeCounter, FirstRowAfterOpenGetsZeroAndDeletingNeverRestartsIt)
{
    Bare b(true);
    EXPECT_EQ(b.NextDrawn(), 0);
    // The probe above drew 0 and cancelled it, so the first row still gets 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.AppendNamed("r"), i);
    // Delete moves on to a neighbouring row by itself, so the loop needs no Next and ends with the
    // table empty.
    b.t.First();
    while (!b.t.IsEmpty()) b.t.Delete();
    EXPECT_EQ(b.t.RecordCount(), 0);
    // The highest Code committed was 4. Emptying the table does not lower the counter, so 5 comes
    // next.
    EXPECT_EQ(b.NextDrawn(), 5);
}

TEST(CodeCounter, CloseAndOpenRestartAtZero)
{
    Bare b(true);
    b.AppendNamed("a");
    b.AppendNamed("b");
    b.t.Close();
    b.t.Open();
    // Codes 0 and 1 were used before the close. The rows are gone with it, and numbering starts
    // over.
    EXPECT_EQ(b.AppendNamed("c"), 0);
}

TEST(CodeCounter, OpeningAnOpenTableChangesNothing)
{
    Bare b(true);
    b.AppendNamed("a");
    // If this call reopened the table, the row would be lost and the next Code would be 0 instead
    // of 1.
    b.t.Open();
    EXPECT_EQ(b.t.RecordCount(), 1);
    EXPECT_EQ(b.NextDrawn(), 1);
}

TEST(CodeCounter, PendingRowsThatAreNotCommittedDoNotConsumeACode)
{
    // Three ways out of a pending insert are tried in turn: Cancel, another Append with nothing
    // written, and Delete after a write. Each leaves the counter at 0, so 1 is drawn again and
    // again.
    Bare b(true);
    b.AppendNamed("a");  // 0
    b.t.Append();        // draws 1, cancelled
    EXPECT_EQ(b.code->AsInteger(), 1);
    b.t.Cancel();
    b.t.Append();  // draws 1 again, never written: dropped by the next Append
    EXPECT_EQ(b.code->AsInteger(), 1);
    b.t.Append();
    EXPECT_EQ(b.code->AsInteger(), 1);
    b.name->SetAsString("b");
    b.t.Delete();  // deleting a pending insert drops it
    EXPECT_EQ(b.NextDrawn(), 1);
    EXPECT_EQ(b.t.RecordCount(), 1);
}

TEST(CodeCounter, ExplicitCodesRaiseTheCounterAndLowerOnesKeepTheirValue)
{
    Bare b(true);
    b.t.Append();
    // Overwrites the drawn 0. Once 7 is committed the counter goes on from there and gives 8.
    b.code->SetAsInteger(7);
    b.t.Post();
    EXPECT_EQ(b.NextDrawn(), 8);
    b.t.Append();
    b.code->SetAsInteger(3);  // free and below the highest
    b.t.Post();
    EXPECT_EQ(b.code->AsInteger(), 3);
    // Committing 3 stores 3 but does not pull the counter down from 7.
    EXPECT_EQ(b.NextDrawn(), 8);
}

TEST(CodeCounter, IsTheHighestCodeCommittedSinceOpenNotTheLastDrawn)
{
    Bare b(true);
    b.AppendNamed("a");  // 0
    b.AppendNamed("b");  // 1
    ASSERT_TRUE(b.t.Locate("Code", 1));
    b.t.Edit();
    // An edit raises the counter just as an insert does: the row that drew 1 now holds 10, so 11
    // is next.
    b.code->SetAsInteger(10);
    b.t.Post();
    EXPECT_EQ(b.NextDrawn(), 11);
    ASSERT_TRUE(b.t.Locate("Code", 10));
    b.t.Edit();
    b.code->SetAsInteger(4);  // the counter keeps 10: it was committed
    b.t.Post();
    // No row holds 10 any more, yet the counter remembers it.
    EXPECT_EQ(b.NextDrawn(), 11);
}

TEST(CodeCounter, ReaderThatOverwritesCodeSeesTheDrawnValueFirst)
{
    // Transponder records 0 and 2 filled, record 1 empty: the second row draws 1 (N = 2) and is
    // then given Code 2; the next row continues after 2.
    Bare b(true);
    std::vector<int32_t> drawn;
    // The handler runs after the Code is drawn and before Append returns, so it sees the counter's
    // own number: 0 for the first row, 1 for the second, which is then stored as 2.
    b.t.AfterInsert = [&](MemTable&) { drawn.push_back(b.code->AsInteger()); };
    for (int32_t record : {0, 2}) {
        b.t.Append();
        b.code->SetAsInteger(record);
        b.t.Post();
    }
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1}));
    // NextDrawn appends as well and so runs the handler again; this has to stay after the check of
    // drawn.
    EXPECT_EQ(b.NextDrawn(), 3);
}

TEST(CodeCounter, TableWithoutUniqueIndexCountsTheSameWay)
{
    Bare b(false);
    b.t.Append();
    b.code->SetAsInteger(7);
    b.t.Post();
    b.t.Append();
    // The counter draws 8 here, but the row is given 7 a second time. The highest committed Code
    // stays 7 and the next draw is 8 again.
    b.code->SetAsInteger(7);  // no index: duplicates are allowed
    EXPECT_NO_THROW(b.t.Post());
    EXPECT_EQ(b.t.RecordCount(), 2);
    EXPECT_EQ(b.NextDrawn(), 8);
}

// ---------------------------------------------------------------- closed tables

TEST(ClosedTable, EveryOperationButFilterTextControlsAndFieldReadsFails)
{
    ServiceTables s;
    s.Add("a");
    s.services.Close();
    // Each entry is a call that needs an open table. None of them opens it, so the entries do not
    // depend on their order. The loop uses EXPECT_THROW, so one entry that does not throw does not
    // hide the others.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"Append", [&] { s.services.Append(); }},
        {"Insert", [&] { s.services.Insert(); }},
        {"Edit", [&] { s.services.Edit(); }},
        {"Post", [&] { s.services.Post(); }},
        {"Cancel", [&] { s.services.Cancel(); }},
        {"Delete", [&] { s.services.Delete(); }},
        {"First", [&] { s.services.First(); }},
        {"Next", [&] { s.services.Next(); }},
        {"Prior", [&] { s.services.Prior(); }},
        {"Last", [&] { s.services.Last(); }},
        {"RecNo", [&] { (void)s.services.RecNo(); }},
        {"RecordCount", [&] { (void)s.services.RecordCount(); }},
        {"Locate", [&] { s.services.Locate("Code", 0); }},
        {"Refresh", [&] { s.services.Refresh(); }},
        {"SortDefault", [&] { s.services.SortDefault(); }},
        {"MoveRecord", [&] { s.services.MoveRecord(1, 2); }},
        {"Snapshot", [&] { s.services.Snapshot(); }},
        {"DeleteRows", [&] { s.services.DeleteRows([](RowHandle) { return true; }); }},
        {"GotoBookmark", [&] { s.services.GotoBookmark({}); }},
        {"field write", [&] { s.name->SetAsString("x"); }},
    };
    for (const auto& [what, op] : ops) {
        SCOPED_TRACE(what);
        EXPECT_THROW(op(), TableError);
    }

    EXPECT_FALSE(s.services.Active());
    EXPECT_EQ(s.services.State(), TableState::Inactive);
    // Reading a field is allowed on a closed table. It behaves as if there were no current row:
    // null, 0, false or empty text, and the same for the lookup and calculated fields.
    EXPECT_TRUE(s.code->IsNull());
    EXPECT_EQ(s.code->AsInteger(), 0);
    EXPECT_EQ(s.name->AsString(), "");
    EXPECT_EQ(s.typCh->AsString(), "");
    EXPECT_FALSE(s.typCh->AsBoolean());
    EXPECT_EQ(s.label->AsString(), "");
    EXPECT_EQ(s.kindName->AsString(), "");
    EXPECT_EQ(s.services.ViewCount(), 0);

    s.services.DisableControls();
    EXPECT_TRUE(s.services.ControlsDisabled());
    s.services.EnableControls();
    EXPECT_FALSE(s.services.ControlsDisabled());

    s.services.SetFilter("SatIdx=4");  // only stored
    EXPECT_EQ(s.services.Filter(), "SatIdx=4");
}

TEST(ClosedTable, FilterStoredWhileClosedTakesEffectOnceOpen)
{
    ServiceTables s;
    s.services.Close();
    s.services.SetFilter("TypCh=0");
    s.services.Open();
    EXPECT_EQ(s.services.Filter(), "TypCh=0");
    EXPECT_TRUE(s.services.Filtered());
    s.Add("tv", 1);
    s.Add("radio", 0);
    // Both rows are in the table, but tv has TypCh 1 and the stored filter hides it. RecordCount
    // speaks of the shown rows.
    EXPECT_EQ(s.services.RecordCount(), 1);
    EXPECT_EQ(Shown(s.services, *s.name), Names{"radio"});
}

TEST(ClosedTable, CloseDiscardsAPendingRowWithoutCommittingIt)
{
    // Close is the exception to the settlement rule: the row has been written to, and still it is
    // dropped instead of committed.
    for (bool inserting : {true, false}) {
        SCOPED_TRACE(inserting ? "pending insert" : "pending edit");
        ServiceTables s;
        s.Add("a");
        s.LogEvents();
        if (inserting) {
            s.services.Append();
        } else {
            s.services.First();
            s.services.Edit();
        }
        s.name->SetAsString("changed");
        // Throws away the events of Append or Edit, so the log checked below holds just what Close
        // raised.
        s.TakeLog();
        s.services.Close();
        EXPECT_EQ(s.TakeLog(), Names{});  // no BeforePost
        s.services.Open();
        // Row a is gone in both cases, since closing empties the table.
        EXPECT_EQ(s.services.RecordCount(), 0);
        EXPECT_EQ(s.services.State(), TableState::Browse);
    }
}

TEST(ClosedTable, TableNeverOpenedIsClosed)
{
    // A table of its own, with a field but without an Open. Fields can be added, found by name and
    // read before the first Open.
    MemTable t("TrTable");
    t.AddField({.name = "Code", .type = FieldType::AutoInc});
    EXPECT_THROW(t.Append(), TableError);
    EXPECT_THROW(t.First(), TableError);
    EXPECT_NO_THROW(t.SetFilter(""));
    EXPECT_EQ(t.FieldByName("Code").AsInteger(), 0);
}

// ---------------------------------------------------------------- append, insert, edit, post, cancel

TEST(Append, RunsAfterInsertThenAfterScrollAndTheRowIsNotCountedUntilPosted)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.LogEvents();
    int countInAfterInsert = -1;
    int32_t codeInAfterInsert = -1;
    // Takes the place of the handler that LogEvents installed, so it has to log the event itself.
    s.services.AfterInsert = [&](MemTable&) {
        s.log.push_back("AfterInsert");
        countInAfterInsert = s.services.RecordCount();
        codeInAfterInsert = s.code->AsInteger();
    };
    s.services.Append();
    // The number in the log is RecNo at that moment: the pending row stands third, after a and b,
    // although RecordCount still says 2.
    EXPECT_EQ(s.TakeLog(), (Names{"AfterInsert", "AfterScroll 3"}));
    EXPECT_EQ(countInAfterInsert, 2);
    EXPECT_EQ(codeInAfterInsert, 2);
    EXPECT_EQ(s.services.State(), TableState::Insert);
    EXPECT_EQ(s.services.RecordCount(), 2);
    EXPECT_FALSE(s.services.IsEmpty());
    // The pending row is current, so the table is neither empty nor at its end, even with nothing
    // behind it.
    EXPECT_FALSE(s.services.Eof());
    s.name->SetAsString("c");
    s.services.Post();
    EXPECT_EQ(s.TakeLog(), Names{"BeforePost"});  // Post moves nothing
    EXPECT_EQ(s.services.RecordCount(), 3);
    EXPECT_EQ(s.services.RecNo(), 3);
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "b", "c"}));
}

TEST(Append, PendingRowCountsNeitherInAFilteredViewNorOutsideIt)
{
    ServiceTables s;
    s.Add("a", 1, 4);
    s.Add("b", 1, 5);
    s.services.SetFilter("SatIdx=4");
    s.services.Append();
    // The pending row now matches the filter, and still the count stays at 1, for row a. Posting
    // makes it 2.
    s.satIdx->SetAsInteger(4);
    EXPECT_EQ(s.services.RecordCount(), 1);
    s.services.Post();
    EXPECT_EQ(s.services.RecordCount(), 2);
}

TEST(Insert, PutsTheRowBeforeTheCurrentRowOrLastOnAnEmptyView)
{
    ServiceTables s;
    for (const char* x : {"a", "b", "c"}) s.Add(x);
    // Code 1 is b, at place 2. The new row takes place 2, and b and c move down by one.
    ASSERT_TRUE(s.services.Locate("Code", 1));
    s.services.Insert();
    EXPECT_EQ(s.services.RecNo(), 2);
    s.name->SetAsString("new");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "new", "b", "c"}));  // pending shown at its place
    s.services.Post();
    EXPECT_EQ(s.Current(), "new");
    EXPECT_EQ(s.services.RecNo(), 2);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "new", "b", "c"}));

    s.services.SetFilter("SatIdx=9");  // empty view
    s.services.Insert();
    s.name->SetAsString("last");
    // 7 does not match the filter, so the row stays hidden after Post. Where it was put shows once
    // the filter is cleared.
    s.satIdx->SetAsInteger(7);
    s.services.Post();
    s.services.SetFilter("");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "new", "b", "c", "last"}));
}

TEST(Insert, RunsAfterInsertLikeAppend)
{
    ServiceTables s;
    s.Add("a");
    s.LogEvents();
    s.services.Insert();
    // The new row takes place 1, ahead of a, but still draws the next Code, 1: place and Code have
    // nothing to do with each other.
    EXPECT_EQ(s.TakeLog(), (Names{"AfterInsert", "AfterScroll 1"}));
    EXPECT_EQ(s.code->AsInteger(), 1);
}

TEST(Edit, OnAnEmptyViewStartsANewRowWithTheInsertRule)
{
    ServiceTables s;
    s.LogEvents();
    // Installed after LogEvents, in place of its handler, so the event is logged here. The name it
    // sets shows that an insert begun through Edit runs the same rule as Append.
    s.services.AfterInsert = [&](MemTable&) {
        s.log.push_back("AfterInsert");
        s.name->SetAsString("New_Sat");
    };
    s.services.Edit();
    // There is no row to edit, so the table goes into Insert, not Edit. A caller that checks for
    // Edit after this call would miss that.
    EXPECT_EQ(s.services.State(), TableState::Insert);
    EXPECT_EQ(s.TakeLog(), (Names{"AfterInsert", "AfterScroll 1"}));
    EXPECT_EQ(s.services.RecordCount(), 0);
    s.services.Post();
    EXPECT_EQ(s.services.RecordCount(), 1);
    EXPECT_EQ(s.Current(), "New_Sat");

    // A filter that hides every row is an empty view too.
    s.services.SetFilter("SatIdx=3");
    s.services.Edit();
    EXPECT_EQ(s.services.State(), TableState::Insert);
    s.services.Cancel();
}

TEST(Edit, MakesTheCurrentRowWritableAndCancelRestoresIt)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.services.First();
    // Browse state refuses writes; the row has to be opened with Edit first. The refusal leaves a
    // unchanged, as the check after Cancel shows.
    EXPECT_THROW(s.name->SetAsString("x"), TableError);  // browse state
    s.services.Edit();
    EXPECT_EQ(s.services.State(), TableState::Edit);
    s.name->SetAsString("x");
    EXPECT_EQ(s.Current(), "x");
    EXPECT_TRUE(s.services.Modified());
    s.services.Cancel();
    EXPECT_EQ(s.Current(), "a");
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_EQ(s.services.RecNo(), 1);
}

TEST(Cancel, OfAPendingInsertRemovesItAndKeepsTheCursor)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.services.First();
    s.services.Append();
    s.name->SetAsString("x");
    s.services.Cancel();
    EXPECT_EQ(s.services.RecordCount(), 2);
    // Cancel goes back to the row that was current before Append, which is a, and not to the last
    // row.
    EXPECT_EQ(s.Current(), "a");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "b"}));
}

TEST(Post, ThrowingBeforePostKeepsTheRowPending)
{
    ServiceTables s;
    // Captured by reference, so one handler can fail the first Post and pass the second.
    bool fail = true;
    s.services.BeforePost = [&](MemTable&) {
        if (fail) throw std::runtime_error("rule failed");
    };
    s.services.Append();
    s.name->SetAsString("a");
    // The handler's own exception comes out of Post, not a TableError.
    EXPECT_THROW(s.services.Post(), std::runtime_error);
    EXPECT_EQ(s.services.State(), TableState::Insert);
    EXPECT_EQ(s.services.RecordCount(), 0);
    fail = false;
    // Nothing is written again before this call: the row with its name was kept pending and is
    // committed as it stood.
    s.services.Post();
    EXPECT_EQ(s.services.RecordCount(), 1);
}

// Every operation that settles: a written pending row is committed with its events, an
// unwritten one dropped; the same for an edited row.
TEST(Settlement, WrittenPendingRowsAreCommittedAndUnwrittenOnesDropped)
{
    const std::pair<const char*, std::function<void(ServiceTables&)>> settlers[] = {
        {"Append", [](ServiceTables& s) { s.services.Append(); }},
        {"First", [](ServiceTables& s) { s.services.First(); }},
        {"Next", [](ServiceTables& s) { s.services.Next(); }},
        {"Prior", [](ServiceTables& s) { s.services.Prior(); }},
        {"Last", [](ServiceTables& s) { s.services.Last(); }},
        {"Locate", [](ServiceTables& s) { s.services.Locate("Code", 0); }},
        {"SetFilter", [](ServiceTables& s) { s.services.SetFilter(""); }},
        {"SortDefault", [](ServiceTables& s) { s.services.SortDefault(); }},
        {"MoveRecord", [](ServiceTables& s) { s.services.MoveRecord(1, 2); }},
        {"Refresh", [](ServiceTables& s) { s.services.Refresh(); }},
        {"Snapshot", [](ServiceTables& s) { s.services.Snapshot(); }},
    };
    for (const auto& [what, settle] : settlers) {
        for (bool written : {true, false}) {
            SCOPED_TRACE(std::string(what) + (written ? ", written" : ", not written"));
            ServiceTables s;
            s.Add("a");
            s.Add("b");
            int posts = 0;
            // Set after the two rows were added, so it counts just the commit of the pending row.
            s.services.BeforePost = [&](MemTable&) { ++posts; };
            s.services.Append();
            if (written) s.name->SetAsString("new");
            settle(s);
            // Append settles the old pending row but leaves a new one behind. That one has to go
            // before the state and the count can be compared with the other operations.
            if (std::string(what) == "Append") s.services.Cancel();
            EXPECT_EQ(posts, written ? 1 : 0);
            // Two rows to begin with: a written row makes three, an unwritten one leaves two.
            EXPECT_EQ(s.services.RecordCount(), written ? 3 : 2);
            EXPECT_EQ(s.services.State(), TableState::Browse);
        }
    }
}

TEST(Settlement, WritesOfTheAfterInsertRuleCountAsWritten)
{
    ServiceTables s;
    // The rule writes N in each new row, so the row counts as written from the start and is not
    // dropped by the next Append.
    s.services.AfterInsert = [&](MemTable&) { s.n->SetAsInteger(s.code->AsInteger() + 1); };
    // Lookup rows are never posted explicitly: appending the next commits the previous one.
    s.services.Append();
    s.services.Append();
    s.services.Append();
    // Commits the third row; the two Appends before it committed the first and the second. Codes
    // 0, 1 and 2 give N 1, 2 and 3.
    s.services.First();
    EXPECT_EQ(s.services.RecordCount(), 3);
    EXPECT_EQ(Shown(s.services, *s.n), (Names{"1", "2", "3"}));
}

TEST(Settlement, EditedRowIsCommittedWhenWrittenAndLeftAsItWasOtherwise)
{
    for (bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "not written");
        ServiceTables s;
        s.Add("a");
        s.Add("b");
        s.LogEvents();
        s.services.First();
        s.services.Edit();
        if (written) s.name->SetAsString("x");
        s.TakeLog();
        s.services.Next();
        // The commit comes before the move, so BeforePost still finds the edited row current.
        EXPECT_EQ(s.TakeLog(), written ? (Names{"BeforePost", "AfterScroll 2"}) : (Names{"AfterScroll 2"}));
        EXPECT_EQ(Shown(s.services, *s.name), (Names{written ? "x" : "a", "b"}));
    }
}

// ---------------------------------------------------------------- delete

TEST(Delete, RemovesTheRowAndStandsOnTheNextShownOrElseThePreviousOne)
{
    // Places are a 1, r1 2, b 3, r2 4 and c 5; the filter below shows a, b and c.
    ServiceTables s;
    s.Add("a", 1);
    s.Add("r1", 0);
    s.Add("b", 1);
    s.Add("r2", 0);
    s.Add("c", 1);
    s.services.SetFilter("TypCh=1");
    s.LogEvents();
    ASSERT_TRUE(s.services.Locate("Code", 2));  // b
    s.TakeLog();
    s.services.Delete();
    // Without b, c moves from place 5 to 4. The hidden r2 is passed over but still counted.
    EXPECT_EQ(s.TakeLog(), (Names{"BeforeDelete b", "AfterScroll 4"}));
    EXPECT_EQ(s.Current(), "c");
    s.services.Delete();  // the last shown row: the previous one becomes current
    EXPECT_EQ(s.TakeLog(), (Names{"BeforeDelete c", "AfterScroll 1"}));
    EXPECT_EQ(s.Current(), "a");
    // Stepping back to a after deleting the last shown row does not count as reaching the end, so
    // a loop that deletes until Eof goes on with a.
    EXPECT_FALSE(s.services.Eof());
    s.services.Delete();
    // With no row left the scroll event still runs, and RecNo is -1.
    EXPECT_EQ(s.TakeLog(), (Names{"BeforeDelete a", "AfterScroll -1"}));
    EXPECT_TRUE(s.services.Eof());
    EXPECT_TRUE(s.services.Bof());
    EXPECT_TRUE(s.services.IsEmpty());
    EXPECT_EQ(s.services.RecNo(), -1);
    s.services.SetFilter("");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"r1", "r2"}));
}

TEST(Delete, OnAnEmptyViewFailsWithTheFrameworkText)
{
    ServiceTables s;
    s.LogEvents();
    try {
        s.services.Delete();
        FAIL() << "no error";
    } catch (const TableError& e) {
        // The exact text is part of the contract, not just the exception type.
        EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
    }
    // The table holds a row, but the filter hides it. Delete goes by the view, so it must fail and
    // leave the hidden row alone.
    s.Add("a", 1);
    s.services.SetFilter("TypCh=0");
    s.TakeLog();
    EXPECT_THROW(s.services.Delete(), TableError);
    EXPECT_EQ(s.TakeLog(), Names{});  // no BeforeDelete
    s.services.SetFilter("");
    EXPECT_EQ(s.services.RecordCount(), 1);
}

TEST(Delete, OfAPendingInsertDropsItWithoutBeforeDelete)
{
    ServiceTables s;
    s.Add("a");
    s.LogEvents();
    s.services.Append();
    // The row has been written to and would be committed by a move, but Delete throws it away.
    // BeforeDelete does not run, since no stored row is lost.
    s.name->SetAsString("typed");
    s.TakeLog();
    s.services.Delete();
    EXPECT_EQ(s.TakeLog(), Names{});
    EXPECT_EQ(s.services.RecordCount(), 1);
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_EQ(Shown(s.services, *s.name), Names{"a"});
}

TEST(Delete, WalkFromFirstUntilEofDeletesExactlyTheView)
{
    ServiceTables s;
    // i % 3 is SatIdx, so the filter below shows s1 and s4.
    for (int i = 0; i < 6; ++i) s.Add("s" + std::to_string(i), i % 2, i % 3);
    s.services.SetFilter("SatIdx=1");
    // Delete already stands on the next shown row, so the loop must not call Next as well: that
    // would skip a row after each deletion.
    s.services.First();
    while (!s.services.Eof()) s.services.Delete();
    EXPECT_EQ(s.services.RecordCount(), 0);
    s.services.SetFilter("");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"s0", "s2", "s3", "s5"}));
}

TEST(Delete, ThrowingBeforeDeleteDeletesNothing)
{
    ServiceTables s;
    s.Add("a");
    // The handler runs before anything is taken out, so an exception from it works as a veto: the
    // row and the cursor stay.
    s.services.BeforeDelete = [](MemTable&) { throw std::runtime_error("no"); };
    EXPECT_THROW(s.services.Delete(), std::runtime_error);
    EXPECT_EQ(s.services.RecordCount(), 1);
    EXPECT_EQ(s.Current(), "a");
}

TEST(Delete, OfARowWithAPendingEditDropsTheEditAndDeletesThatRow)
{
    // The edit takes the row out of the view if it is posted: posting it first would delete the
    // next shown row, or fail on the only one.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> rows;  // name, TypCh
        const char* edited;
        Names left;        // TypCh=1 rows afterwards, the whole table
        const char* then;  // the row current afterwards ("" for none)
    };
    const Case cases[] = {
        {"a row with a next one", {{"a", 1}, {"b", 1}, {"c", 1}}, "a", {"b", "c"}, "b"},
        {"the last shown row", {{"a", 1}, {"r", 0}, {"b", 1}}, "b", {"a", "r"}, "a"},
        {"the only shown row", {{"r", 0}, {"a", 1}}, "a", {"r"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceTables s;
        for (const auto& [n, kind] : c.rows) s.Add(n, kind);
        s.services.SetFilter("TypCh=1");
        s.LogEvents();
        // Stays on the current row. The loop that follows only moves forward, so it counts on
        // SetFilter having put the cursor on the first shown row.
        ASSERT_TRUE(s.services.Locate("Code", s.code->AsInteger()));
        while (s.Current() != c.edited) s.services.Next();
        s.services.Edit();
        s.typCh->SetAsInteger(0);
        s.TakeLog();
        s.services.Delete();
        const Names log = s.TakeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), std::string("BeforeDelete ") + c.edited) << "the row as it was";
        EXPECT_EQ(std::count(log.begin(), log.end(), "BeforePost"), 0) << "the edit is not posted";
        EXPECT_EQ(s.services.State(), TableState::Browse);
        EXPECT_EQ(s.Current(), c.then);
        s.services.SetFilter("");
        EXPECT_EQ(Shown(s.services, *s.name), c.left);
        EXPECT_EQ(Shown(s.services, *s.typCh).size(), c.left.size());
    }
}

TEST(Delete, RemovesTheRowThatBeforeDeletePostedOutOfTheView)
{
    ServiceTables s;
    for (const char* n : {"a", "b", "c"}) s.Add(n, 1);
    s.services.SetFilter("TypCh=1");
    // The handler itself takes a out of the view, after which the cursor stands on b. Delete has
    // to remember the row it was called for: going by the cursor afterwards, it would remove b and
    // leave a.
    s.services.BeforeDelete = [&](MemTable&) {
        s.services.Edit();
        s.typCh->SetAsInteger(0);
        s.services.Post();  // the row leaves the view, the cursor goes on to the next
    };
    s.services.First();
    s.services.Delete();
    EXPECT_EQ(s.Current(), "b");
    s.services.SetFilter("");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"b", "c"}));
}

// ---------------------------------------------------------------- DeleteRows

TEST(DeleteRows, RemovesShownAndHiddenRowsInOnePassWithoutBeforeDelete)
{
    ServiceTables s;
    // TypCh is i % 2 and SatIdx is i % 3. The filter below therefore shows s1, s3, s5 and s7.
    for (int i = 0; i < 8; ++i) s.Add("s" + std::to_string(i), i % 2, i % 3);
    s.services.SetFilter("TypCh=1");
    s.LogEvents();
    ASSERT_TRUE(s.services.Locate("Code", 3));
    s.TakeLog();
    // s0, s3 and s6 have SatIdx 0; s3 (current, shown) and s0, s6 (hidden) go.
    std::vector<std::string> seen;
    const size_t removed = s.services.DeleteRows([&](RowHandle r) {
        // The predicate gets a bare handle. While the reader lives, the fields read that row,
        // hidden ones included; the cursor does not move, so no scroll is logged for the visits.
        const MemTable::RowReader reader(s.services, r);
        seen.push_back(s.name->AsString());
        return s.satIdx->AsInteger() == 0;
    });
    EXPECT_EQ(removed, 3u);
    EXPECT_EQ(seen, (Names{"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"})) << "every row, in row order";
    EXPECT_EQ(s.TakeLog(), (Names{"AfterScroll 4"})) << "no BeforeDelete; the next shown row, s5, now 4th";
    EXPECT_EQ(s.Current(), "s5");
    // Of the four shown rows, s3 went. s0 and s6 were not shown and do not change this count.
    EXPECT_EQ(s.services.RecordCount(), 3);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"s1", "s5", "s7"}));
    EXPECT_FALSE(s.services.Locate("Code", 0)) << "the unique index forgets them";
    EXPECT_FALSE(s.services.Locate("Code", 3));
    ASSERT_TRUE(s.services.Locate("Code", 7));
    // s7 was eighth. With s0, s3 and s6 gone from in front of it, it is fifth, and a search by
    // Code has to lead to that new place.
    EXPECT_EQ(s.services.RecNo(), 5);
    s.services.SetFilter("");
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"s1", "s2", "s4", "s5", "s7"}));
    s.services.Append();
    EXPECT_EQ(s.code->AsInteger(), 8) << "the Code counter goes on";
    s.services.Cancel();
}

TEST(DeleteRows, PlacesTheCursorAsDeleteDoes)
{
    struct Case {
        const char* what;
        int current;                // Code of the current row
        std::vector<int> doomed;    // Codes
        const char* then;           // current row afterwards, "" for none
    };
    // Rows s0..s5; the view shows s0, s2, s4 (TypCh=1).
    const Case cases[] = {
        {"the current row survives", 2, {0, 4, 5}, "s2"},
        {"the next shown row", 0, {0, 1}, "s2"},
        {"the previous shown row when none follows", 4, {3, 4, 5}, "s2"},
        {"no shown row left", 2, {0, 2, 4}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceTables s;
        for (int i = 0; i < 6; ++i) s.Add("s" + std::to_string(i), 1 - i % 2);
        s.services.SetFilter("TypCh=1");
        ASSERT_TRUE(s.services.Locate("Code", c.current));
        s.services.DeleteRows([&](RowHandle r) {
            const MemTable::RowReader reader(s.services, r);
            // Works on Codes, which equal i here, so a case can doom hidden rows (s1, s3, s5) as
            // easily as shown ones.
            return std::count(c.doomed.begin(), c.doomed.end(), s.code->AsInteger()) > 0;
        });
        EXPECT_EQ(s.Current(), c.then);
        // Comparing the first character with 0 asks whether then is empty. When the cursor falls
        // back to an earlier row, Eof has to be false, as after Delete.
        EXPECT_EQ(s.services.Eof(), *c.then == 0);
        EXPECT_EQ(s.services.IsEmpty(), *c.then == 0);
    }
}

TEST(DeleteRows, SettlesAPendingRowFirstAndKeepsASortedTableSorted)
{
    ServiceTables s;
    // Codes 0 to 3 in the order d, b, e, a. Sorting changes what is shown but not this underlying
    // row order, which comes back at the end of the test.
    for (const char* n : {"d", "b", "e", "a"}) s.Add(n);
    s.services.SetSortFields("Name");
    s.services.SortDefault();
    s.services.Append();
    s.name->SetAsString("c");  // pending, committed by the deletion
    s.services.DeleteRows([&](RowHandle r) {
        // The pending row is settled before the first call of the predicate, so c is judged like
        // any other row and survives.
        const MemTable::RowReader reader(s.services, r);
        return s.name->AsString() == "b" || s.name->AsString() == "e";
    });
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "c", "d"}));
    EXPECT_EQ(s.Current(), "c") << "the committed row stays current";
    // The sorted view is a, c, d, so c stands second, though it was added last.
    EXPECT_EQ(s.services.RecNo(), 2);
    // Empty sort fields followed by SortDefault give the row order back: d, b, e, a, c without b
    // and e.
    s.services.SetSortFields("");
    s.services.SortDefault();
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"d", "a", "c"})) << "the row order without the two";
}

TEST(DeleteRows, RemovingNothingChangesNothing)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.services.First();
    s.LogEvents();
    EXPECT_EQ(s.services.DeleteRows([](RowHandle) { return false; }), 0u);
    // No AfterScroll either: a call that removes nothing does not place the cursor anew.
    EXPECT_EQ(s.TakeLog(), Names{});
    EXPECT_EQ(s.Current(), "a");
}

// ---------------------------------------------------------------- unique index

TEST(UniqueIndex, DuplicateCodeIsRefusedAfterBeforePostAndTheRowStaysPending)
{
    ServiceTables s;
    s.Add("a");  // Code 0
    s.Add("b");  // Code 1
    int beforePosts = 0;
    s.services.BeforePost = [&](MemTable&) { ++beforePosts; };
    s.services.Append();
    s.name->SetAsString("dup");
    // 1 belongs to b. The Code drawn by Append would have been 2.
    s.code->SetAsInteger(1);
    EXPECT_THROW(s.services.Post(), TableError);
    // The handler had already run when the index refused the row. A BeforePost with side effects
    // therefore runs once per attempt, not once per stored row.
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(s.services.State(), TableState::Insert);
    EXPECT_EQ(s.services.RecordCount(), 2);
    // The refused row is still open, so changing the Code is enough to post it.
    s.code->SetAsInteger(5);
    s.services.Post();
    EXPECT_EQ(s.services.RecordCount(), 3);
    ASSERT_TRUE(s.services.Locate("Code", 1));
    EXPECT_EQ(s.Current(), "b");

    // An edit onto another row's Code is refused the same way; onto its own Code it is fine.
    s.services.Edit();
    s.code->SetAsInteger(0);
    EXPECT_THROW(s.services.Post(), TableError);
    // A refused edit stays in Edit just as a refused insert stays in Insert, and can be corrected
    // in the same way.
    EXPECT_EQ(s.services.State(), TableState::Edit);
    s.code->SetAsInteger(1);
    s.name->SetAsString("b2");
    EXPECT_NO_THROW(s.services.Post());
    ASSERT_TRUE(s.services.Locate("Code", 1));
    EXPECT_EQ(s.Current(), "b2");
}

TEST(UniqueIndex, CodeOfADeletedRowIsFreeAgainAndAChangedCodeIsFoundUnderItsNewValue)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    ASSERT_TRUE(s.services.Locate("Code", 0));
    s.services.Delete();
    s.services.Append();
    // The counter drew 2; writing 0 takes up the Code that the deleted row left free.
    s.code->SetAsInteger(0);
    s.name->SetAsString("c");
    EXPECT_NO_THROW(s.services.Post());

    ASSERT_TRUE(s.services.Locate("Code", 1));
    s.services.Edit();
    s.code->SetAsInteger(9);
    s.services.Post();
    // Changing a Code has to drop the old entry as well as add the new one. Left behind, the entry
    // for 1 would lead to a row whose Code is 9.
    EXPECT_FALSE(s.services.Locate("Code", 1));
    ASSERT_TRUE(s.services.Locate("Code", 9));
    EXPECT_EQ(s.Current(), "b");
}

TEST(UniqueIndex, HoldsCodesOfAnySize)
{
    Bare b(true);
    // Negative, zero, both ends of the 32-bit range, and neighbours such as 4095 and 4096, in no
    // sorted order.
    const int32_t codes[] = {5, -5, 0, 4095, 4096, 70000, 9000, INT32_MAX, INT32_MIN, 3};
    for (int32_t c : codes) {
        b.t.Append();
        b.code->SetAsInteger(c);
        b.name->SetAsString(std::to_string(c));
        b.t.Post();
    }
    for (int32_t c : codes) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(b.t.Locate("Code", c));
        // The expected text is cut the way the field cuts it: -2147483648 is stored as -2147483.
        EXPECT_EQ(b.name->AsString(), std::to_string(c).substr(0, 8));  // String 8
        b.t.Append();
        b.code->SetAsInteger(c);
        // Each stored Code has to be refused the second time, which shows that the index knows it
        // and not just that a search can find it.
        EXPECT_THROW(b.t.Post(), TableError);
        b.t.Cancel();
    }
    // 6 and 69999 lie next to stored Codes. Neither may be reported as present.
    EXPECT_FALSE(b.t.Locate("Code", 6));
    EXPECT_FALSE(b.t.Locate("Code", 69999));
    ASSERT_TRUE(b.t.Locate("Code", 70000));
    b.t.Delete();
    EXPECT_FALSE(b.t.Locate("Code", 70000));
    b.t.Append();
    b.code->SetAsInteger(70000);
    EXPECT_NO_THROW(b.t.Post());
    // Ten Codes were stored, one was deleted and added again, and the refused duplicates were
    // cancelled.
    EXPECT_EQ(b.t.RecordCount(), 10);
}

// ---------------------------------------------------------------- counting and numbering

TEST(RecNo, CountsTheRowsTheFilterHidesAndIsMinusOneWithoutARow)
{
    ServiceTables s;
    const int32_t fav[] = {0, 0, 1, 0, 0x40000000, static_cast<int32_t>(0x80000000u), 3};
    // The filter below shows s2, s4 and s6, whose values 1, 0x40000000 and 3 are positive.
    // Counting the hidden rows too, they stand at places 3, 5 and 7.
    for (int i = 0; i < 7; ++i) s.Add("s" + std::to_string(i), 1, 0, fav[i]);
    s.services.SetFilter("FavIdx > 0");
    EXPECT_EQ(s.services.RecordCount(), 3);  // bit 31 reads negative: not a member here
    // Setting the filter has moved the cursor from the last added row to the first shown one.
    EXPECT_EQ(s.Current(), "s2");
    EXPECT_EQ(s.services.RecNo(), 3);
    s.services.Next();
    EXPECT_EQ(s.services.RecNo(), 5);
    s.services.Next();
    EXPECT_EQ(s.services.RecNo(), 7);
    s.services.SetFilter("TypCh=5");
    EXPECT_EQ(s.services.RecNo(), -1);
}

TEST(RecNo, OfAPendingRowIsItsPlace)
{
    ServiceTables s;
    for (const char* x : {"a", "b", "c"}) s.Add(x);
    s.services.SetFilter("TypCh=0");  // hides every row
    s.services.Append();
    // The view is empty, but the three hidden rows still count, so the appended row is fourth.
    EXPECT_EQ(s.services.RecNo(), 4);
    s.services.Cancel();
    s.services.SetFilter("");
    s.services.Last();
    s.services.Insert();
    // Insert takes the place of c, the current row, which was third; c moves to fourth.
    EXPECT_EQ(s.services.RecNo(), 3);
}

// ---------------------------------------------------------------- navigation

TEST(Navigation, WalksTheShownRowsWithAfterScrollOnEveryMove)
{
    ServiceTables s;
    for (int i = 0; i < 5; ++i) s.Add("s" + std::to_string(i), i % 2);
    s.services.SetFilter("TypCh=1");  // s1, s3
    s.LogEvents();
    s.services.First();
    EXPECT_TRUE(s.services.Bof());
    EXPECT_FALSE(s.services.Eof());
    std::vector<std::string> seen;
    while (!s.services.Eof()) {
        seen.push_back(s.Current());
        s.services.Next();
    }
    EXPECT_EQ(seen, (Names{"s1", "s3"}));
    const Names log = s.TakeLog();
    // Just the first two events are pinned down. Whether the Next that runs into Eof logs another
    // one is left open.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Names(log.begin(), log.begin() + 2), (Names{"AfterScroll 2", "AfterScroll 4"}));
    EXPECT_EQ(s.Current(), "s3");  // at Eof the last row is still current

    s.services.Prior();
    EXPECT_EQ(s.Current(), "s1");
    EXPECT_FALSE(s.services.Eof());
    // s1 is the first shown row, so this moves nowhere and sets Bof. A Prior that merely arrives
    // at s1 is not asked for Bof here.
    s.services.Prior();
    EXPECT_TRUE(s.services.Bof());
    EXPECT_EQ(s.Current(), "s1");
    s.services.Last();
    EXPECT_TRUE(s.services.Eof());
    EXPECT_EQ(s.Current(), "s3");
}

TEST(Navigation, EmptyViewIsAtEofAndBofTogether)
{
    ServiceTables s;
    EXPECT_TRUE(s.services.Eof());
    EXPECT_TRUE(s.services.Bof());
    EXPECT_TRUE(s.services.IsEmpty());
    s.Add("a", 1);
    s.services.SetFilter("TypCh=0");
    EXPECT_TRUE(s.services.Eof());
    EXPECT_TRUE(s.services.Bof());
    EXPECT_TRUE(s.services.IsEmpty());
    EXPECT_EQ(s.name->AsString(), "");  // no row: fields read empty
    EXPECT_EQ(s.code->AsInteger(), 0);
    // The text tells no value from the number 0: AsInteger gives 0 in both cases.
    EXPECT_EQ(s.code->AsString(), "");
    // Moves on an empty view do nothing and do not throw, unlike Delete.
    s.services.First();
    s.services.Next();
    s.services.Last();
    EXPECT_EQ(s.services.RecNo(), -1);
}

// ---------------------------------------------------------------- bookmarks

TEST(Bookmark, SurvivesEditsFiltersOnOtherTablesAndDetachedSources)
{
    ServiceTables groups(false);
    ServiceTables s;
    for (const char* x : {"g1", "g2", "g3"}) groups.Add(x);
    for (const char* x : {"a", "b"}) s.Add(x);
    ASSERT_TRUE(groups.services.Locate("Code", 1));
    // Marks g2, the row with Code 1.
    MemTable::Bookmark mark = groups.services.GetBookmark();
    // Attached and then detached, to show that the bookmark hangs on the table and not on a data
    // source connected to it.
    DataSource source("GroupFavTable_DataSource", &groups.services);
    source.SetDataSet(nullptr);

    groups.services.First();
    groups.services.Edit();
    groups.n->SetAsInteger(30);
    groups.services.Post();
    ASSERT_TRUE(groups.services.Locate("Code", 1));
    groups.services.Edit();
    groups.name->SetAsString("g2 new");
    groups.services.Post();
    // Brings g2 from place 2 to place 1. The bookmark has to follow the row and not the place,
    // hence the scroll to 1 below.
    groups.services.MoveRecord(2, 1);
    s.services.SetFilter("TypCh=0");
    // Leaves g2, so that going back to the bookmark is a real move.
    groups.services.Last();

    ASSERT_TRUE(groups.services.BookmarkValid(mark));
    groups.LogEvents();
    groups.services.GotoBookmark(mark);
    EXPECT_EQ(groups.Current(), "g2 new");
    EXPECT_EQ(groups.TakeLog(), Names{"AfterScroll 1"});
    groups.services.FreeBookmark(mark);
    source.SetDataSet(&groups.services);
}

TEST(Bookmark, OfADeletedRowOrAClosedTableIsNoLongerValid)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.services.First();
    MemTable::Bookmark mark = s.services.GetBookmark();
    s.services.Delete();
    // The cursor has gone on to b, but the bookmark does not slide along with it.
    EXPECT_FALSE(s.services.BookmarkValid(mark));
    EXPECT_THROW(s.services.GotoBookmark(mark), TableError);

    MemTable::Bookmark other = s.services.GetBookmark();
    EXPECT_TRUE(s.services.BookmarkValid(other));
    s.services.Close();
    s.services.Open();
    s.Add("c");
    // The table has one row at place 1 again, as it had when the bookmark was taken. A bookmark
    // that held nothing but the place would wrongly match c.
    EXPECT_FALSE(s.services.BookmarkValid(other));
}

// ---------------------------------------------------------------- refresh

TEST(Refresh, KeepsThePlaceAndGivesWayToTheNextShownRowWhenThatPlaceIsHidden)
{
    ServiceTables s;
    // s2 gets TypCh 0 and is the one hidden row.
    for (int i = 0; i < 5; ++i) s.Add("s" + std::to_string(i), i == 2 ? 0 : 1);
    s.services.SetFilter("TypCh=1");
    ASSERT_TRUE(s.services.Locate("Code", 1));
    s.services.Refresh();
    EXPECT_EQ(s.Current(), "s1");
    s.services.MoveRecord(2, 6);  // s1 goes last; place 2 now holds the hidden s2
    // Refresh holds on to the place number, not to the row. The order is now s0, s2, s3, s4, s1,
    // and the cursor was at place 2. That place holds the hidden s2, so the next shown row, s3 at
    // place 3, becomes current.
    s.services.Refresh();
    EXPECT_EQ(s.Current(), "s3");
    EXPECT_EQ(s.services.RecNo(), 3);
    ASSERT_TRUE(s.services.Locate("Code", 1));
    EXPECT_EQ(s.services.RecNo(), 5);
}

// ---------------------------------------------------------------- locate

TEST(Locate, FindsAShownRowByCodeAndRunsAfterScrollEvenOnTheCurrentRow)
{
    // The same searches with and without the index: the index may change how a row is found, not
    // which one or which events run.
    for (bool uniqueIndex : {true, false}) {
        SCOPED_TRACE(uniqueIndex ? "indexed" : "no index");
        Bare b(uniqueIndex);
        for (const char* x : {"a", "b", "c"}) b.AppendNamed(x);
        std::vector<int> scrolls;
        b.t.AfterScroll = [&](MemTable& t) { scrolls.push_back(t.RecNo()); };
        EXPECT_TRUE(b.t.Locate("Code", 1));
        EXPECT_EQ(b.name->AsString(), "b");
        // The second and third searches land on the row that is already current, and each still
        // runs AfterScroll. The last one also gives the field name in another case and the Code as
        // text.
        EXPECT_TRUE(b.t.Locate("Code", Value(int32_t(1))));
        EXPECT_TRUE(b.t.Locate("code", Value(std::string("1"))));
        EXPECT_EQ(scrolls, (std::vector<int>{2, 2, 2}));
        // A search that finds nothing leaves the cursor on b and raises no event.
        EXPECT_FALSE(b.t.Locate("Code", 7));
        EXPECT_EQ(b.name->AsString(), "b");
        EXPECT_EQ(scrolls.size(), 3u);
        EXPECT_TRUE(b.t.Locate("Name", Value(std::string("c"))));
        EXPECT_EQ(b.t.RecNo(), 3);
    }
}

TEST(Locate, DoesNotFindRowsTheFilterHides)
{
    ServiceTables s;
    s.Add("tv", 1);
    s.Add("radio", 0);
    s.services.SetFilter("TypCh=1");
    s.LogEvents();
    // The row with Code 1 exists and is in the index, so finding it there is not enough: it must
    // also be shown by the filter.
    EXPECT_FALSE(s.services.Locate("Code", 1));
    EXPECT_EQ(s.Current(), "tv");
    EXPECT_EQ(s.TakeLog(), Names{});
}

TEST(Locate, SettlesThePendingRowFirstSoAWrittenOneIsFound)
{
    ServiceTables s;
    s.Add("a");
    s.services.Append();  // draws 1
    s.name->SetAsString("b");
    EXPECT_TRUE(s.services.Locate("Code", 1));
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_EQ(s.Current(), "b");
    s.services.Append();  // draws 2, not written: dropped
    // The unwritten row is dropped before the search begins, so its Code 2 is not found and two
    // rows remain.
    EXPECT_FALSE(s.services.Locate("Code", 2));
    EXPECT_EQ(s.services.RecordCount(), 2);
}

// ---------------------------------------------------------------- lookup fields

TEST(Lookup, ReadsTheFirstShownRowOfTheLookupTable)
{
    ServiceTables s;
    s.Add("tv", 1);
    s.Add("radio", 0);
    s.Add("none", 7);
    // TypCh is the key: 1 finds TV, 0 finds Radio, and 7 matches no row, which gives empty text
    // and not an error.
    EXPECT_EQ(Shown(s.services, *s.kindName), (Names{"TV", "Radio", ""}));

    // Two rows with the key: the first in the lookup table's current order wins.
    s.kinds.Append();
    s.kinds.FieldByName("Code").SetAsInteger(1);
    s.kinds.FieldByName("Name").SetAsString("TV2");
    s.kinds.Post();
    EXPECT_EQ(Shown(s.services, *s.kindName)[0], "TV");
    // TV2 is the third row and goes to the front. Now it is met first for key 1, so the result
    // depends on the order at the time of the read.
    s.kinds.MoveRecord(3, 1);
    EXPECT_EQ(Shown(s.services, *s.kindName)[0], "TV2");

    // A row without a key value has no lookup value.
    s.services.Append();
    // The new row's TypCh is null, which must not be taken as 0, or the row would read Radio.
    EXPECT_EQ(s.kindName->AsString(), "");
    s.services.Cancel();
}

TEST(Lookup, IsEmptyWhenTheLookupTablesFilterHidesTheRow)
{
    // Favourites look up their service's name in the filtered services table.
    ServiceTables s;
    s.Add("tv", 1);
    s.Add("radio", 0);
    MemTable fav("FavTable");
    fav.AddField({.name = "Code", .type = FieldType::AutoInc});
    Field& serviceCode = fav.AddField({.name = "Service_Code", .type = FieldType::Integer});
    // The lookup field holds a pointer to the services table, so s is declared before fav and
    // outlives it.
    Field& serviceName = fav.AddField({.name = "SeviceName",
                                       .type = FieldType::String,
                                       .size = 8,
                                       .kind = FieldKind::Lookup,
                                       .lookupTable = &s.services,
                                       .keyField = "Service_Code"});
    fav.Open();
    for (int32_t c : {0, 1}) {
        fav.Append();
        serviceCode.SetAsInteger(c);
        fav.Post();
    }
    EXPECT_EQ(Shown(fav, serviceName), (Names{"tv", "radio"}));
    s.services.SetFilter("TypCh=1");
    // Service 1 is radio, which the filter hides. The favourite itself is untouched; just the name
    // it shows turns empty.
    EXPECT_EQ(Shown(fav, serviceName), (Names{"tv", ""}));
    s.services.Close();
    // A closed lookup table gives empty text for each row instead of an exception.
    EXPECT_EQ(Shown(fav, serviceName), (Names{"", ""}));
}

TEST(Lookup, SettlesThePendingRowOfTheLookupTableExceptWhileARowReaderIsActive)
{
    ServiceTables s;
    s.Add("radio", 0);
    s.kinds.Append();
    s.kinds.FieldByName("Code").SetAsInteger(2);
    s.kinds.FieldByName("Name").SetAsString("Data");
    s.services.First();
    s.services.Edit();
    // 2 matches nothing but the row of kinds that is still pending, so the lookup can succeed only
    // if that row is committed first.
    s.typCh->SetAsInteger(2);
    {
        // Drawing a cell reads the row as it stands and settles nothing.
        MemTable::RowReader reader(s.services, s.services.CurrentRow());
        // With the reader active the pending row is left alone. Painting must not post rows or run
        // their events.
        EXPECT_EQ(s.kindName->AsString(), "");
        EXPECT_EQ(s.kinds.State(), TableState::Insert);
    }
    // The same read without a reader first settles the lookup table. The row was written, so it is
    // committed and then found.
    EXPECT_EQ(s.kindName->AsString(), "Data");
    EXPECT_EQ(s.kinds.State(), TableState::Browse);
    EXPECT_EQ(s.kinds.RecordCount(), 3);
    EXPECT_EQ(s.services.State(), TableState::Edit);  // only the lookup table is settled
}

// ---------------------------------------------------------------- calculated fields

TEST(Calculated, OnCalcFieldsRunsOnEveryReadAndSeesTheRowBeingRead)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.services.First();
    // Reading through Shown or adding rows may already have run the handler, so counting starts
    // here.
    s.calcCount = 0;
    EXPECT_EQ(s.label->AsString(), "a/1");
    EXPECT_EQ(s.label->AsString(), "a/1");
    // Two reads, two runs: the result is not kept between reads, so the handler has to be cheap
    // and free of side effects.
    EXPECT_EQ(s.calcCount, 2);
    s.services.Edit();
    s.name->SetAsString("x");
    EXPECT_EQ(s.label->AsString(), "x/1");  // the edited values
    s.services.Cancel();
    EXPECT_EQ(s.label->AsString(), "a/1");
    EXPECT_EQ(Shown(s.services, *s.label), (Names{"a/1", "b/2"}));
    EXPECT_THROW(s.label->SetAsString("no"), TableError);  // written only by OnCalcFields
}

TEST(Calculated, FieldsTheHandlerDoesNotWriteReadEmpty)
{
    // Each calculation starts from empty calculated fields, as the framework clears them.
    ServiceTables s;
    s.services.OnCalcFields = [&](MemTable&) {
        // Writes the field for an odd N and leaves it alone otherwise, so an old value would stay
        // visible if it were not cleared first.
        if (s.n->AsInteger() % 2) s.label->SetAsString("odd");
    };
    s.Add("a");  // N 1
    s.Add("b");  // N 2
    EXPECT_EQ(Shown(s.services, *s.label), (Names{"odd", ""}));
    s.services.First();
    EXPECT_EQ(s.label->AsString(), "odd");
    s.services.Edit();
    s.n->SetAsInteger(4);
    // N is now 4 and the handler writes nothing. The odd from the read before must be gone, and
    // the field is null and not just empty.
    EXPECT_EQ(s.label->AsString(), "");
    EXPECT_TRUE(s.label->IsNull());
    s.services.Post();
    EXPECT_EQ(Shown(s.services, *s.label), (Names{"", ""}));
}

TEST(Calculated, HandlerThatThrowsLeavesTheTableUsable)
{
    ServiceTables s;
    s.Add("a");
    s.services.OnCalcFields = [](MemTable&) { throw std::runtime_error("calc"); };
    EXPECT_THROW((void)s.label->AsString(), std::runtime_error);
    // The failed run must not leave the table in its calculating state. Normal reads and a new
    // handler have to work at once, with no reopening.
    s.services.OnCalcFields = [&](MemTable&) { s.label->SetAsString("ok"); };
    EXPECT_EQ(s.label->AsString(), "ok");
    EXPECT_EQ(s.name->AsString(), "a");
}

// ---------------------------------------------------------------- row readers

TEST(RowReader, ReadsAnotherRowWithoutMovingSettlingOrScrolling)
{
    ServiceTables s;
    s.Add("a", 1);
    s.Add("hidden", 0);
    s.Add("c", 1);
    s.services.SetFilter("TypCh=1");
    // Two rows, a and c; the hidden one is not in the snapshot. The handles stay usable while the
    // table is being edited.
    std::vector<RowHandle> rows = s.services.Snapshot();
    ASSERT_EQ(rows.size(), 2u);
    s.services.First();
    s.services.Edit();
    s.name->SetAsString("a2");
    s.LogEvents();
    {
        // For the length of this scope the fields read row c instead of the current one, stored,
        // calculated and lookup fields alike.
        MemTable::RowReader reader(s.services, rows[1]);
        EXPECT_EQ(s.name->AsString(), "c");
        EXPECT_EQ(s.label->AsString(), "c/3");
        EXPECT_EQ(s.kindName->AsString(), "TV");
        {
            MemTable::RowReader inner(s.services, rows[0]);  // the edited row reads its edited copy
            EXPECT_EQ(s.name->AsString(), "a2");
        }
        // Readers nest: when the inner one ends, the outer one's row applies again, not the
        // current row.
        EXPECT_EQ(s.name->AsString(), "c");
    }
    EXPECT_EQ(s.TakeLog(), Names{});
    // The pending edit of a has survived all the reads; a normal move would have committed it.
    EXPECT_EQ(s.services.State(), TableState::Edit);
    EXPECT_EQ(s.name->AsString(), "a2");
    EXPECT_EQ(s.services.RecNo(), 1);

    // The pending new row shown in the view reads through a reader too.
    s.services.Cancel();
    s.services.Append();
    s.name->SetAsString("new");
    // Shown has read each row, the pending one included, and the insert is still open afterwards.
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a", "c", "new"}));
    EXPECT_EQ(s.services.State(), TableState::Insert);
}

TEST(RowReader, OfNoRowOrOfAnotherTablesRowReadsEmpty)
{
    ServiceTables s;
    ServiceTables other;
    s.Add("a");
    other.Add("b");
    s.services.First();
    {
        MemTable::RowReader reader(s.services, s.services.ViewRow(5));  // past the end: no row
        EXPECT_EQ(s.name->AsString(), "");
        // Having no row to read is not an error: fields read as on an empty view. The calculated
        // label is empty as well.
        EXPECT_TRUE(s.code->IsNull());
        EXPECT_EQ(s.label->AsString(), "");
    }
    {
        // The foreign row has the same place as a in this table. Empty text shows that a handle
        // counts for its own table only and is not taken as a position.
        MemTable::RowReader reader(s.services, other.services.ViewRow(0));
        EXPECT_EQ(s.name->AsString(), "");
    }
    EXPECT_EQ(s.name->AsString(), "a");
}

// ---------------------------------------------------------------- field change events

TEST(FieldOnChange, RunsOnEveryAssignmentWithTheFieldAsSenderAndTheNewValueStored)
{
    ServiceTables s;
    std::vector<std::string> seen;
    s.n->OnChange = [&](Field& f) {
        EXPECT_EQ(&f, s.n);
        // The handler already reads the new value, so it runs after the value is stored.
        seen.push_back(f.AsString());
    };
    s.Add("a");  // writes N once
    s.services.First();
    s.services.Edit();
    s.n->SetAsInteger(1);  // the same value again
    s.n->SetAsString("7");
    s.services.Post();
    // The first 1 comes from Add, the second from writing the same value again, the 7 from the
    // text. There is no check for an unchanged value, so a handler that writes its own field would
    // call itself.
    EXPECT_EQ(seen, (Names{"1", "1", "7"}));
}

// ---------------------------------------------------------------- field types

TEST(FieldTypes, StringIsCutToItsSizeSilently)
{
    struct Case {
        int size;
        std::string written;
        std::string stored;
    };
    // The size counts bytes. The Cyrillic text is 17 bytes long, one for each letter, and is cut
    // to 15. The text after \x01 is a separate literal because a hex escape would otherwise take
    // in the letters a, b and c.
    const Case cases[] = {
        {8, "abcdefgh", "abcdefgh"},
        {8, "abcdefghij", "abcdefgh"},
        {1, "VH", "V"},
        {15, "\xc5\xe6\xe5\xed\xe5\xe4\xe5\xeb\xfc\xed\xee \xf1\xf3\xef\xe5\xf0", "\xc5\xe6\xe5\xed\xe5\xe4\xe5\xeb\xfc\xed\xee \xf1\xf3\xef"},
        {32, "\x01" "abc", "\x01" "abc"},
        {4, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        MemTable t("T");
        Field& f = t.AddField({.name = "Name", .type = FieldType::String, .size = c.size});
        Field& memo = t.AddField({.name = "Memo", .type = FieldType::Memo});
        t.Open();
        t.Append();
        f.SetAsString(c.written);
        // A memo has no size, so the doubled text is kept whole, even where the string field cuts.
        memo.SetAsString(c.written + c.written);
        t.Post();
        EXPECT_EQ(f.AsString(), c.stored);
        EXPECT_EQ(memo.AsString(), c.written + c.written);
    }
}

TEST(FieldTypes, TimeKeepsOnlyTheTimeOfDayAndDateOnlyTheDate)
{
    MemTable t("AlarmTable");
    Field& sTime = t.AddField({.name = "STime", .type = FieldType::Time});
    Field& eTime = t.AddField({.name = "ETime", .type = FieldType::Time});
    Field& longTime = t.AddField({.name = "LongTime", .type = FieldType::Time});
    Field& sDate = t.AddField({.name = "SDate", .type = FieldType::Date});
    // Recomputes ETime whenever the start or the length is assigned. ETime has no handler of its
    // own, so the chain stops there.
    auto endTime = [&](Field&) { eTime.SetAsDateTime(sTime.AsDateTime() + longTime.AsDateTime()); };
    sTime.OnChange = endTime;
    longTime.OnChange = endTime;
    t.Open();
    t.Append();
    sTime.SetAsDateTime(EncodeTime(23, 30));
    longTime.SetAsDateTime(EncodeTime(1, 0));
    // 23:30 plus 1:00 is one day and half an hour. The time field drops the day and keeps 0:30.
    EXPECT_DOUBLE_EQ(eTime.AsDateTime(), EncodeTime(0, 30));
    longTime.SetAsString("2:15");
    // 23:30 plus 2:15 is 25:45, held as 1:45. Assigning text runs the handler just as a time value
    // does.
    EXPECT_DOUBLE_EQ(eTime.AsDateTime(), EncodeTime(1, 45));
    longTime.SetAsDateTime(1.0);  // 24 hours are held as 0:00
    EXPECT_DOUBLE_EQ(longTime.AsDateTime(), 0.0);
    sTime.SetAsDateTime(EncodeDate(2024, 3, 1) + EncodeTime(6, 5));
    // The date part is dropped on assignment, so it cannot reach ETime through the sum.
    EXPECT_DOUBLE_EQ(sTime.AsDateTime(), EncodeTime(6, 5));
    sDate.SetAsDateTime(EncodeDate(2024, 3, 1) + EncodeTime(6, 5));
    EXPECT_DOUBLE_EQ(sDate.AsDateTime(), EncodeDate(2024, 3, 1));
    // The length was last set to 0:00, so the end equals the start.
    EXPECT_DOUBLE_EQ(eTime.AsDateTime(), EncodeTime(6, 5));
    t.Post();
    EXPECT_DOUBLE_EQ(eTime.AsDateTime(), EncodeTime(6, 5));
}

TEST(FieldTypes, ConversionsBetweenIntegerTextFloatAndBoolean)
{
    MemTable t("T");
    Field& i = t.AddField({.name = "I", .type = FieldType::Integer});
    Field& s = t.AddField({.name = "S", .type = FieldType::String, .size = 8});
    Field& d = t.AddField({.name = "D", .type = FieldType::Float});
    Field& b = t.AddField({.name = "B", .type = FieldType::Boolean});
    t.Open();
    t.Append();
    EXPECT_TRUE(i.IsNull());
    EXPECT_EQ(i.AsString(), "");  // "SatIdx=" is built from an empty master this way
    EXPECT_EQ(i.AsInteger(), 0);
    EXPECT_FALSE(b.AsBoolean());
    EXPECT_DOUBLE_EQ(d.AsFloat(), 0.0);

    i.SetAsString("-12");
    EXPECT_EQ(i.AsInteger(), -12);
    i.SetAsInteger(static_cast<int32_t>(0x80000000u));  // all 32 bits, read back signed
    EXPECT_EQ(i.AsInteger(), INT32_MIN);
    EXPECT_EQ(i.AsString(), "-2147483648");
    // A failed conversion stores nothing: the check below still finds the old value.
    EXPECT_THROW(i.SetAsString("12x"), ConvertError);
    EXPECT_EQ(i.AsInteger(), INT32_MIN);

    s.SetAsInteger(42);
    EXPECT_EQ(s.AsString(), "42");
    EXPECT_EQ(s.AsInteger(), 42);
    s.SetAsString("");
    EXPECT_FALSE(s.IsNull());  // written empty text is a value
    EXPECT_EQ(s.AsString(), "");

    d.SetAsFloat(13.0);
    EXPECT_EQ(d.AsString(), "13");
    d.SetAsString("-7.5");
    EXPECT_DOUBLE_EQ(d.AsFloat(), -7.5);
    // The fraction is rounded and not cut off, which would give -7.
    EXPECT_EQ(d.AsInteger(), -8);

    b.SetAsBoolean(true);
    EXPECT_TRUE(b.AsBoolean());
    EXPECT_EQ(b.AsInteger(), 1);
    b.SetAsInteger(0);
    EXPECT_FALSE(b.AsBoolean());
    // False is a value; only Clear brings the field back to null.
    EXPECT_FALSE(b.IsNull());
    b.Clear();
    EXPECT_TRUE(b.IsNull());
}

// ---------------------------------------------------------------- re-entrant deletes

// Services and favourites with the two delete cascades: deleting a service deletes its
// favourites; deleting a favourite locates its service, clears a bit and posts the service.
struct Cascade : ServiceTables {
    MemTable fav{"FavTable"};
    Field* favServiceCode;
    Field* favGroupBit;
    std::vector<std::string> steps;

    Cascade()
    {
        fav.AddField({.name = "Code", .type = FieldType::AutoInc});
        favServiceCode = &fav.AddField({.name = "Service_Code", .type = FieldType::Integer});
        favGroupBit = &fav.AddField({.name = "Bit", .type = FieldType::Integer});
        fav.AddUniqueIndex("FavTableIndex2");
        // Filter text alone hides nothing unless filtering is on, and the cascade relies on the
        // text taking effect.
        fav.SetFiltered(true);
        fav.Open();
        // Narrows the favourites to those of this service, then deletes until none is shown. Each
        // of these deletions runs fav.BeforeDelete, which comes back to the services table while
        // its own Delete is still under way. The filter stays set afterwards.
        services.BeforeDelete = [this](MemTable&) {
            steps.push_back("delete service " + name->AsString());
            fav.SetFilter("Service_Code = " + code->AsString());
            fav.First();
            while (!fav.IsEmpty()) fav.Delete();
        };
        fav.BeforeDelete = [this](MemTable&) {
            // Locate moves the services cursor. Within a service's deletion it lands on the very
            // row being deleted. A favourite whose service is gone or hidden is deleted without
            // further work.
            if (!services.Locate("Code", favServiceCode->AsInteger())) return;
            steps.push_back("clear bit of " + name->AsString());
            // Takes one bit out of the mask. Bits 0, 2 and 5 make 37; clearing bit 2 leaves 33.
            const int32_t bits = favIdx->AsInteger() & ~(1 << favGroupBit->AsInteger());
            services.Edit();
            favIdx->SetAsInteger(bits);
            services.Post();
        };
    }

    void AddFavourite(int32_t serviceCode, int32_t bit)
    {
        // ASSERT_TRUE leaves just this helper when it fails, not the calling test. The located row
        // also has to stay current up to the Edit below, which sets the bit in it.
        ASSERT_TRUE(services.Locate("Code", serviceCode));
        fav.Append();
        favServiceCode->SetAsInteger(serviceCode);
        favGroupBit->SetAsInteger(bit);
        fav.Post();
        services.Edit();
        favIdx->SetAsInteger(favIdx->AsInteger() | (1 << bit));
        services.Post();
    }
};

TEST(ReentrantDelete, BeforeDeleteMayEditAndPostTheRowBeingDeletedAndDeleteOnOtherTables)
{
    Cascade c;
    for (const char* x : {"a", "b", "c"}) c.Add(x);
    // Gives b the bits 0, 2 and 5, so its mask is 37. Deleting its favourites takes the mask
    // through 36 and 32 to 0, with a Post each time.
    c.AddFavourite(1, 0);
    c.AddFavourite(1, 2);
    c.AddFavourite(1, 5);
    c.AddFavourite(2, 1);
    c.AddFavourite(0, 0);
    ASSERT_TRUE(c.services.Locate("Code", 1));
    c.services.Delete();
    EXPECT_EQ(c.steps, (Names{"delete service b", "clear bit of b", "clear bit of b", "clear bit of b"}));
    EXPECT_EQ(c.fav.Filter(), "Service_Code = 1");
    EXPECT_EQ(c.fav.RecordCount(), 0);
    c.fav.SetFilter("");
    // What is left are the favourites of c (bit 1) and a (bit 0).
    EXPECT_EQ(c.fav.RecordCount(), 2);
    EXPECT_EQ(Shown(c.services, *c.name), (Names{"a", "c"}));
    // Masks 1 for a and 2 for c: the cascade touched no service but b.
    EXPECT_EQ(Shown(c.services, *c.favIdx), (Names{"1", "2"}));
    // After three edits of b from inside its own deletion, the cursor still ends on the row that
    // followed b.
    EXPECT_EQ(c.Current(), "c");
}

TEST(ReentrantDelete, BulkDeleteByFilterRunsTheCascadeForEveryRow)
{
    Cascade c;
    // SatIdx is i % 2, so the filter shows s1, s3 and s5.
    for (int i = 0; i < 6; ++i) c.Add("s" + std::to_string(i), 1, i % 2);
    for (int32_t code = 0; code < 6; ++code) c.AddFavourite(code, code % 3);
    c.services.SetFilter("SatIdx=1");
    // The outer walk has to hold its place although each Delete locates and posts services from
    // within.
    c.services.First();
    while (!c.services.Eof()) c.services.Delete();
    EXPECT_EQ(c.services.RecordCount(), 0);
    c.services.SetFilter("");
    // The filter of the last cascade is still set and would hide the remaining favourites.
    c.fav.SetFilter("");
    EXPECT_EQ(Shown(c.services, *c.name), (Names{"s0", "s2", "s4"}));
    EXPECT_EQ(Shown(c.fav, *c.favServiceCode), (Names{"0", "2", "4"}));
    // The bit is the Code modulo 3: s0 has bit 0 and mask 1, s2 has bit 2 and mask 4, s4 has bit 1
    // and mask 2.
    EXPECT_EQ(Shown(c.services, *c.favIdx), (Names{"1", "4", "2"}));
}

TEST(ReentrantDelete, WorksOnASortedTableWhoseSortKeyTheCascadeChanges)
{
    Cascade c;
    for (const char* x : {"a", "b", "c"}) c.Add(x);
    c.AddFavourite(0, 3);
    c.AddFavourite(2, 1);
    c.services.SetSortFields("FavIdx");
    c.services.SetSortDescending(true);
    c.services.SortDefault();
    // The masks are 8 for a, 2 for c and 0 for b, so the descending order is a, c, b.
    EXPECT_EQ(Shown(c.services, *c.name), (Names{"a", "c", "b"}));
    ASSERT_TRUE(c.services.Locate("Code", 0));
    c.services.Delete();  // clearing a's bit sorts it last before it goes
    // The row left its place in the view in the middle of the deletion. It is still a that goes,
    // and the others keep their order.
    EXPECT_EQ(Shown(c.services, *c.name), (Names{"c", "b"}));
}

}  // namespace
