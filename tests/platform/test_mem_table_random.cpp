// Random sequences of appends, inserts, edits, deletes (of a row under edit, and of many rows in
// one pass), moves, filters, sorts and navigation on
// a table, checked after every step against a plain model that recomputes the view from scratch:
// the shown rows in current order, the current row, RecNo, RecordCount, Eof and Bof, the Code
// counter and the unique index.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/mem_table.h"
#include "platform/table_error.h"

namespace {

using Opt = std::optional<int32_t>;

// An empty optional stands for a null field. A null F is shown only when there is no filter, and a
// null K sorts below every number.
struct ModelRow {
    Opt k, f;
};

// The reference: rows by Code, the row order as Codes, the cursor as the current row's Code.
struct Model {
    std::map<int32_t, ModelRow> rows;
    std::vector<int32_t> rowOrder;
    // Starts at -1 so that the first Code drawn is expected to be 0. Deleting rows leaves it as it
    // is, so a freed Code at the top is not drawn again.
    int64_t maxCode = -1;
    int filter = 0;  // 0 "", 1 "F=0", 2 "F=1", 3 "F > 0"
    int sort = 0;    // 0 none, 1 K ascending, 2 K descending
    std::optional<int32_t> cur;
    // Kept beside cur because they can't be derived from it: Next on the last shown row sets eof
    // and leaves cur there. With no current row both are true.
    bool eof = true, bof = true;

    // The Code must be in rows, since at() throws otherwise. Callers that add or rename a row
    // therefore update rows before they ask for the view.
    bool Passes(int32_t code) const
    {
        const Opt& f = rows.at(code).f;
        switch (filter) {
        case 1: return f && *f == 0;
        case 2: return f && *f == 1;
        case 3: return f && *f > 0;
        default: return true;
        }
    }
    std::vector<int32_t> Order() const
    {
        // Sorting works on a copy, so rowOrder survives and shows again when the sort is taken
        // off. With rowOrder 0, 1, 2 and K 3, null, 3, ascending gives 1, 0, 2 and descending
        // gives 0, 2, 1.
        std::vector<int32_t> o = rowOrder;
        if (sort == 0) return o;
        std::stable_sort(o.begin(), o.end(), [&](int32_t a, int32_t b) {
            const Opt &x = rows.at(a).k, &y = rows.at(b).k;
            // null first; descending reverses the comparison, ties keep row order
            const int c = !x && !y ? 0 : !x ? -1 : !y ? 1 : (*x < *y ? -1 : *x > *y ? 1 : 0);
            return sort == 1 ? c < 0 : c > 0;
        });
        return o;
    }
    std::vector<int32_t> View() const
    {
        std::vector<int32_t> v;
        for (int32_t c : Order())
            if (Passes(c)) v.push_back(c);
        return v;
    }
    // Zero-based position among all rows in the current order, hidden ones included. A Code that
    // is not there gives the row count.
    int IndexOf(int32_t code) const
    {
        const auto o = Order();
        return static_cast<int>(std::find(o.begin(), o.end(), code) - o.begin());
    }
    // The shown row at `index` of the current order or after it, else the one before it.
    std::optional<int32_t> ShownAtOrNear(int index, bool includeIndex = true) const
    {
        const auto o = Order();
        for (int i = includeIndex ? index : index + 1; i < static_cast<int>(o.size()); ++i)
            if (i >= 0 && Passes(o[i])) return o[i];
        // Backwards from the row before the index. After the last of four rows is deleted, index 3
        // finds nothing ahead and the search goes on at 2. The bound keeps an index beyond the end
        // from reading outside o.
        for (int i = std::min(index - 1, static_cast<int>(o.size()) - 1); i >= 0; --i)
            if (Passes(o[i])) return o[i];
        return std::nullopt;
    }
    void SetCurrentOrNone(std::optional<int32_t> c)
    {
        cur = c;
        eof = bof = !c;
    }
    void First()
    {
        const auto v = View();
        cur = v.empty() ? std::nullopt : std::optional<int32_t>(v.front());
        // Going to the first row sets bof even though there is a row to stand on; eof is set as
        // well only when nothing is shown.
        bof = true;
        eof = v.empty();
    }
    void Last()
    {
        const auto v = View();
        cur = v.empty() ? std::nullopt : std::optional<int32_t>(v.back());
        eof = true;
        bof = v.empty();
    }
    void Next()
    {
        // This also covers an empty view: with no current row eof is true, so *cur below has a
        // value. The search relies on the current row being a shown one.
        if (eof) return;
        const auto v = View();
        auto it = std::find(v.begin(), v.end(), *cur);
        // Cleared even if the cursor can't move. With 4 and 7 shown and 7 current, Next keeps 7,
        // sets eof and clears bof.
        bof = false;
        if (it + 1 == v.end()) eof = true;
        else cur = *(it + 1);
    }
    void Prior()
    {
        // Mirrors Next: bof is true when there is no current row, and at the first shown row the
        // cursor stays while eof is cleared.
        if (bof) return;
        const auto v = View();
        auto it = std::find(v.begin(), v.end(), *cur);
        eof = false;
        if (it == v.begin()) bof = true;
        else cur = *(it - 1);
    }
    // A row committed (new or edited): current if shown, else the next shown row, else the previous.
    void AfterPost(int32_t code)
    {
        // The neighbour is looked up from the place the row has after the post, so rows and
        // rowOrder must already hold the new values.
        if (Passes(code)) SetCurrentOrNone(code);
        else SetCurrentOrNone(ShownAtOrNear(IndexOf(code), false));
    }
    // Counts hidden rows too: in the order 5, 6, 7 with 5 filtered out, row 6 has RecNo 2. It is
    // -1 without a current row.
    int RecNo() const { return cur ? IndexOf(*cur) + 1 : -1; }
};

struct Harness {
    MemTable t{"T"};
    Field* code;
    Field* k;
    Field* f;
    Model m;
    std::mt19937 rng;
    std::string lastOp;

    explicit Harness(unsigned seed) : rng(seed)
    {
        code = &t.AddField({.name = "Code", .type = FieldType::AutoInc});
        k = &t.AddField({.name = "K", .type = FieldType::Integer});
        f = &t.AddField({.name = "F", .type = FieldType::Integer});
        t.AddUniqueIndex("TIndex");
        // Filtering is switched on once here; later steps change only the filter text and expect
        // the view to follow.
        t.SetFiltered(true);
        t.Open();
    }

    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // Null one time in six, else 0 to hi. The ranges used are small on purpose of collisions: K
    // from 0 to 4 gives many ties for the sort, and F from 0 to 2 gives each filter rows to show
    // and to hide.
    Opt RandValue(int hi) { return Rand(0, 5) == 0 ? Opt() : Opt(Rand(0, hi)); }
    // Writes both fields; an empty optional clears the field (still a write).
    void Write(const Opt& kv, const Opt& fv)
    {
        kv ? k->SetAsInteger(*kv) : k->Clear();
        fv ? f->SetAsInteger(*fv) : f->Clear();
    }

    void AddRow(bool insert)
    {
        const Opt kv = RandValue(4), fv = RandValue(2);
        const std::optional<int32_t> before = m.cur;
        insert ? t.Insert() : t.Append();
        // The Code is readable before the post, because it is drawn when the new row is started.
        const int32_t drawn = code->AsInteger();
        ASSERT_EQ(drawn, m.maxCode + 1) << "drawn Code";
        Write(kv, fv);
        t.Post();
        m.rows[drawn] = {kv, fv};
        auto at = m.rowOrder.end();
        // Insert puts the row before the one that was current, in row order even while a sort is
        // on. With rowOrder 0, 1, 2 and 1 current, new row 3 gives 0, 3, 1, 2. Without a current
        // row it goes to the end.
        if (insert && before) at = std::find(m.rowOrder.begin(), m.rowOrder.end(), *before);
        m.rowOrder.insert(at, drawn);
        m.maxCode = drawn;
        m.AfterPost(drawn);
    }

    void EditCurrent()
    {
        if (!m.cur) {  // Edit on an empty view inserts at the end
            t.Edit();
            ASSERT_EQ(t.State(), TableState::Insert);
            const int32_t drawn = code->AsInteger();
            const Opt kv = RandValue(4), fv = RandValue(2);
            Write(kv, fv);
            t.Post();
            m.rows[drawn] = {kv, fv};
            // Hidden rows can exist although the view is empty; the new row goes behind them.
            m.rowOrder.push_back(drawn);
            m.maxCode = drawn;
            m.AfterPost(drawn);
            return;
        }
        t.Edit();
        const Opt kv = RandValue(4), fv = RandValue(2);
        Write(kv, fv);
        t.Post();
        m.rows[*m.cur] = {kv, fv};
        // New values can hide the row through F or move it through K, so the cursor is worked out
        // again.
        m.AfterPost(*m.cur);
    }

    void EditCode()
    {
        if (!m.cur) return;
        const int32_t old = *m.cur;
        // Reaches 3 above the highest Code, so the pick may be the row's own Code, one in use, a
        // freed one or a new one.
        const int32_t wanted = Rand(0, static_cast<int>(m.maxCode) + 3);
        t.Edit();
        code->SetAsInteger(wanted);
        // A Code held by another row breaks the unique index: Post throws and the table stays in
        // Edit until Cancel. The model is left untouched, eof and bof included.
        if (wanted != old && m.rows.count(wanted)) {
            EXPECT_THROW(t.Post(), TableError);
            EXPECT_EQ(t.State(), TableState::Edit);
            t.Cancel();
            return;
        }
        t.Post();
        // Code is the map key, so the row is copied, erased and stored again. Copying first makes
        // this work for an unchanged Code too.
        ModelRow row = m.rows[old];
        m.rows.erase(old);
        m.rows[wanted] = row;
        *std::find(m.rowOrder.begin(), m.rowOrder.end(), old) = wanted;
        // A higher Code set by hand raises the counter, a lower one does not: from 5, setting 8
        // makes the next draw 9, while setting 2 leaves it at 6.
        m.maxCode = std::max<int64_t>(m.maxCode, wanted);
        m.AfterPost(wanted);
    }

    void Delete()
    {
        if (!m.cur) {
            EXPECT_THROW(t.Delete(), TableError);
            return;
        }
        t.Delete();
        // Taken before the row is erased, because its place then belongs to the row after it.
        // Deleting 5 from 3, 5, 8 gives index 1, which afterwards holds 8.
        const int index = m.IndexOf(*m.cur);
        m.rows.erase(*m.cur);
        m.rowOrder.erase(std::find(m.rowOrder.begin(), m.rowOrder.end(), *m.cur));
        m.cur.reset();
        m.SetCurrentOrNone(m.ShownAtOrNear(index));
    }

    // An edit of the current row that would take it out of the view if posted: the row goes as it was.
    void DeleteEdited()
    {
        if (!m.cur) return;
        t.Edit();
        Write(RandValue(4), RandValue(2));
        Delete();
    }

    // The rows whose K is a random value (or empty), shown or hidden, in one pass.
    void DeleteRowsByK()
    {
        const Opt v = RandValue(4);
        lastOp += v ? " K=" + std::to_string(*v) : " K empty";
        std::vector<int32_t> doomed;
        for (const auto& [c, row] : m.rows)
            if (row.k == v) doomed.push_back(c);
        const size_t removed = t.DeleteRows([&](RowHandle r) {
            const MemTable::RowReader reader(t, r);
            return k->IsNull() ? !v : v && k->AsInteger() == *v;
        });
        ASSERT_EQ(removed, doomed.size());
        if (doomed.empty()) return;
        const auto gone = [&](int32_t c) { return std::find(doomed.begin(), doomed.end(), c) != doomed.end(); };
        std::optional<int32_t> next = m.cur;
        if (m.cur && gone(*m.cur)) {
            next.reset();
            const auto o = m.Order();
            const int at = m.IndexOf(*m.cur);
            for (int i = at + 1; i < static_cast<int>(o.size()) && !next; ++i)
                if (m.Passes(o[i]) && !gone(o[i])) next = o[i];
            for (int i = at - 1; i >= 0 && !next; --i)
                if (m.Passes(o[i]) && !gone(o[i])) next = o[i];
        }
        for (int32_t c : doomed) {
            m.rows.erase(c);
            m.rowOrder.erase(std::find(m.rowOrder.begin(), m.rowOrder.end(), c));
        }
        m.SetCurrentOrNone(next);
    }

    void Move()
    {
        const int count = static_cast<int>(m.rowOrder.size());
        // Both ranges run past the valid positions at either end, so calls that must change
        // nothing are tried as well.
        const int from = Rand(0, count + 1), to = Rand(0, count + 2);
        t.MoveRecord(from, to);
        lastOp += " " + std::to_string(from) + "->" + std::to_string(to);
        if (m.sort != 0 || from == to || from < 1 || from > count || to < 1 || to > count + 1) return;
        // The place is remembered, not the Code: if the current first row moves down, the row that
        // takes its place becomes current.
        const int place = m.cur ? m.IndexOf(*m.cur) : -1;
        const int32_t moved = m.rowOrder[from - 1];
        m.rowOrder.erase(m.rowOrder.begin() + (from - 1));
        // Positions count from 1, and `to` names the row to land in front of, counted before the
        // removal. In 10, 11, 12, 13 a move from 1 to 3 gives 11, 10, 12, 13; the extra 1 is taken
        // off because the removal shifted row 12 up. A `to` of count + 1 means the end.
        m.rowOrder.insert(m.rowOrder.begin() + (from < to ? to - 2 : to - 1), moved);
        if (place >= 0) m.cur = m.ShownAtOrNear(place);  // the cursor keeps its place
    }

    void Refresh()
    {
        t.Refresh();
        // The current row is a shown one, so the lookup finds it again. What a refresh changes is
        // the flags: bof set by First is cleared.
        if (m.cur) m.cur = m.ShownAtOrNear(m.IndexOf(*m.cur));
        m.eof = m.bof = !m.cur;
    }

    void Step()
    {
        switch (Rand(0, 19)) {
        case 0:
        case 1:
        case 2: lastOp = "Append"; AddRow(false); break;
        case 3: lastOp = "Insert"; AddRow(true); break;
        case 4:
        case 5: lastOp = "Edit"; EditCurrent(); break;
        case 6: lastOp = "EditCode"; EditCode(); break;
        case 7: lastOp = "Delete"; Delete(); break;
        case 8: lastOp = "First/Last"; Rand(0, 1) ? (t.First(), m.First()) : (t.Last(), m.Last()); break;
        case 9:
        case 10: lastOp = "Next/Prior"; Rand(0, 1) ? (t.Next(), m.Next()) : (t.Prior(), m.Prior()); break;
        case 11: {
            static const char* texts[] = {"", "F=0", "F=1", "F > 0"};
            m.filter = Rand(0, 3);
            lastOp = std::string("SetFilter ") + texts[m.filter];
            t.SetFilter(texts[m.filter]);
            m.First();
            break;
        }
        case 12: {
            m.sort = Rand(0, 2);
            lastOp = "Sort " + std::to_string(m.sort);
            t.SetSortFields(m.sort ? "K" : "");
            t.SetSortDescending(m.sort == 2);
            t.SortDefault();
            break;
        }
        case 13: lastOp = "Move"; Move(); break;
        case 14: {
            const int32_t wanted = Rand(0, static_cast<int>(m.maxCode) + 1);
            lastOp = "Locate " + std::to_string(wanted);
            const bool found = m.rows.count(wanted) && m.Passes(wanted);
            EXPECT_EQ(t.Locate("Code", wanted), found);
            if (found) {
                m.cur = wanted;
                m.eof = m.bof = false;
            }
            break;
        }
        case 15: lastOp = "Refresh"; Refresh(); break;
        case 16: {
            // A new row left unwritten is dropped by the next move; a cancelled one too.
            lastOp = "Append unwritten";
            t.Append();
            ASSERT_EQ(code->AsInteger(), m.maxCode + 1);
            if (Rand(0, 1)) {
                t.Cancel();
                m.eof = m.bof = !m.cur;
            } else {
                t.First();
                m.First();
            }
            break;
        }
        case 17: {
            lastOp = "Append, then Next settles";
            t.Append();
            const int32_t drawn = code->AsInteger();
            const Opt kv = RandValue(4), fv = RandValue(2);
            Write(kv, fv);
            t.Next();
            m.rows[drawn] = {kv, fv};
            m.rowOrder.push_back(drawn);
            m.maxCode = drawn;
            m.AfterPost(drawn);
            m.Next();
            break;
        }
        case 18: lastOp = "Delete while edited"; DeleteEdited(); break;
        case 19: lastOp = "DeleteRows"; DeleteRowsByK(); break;
        }
    }

    void Check()
    {
        SCOPED_TRACE(lastOp);
        std::vector<int32_t> shown;
        for (int i = 0; i < t.ViewCount(); ++i) {
            // While the reader lives, the fields read its row instead of the current one. It ends
            // with the loop body, before code is compared with the current row below.
            MemTable::RowReader reader(t, t.ViewRow(i));
            shown.push_back(code->AsInteger());
            ASSERT_EQ(t.ViewIndexOf(t.ViewRow(i)), i);
        }
        ASSERT_EQ(shown, m.View());
        // Counts shown rows only, unlike RecNo, which is a position among all rows.
        ASSERT_EQ(t.RecordCount(), static_cast<int>(shown.size()));
        ASSERT_EQ(t.RecNo(), m.RecNo());
        ASSERT_EQ(t.Eof(), m.eof);
        ASSERT_EQ(t.Bof(), m.bof);
        ASSERT_EQ(t.IsEmpty(), shown.empty());
        std::vector<int32_t> snapshot;
        for (RowHandle row : t.Snapshot()) {
            MemTable::RowReader reader(t, row);
            snapshot.push_back(code->AsInteger());
        }
        ASSERT_EQ(snapshot, shown);
        if (m.cur) {
            ASSERT_EQ(code->AsInteger(), *m.cur);
            ASSERT_EQ(t.CurrentViewIndex(),
                      static_cast<int>(std::find(shown.begin(), shown.end(), *m.cur) - shown.begin()));
        } else {
            ASSERT_TRUE(code->IsNull());
        }
    }
};

TEST(RandomOperations, AgreeWithAPlainModelOfTheView)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Harness h(seed);
        for (int step = 0; step < 600; ++step) {
            h.Step();
            h.Check();
            // A failed ASSERT only leaves the function it stands in, so Step and Check return
            // normally and the loop has to look for failures itself. Stopping here keeps one
            // mismatch from causing many more.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
                ADD_FAILURE() << "at step " << step;
                return;
            }
        }
        // Every Code drawn is the highest committed + 1, also after everything is deleted.
        h.t.SetFilter("");
        // With the filter cleared, an empty view means that no rows are left; hidden ones would
        // otherwise escape the deletion.
        h.t.First();
        while (!h.t.IsEmpty()) h.t.Delete();
        h.t.Append();
        EXPECT_EQ(h.code->AsInteger(), h.m.maxCode + 1);
    }
}

}  // namespace
