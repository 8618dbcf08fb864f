// Editing a row as every reader sees it (the edited field, the row's other fields, calculated and
// lookup fields, row readers), what one edit leaves for the next, the same filter set again, Locate
// by a field at hand, typed writes into fields of another type, and the bulk writes of a load: new
// rows written in one go, committed rows updated in place, and new rows' texts kept in the arena.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mem_table_fixture.h"
#include "platform/data_source.h"
#include "platform/mem_table.h"
#include "platform/table_error.h"
#include "platform/value.h"
#include "support/sanitizer.h"

namespace {

// Records what a data source tells its controls.
class EventRecorder : public DataLink {
public:
    std::vector<DataEvent> events;
    void OnDataEvent(DataEvent ev, const Field*) override { events.push_back(ev); }
};

TEST(EditedRow, ReadersSeeTheWrittenFieldsAndTheRowsOtherFields)
{
    ServiceTables s;
    s.Add("a", 1);
    s.Add("b", 0);
    s.services.First();
    s.services.Edit();
    s.name->SetAsString("x");
    EXPECT_EQ(s.name->AsString(), "x");
    EXPECT_EQ(s.n->AsInteger(), 1);
    EXPECT_EQ(s.label->AsString(), "x/1");     // calculated from a written and an unwritten field
    EXPECT_EQ(s.kindName->AsString(), "TV");   // looked up by the unwritten key
    s.typCh->SetAsInteger(0);
    EXPECT_EQ(s.kindName->AsString(), "Radio");  // and by the written one
    // A reader of the edited row reads the edit; a reader of another row reads that row.
    EXPECT_EQ(Shown(s.services, *s.label), (Names{"x/1", "b/2"}));
    EXPECT_EQ(Shown(s.services, *s.kindName), (Names{"Radio", "Radio"}));
    s.services.Post();
    EXPECT_EQ(Shown(s.services, *s.label), (Names{"x/1", "b/2"}));
    EXPECT_EQ(Shown(s.services, *s.typCh), (Names{"0", "0"}));
}

TEST(EditedRow, NothingOfAnEarlierEditShowsInTheNext)
{
    for (bool posted : {true, false}) {
        SCOPED_TRACE(posted ? "posted" : "cancelled");
        ServiceTables s;
        s.Add("a");
        s.Add("b");
        s.services.First();
        s.services.Edit();
        s.name->SetAsString("x");
        s.favIdx->SetAsInteger(7);
        if (posted) s.services.Post();
        else s.services.Cancel();

        s.services.Next();
        s.services.Edit();
        EXPECT_EQ(s.name->AsString(), "b");
        EXPECT_EQ(s.favIdx->AsInteger(), 0);
        s.n->SetAsInteger(9);
        s.services.Post();

        s.services.First();
        s.services.Edit();  // the same row as the first edit, edited again
        EXPECT_EQ(s.name->AsString(), posted ? "x" : "a");
        s.services.Cancel();
        EXPECT_EQ(Shown(s.services, *s.name), (Names{posted ? "x" : "a", "b"}));
        EXPECT_EQ(Shown(s.services, *s.favIdx), (Names{posted ? "7" : "0", "0"}));
        EXPECT_EQ(Shown(s.services, *s.n), (Names{"1", "9"}));
    }
}

TEST(EditedRow, AFailedConversionLeavesTheFieldAsTheRowHasIt)
{
    ServiceTables s;
    s.Add("a");
    s.services.First();
    s.services.Edit();
    EXPECT_THROW(s.n->SetAsString("12x"), ConvertError);
    EXPECT_EQ(s.n->AsInteger(), 1);
    EXPECT_FALSE(s.services.Modified());
    s.name->SetAsString("x");
    s.services.Post();
    EXPECT_EQ(Shown(s.services, *s.n), (Names{"1"}));
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"x"}));
}

TEST(Filter, TheSameTextAgainSettlesRefreshesAndGoesToTheFirstShownRow)
{
    ServiceTables s;
    s.Add("a", 1);
    s.Add("b", 0);
    s.Add("c", 1);
    DataSource source("ServiceTable_DataSource", &s.services);
    EventRecorder link;
    link.SetDataSource(&source);
    s.services.SetFilter("TypCh=1");
    s.services.Last();
    s.services.Edit();
    s.typCh->SetAsInteger(0);  // the edited row leaves the filter once posted
    s.LogEvents();
    link.events.clear();

    s.services.SetFilter("TypCh=1");
    EXPECT_EQ(s.TakeLog(), (Names{"BeforePost", "AfterScroll 1"}));
    EXPECT_NE(std::find(link.events.begin(), link.events.end(), DataEvent::DataSetChanged), link.events.end());
    EXPECT_EQ(Shown(s.services, *s.name), (Names{"a"}));
    EXPECT_EQ(s.services.RecordCount(), 1);
    EXPECT_EQ(s.services.State(), TableState::Browse);
    EXPECT_TRUE(s.services.Bof());
    EXPECT_EQ(s.Current(), "a");
    EXPECT_EQ(s.services.Snapshot().size(), 1u);
}

TEST(Locate, ByAFieldAtHandFindsAsByNameAndRefusesOtherFields)
{
    ServiceTables s;
    s.Add("a");
    s.Add("b");
    s.services.First();
    EXPECT_TRUE(s.services.Locate(*s.code, Value(int32_t{1})));
    EXPECT_EQ(s.Current(), "b");
    EXPECT_FALSE(s.services.Locate(*s.code, Value(int32_t{5})));
    EXPECT_EQ(s.Current(), "b");
    EXPECT_TRUE(s.services.Locate(*s.name, Value(std::string("a"))));
    EXPECT_EQ(s.Current(), "a");
    EXPECT_THROW(s.services.Locate(s.kinds.FieldByName("Code"), Value(int32_t{0})), TableError);
    EXPECT_THROW(s.services.Locate(*s.label, Value(std::string("a/1"))), TableError);
}

TEST(FieldTypes, TypedWritesIntoFieldsOfAnotherTypeAreConverted)
{
    MemTable t("T");
    Field& i = t.AddField({.name = "I", .type = FieldType::Integer});
    Field& s = t.AddField({.name = "S", .type = FieldType::String, .size = 4});
    Field& m = t.AddField({.name = "M", .type = FieldType::Memo});
    Field& tm = t.AddField({.name = "Tm", .type = FieldType::Time});
    Field& b = t.AddField({.name = "B", .type = FieldType::Boolean});
    t.Open();
    t.Append();

    i.SetAsBoolean(true);
    EXPECT_EQ(i.AsValue(), Value(int32_t{1}));
    i.SetAsFloat(2.5);
    EXPECT_EQ(i.AsValue(), Value(int32_t{3}));
    s.SetAsBoolean(false);
    EXPECT_EQ(s.AsValue(), Value(std::string("Fals")));  // "False", cut to the field's size
    s.SetAsString("abcdef");
    EXPECT_EQ(s.AsValue(), Value(std::string("abcd")));
    m.SetAsString("a text longer than any string field");
    EXPECT_EQ(m.AsString(), "a text longer than any string field");
    tm.SetAsFloat(1.25);
    EXPECT_EQ(tm.AsValue(), Value(0.25));  // the time of day only
    b.SetAsFloat(0.0);
    EXPECT_EQ(b.AsValue(), Value(false));
    b.SetAsInteger(2);
    EXPECT_EQ(b.AsValue(), Value(true));
}

}  // namespace

namespace {

TEST(StoredValues, EveryKindAndEveryTextLengthReadsBackAsWrittenThroughEditsCopiesAndCancels)
{
    // Texts are kept in place up to 7 bytes and in a block of their own beyond; a text over a
    // text may reuse that block. Each length is written over each other kind and length.
    MemTable t("T");
    t.AddField({.name = "Code", .type = FieldType::AutoInc});
    Field& memo = t.AddField({.name = "M", .type = FieldType::Memo});
    Field& i = t.AddField({.name = "I", .type = FieldType::Integer});
    Field& d = t.AddField({.name = "D", .type = FieldType::Float});
    Field& b = t.AddField({.name = "B", .type = FieldType::Boolean});
    t.Open();
    std::vector<std::string> texts;
    for (size_t n : {0u, 1u, 6u, 7u, 8u, 9u, 15u, 16u, 32u, 300u}) {
        std::string s;
        for (size_t k = 0; k < n; ++k) s += static_cast<char>(k % 3 == 1 ? 0 : 0xC0 + k % 64);  // NULs and high bytes
        texts.push_back(s);
    }
    const Value others[] = {Value(), Value(int32_t(-7)), Value(2.5), Value(true)};
    for (const std::string& first : texts)
        for (const std::string& second : texts) {
            SCOPED_TRACE(std::to_string(first.size()) + " then " + std::to_string(second.size()));
            t.Append();
            memo.SetAsString(first);
            i.SetAsInteger(INT32_MIN);
            d.SetAsFloat(-0.125);
            b.SetAsBoolean(false);
            t.Post();
            t.Edit();
            memo.SetAsString(second);
            EXPECT_EQ(memo.AsString(), second);
            t.Cancel();  // the row keeps its first text
            EXPECT_EQ(memo.AsString(), first);
            t.Edit();
            memo.SetAsString(second);
            memo.SetAsString(memo.AsString());  // a text written over itself
            t.Post();
            EXPECT_EQ(memo.AsString(), second);
            EXPECT_EQ(memo.AsValue(), Value(second));
            EXPECT_EQ(i.AsInteger(), INT32_MIN);
            EXPECT_EQ(d.AsFloat(), -0.125);
            EXPECT_FALSE(b.AsBoolean());
            EXPECT_FALSE(b.IsNull());
        }
    // Other kinds over a text and a text over them; null reads as null.
    for (const Value& v : others)
        for (const std::string& s : texts) {
            t.Edit();
            memo.SetValue(Value(s));
            memo.SetValue(v);
            t.Post();
            EXPECT_EQ(memo.IsNull(), IsNullValue(v));
            EXPECT_EQ(memo.AsValue(), IsNullValue(v) ? Value() : Value(memo.Coerce(v)));
            t.Edit();
            memo.SetValue(Value(s));
            t.Post();
            EXPECT_EQ(memo.AsString(), s);
            for (Field* f : {&i, &d, &b}) {
                t.Edit();
                f->SetValue(v);
                t.Post();
                EXPECT_EQ(f->AsValue(), f->Coerce(v));
            }
        }
    // Every row keeps its own texts after the others were rewritten.
    t.First();
    for (const std::string& first : texts)
        for (const std::string& second : texts) {
            static_cast<void>(first);
            if (t.RecNo() == t.RecordCount()) break;  // the last row was rewritten above
            EXPECT_EQ(memo.AsString(), second);
            t.Next();
        }
}

}  // namespace

namespace {

// One table of every field type a loader writes, with a change handler on one of them.
struct LoadTable {
    MemTable t{"T"};
    Field& code = t.AddField({.name = "Code", .type = FieldType::AutoInc});
    Field& i = t.AddField({.name = "I", .type = FieldType::Integer});
    Field& b = t.AddField({.name = "B", .type = FieldType::Boolean});
    Field& d = t.AddField({.name = "D", .type = FieldType::Float});
    Field& s = t.AddField({.name = "S", .type = FieldType::String, .size = 8});
    Field& wide = t.AddField({.name = "W", .type = FieldType::String, .size = 200});
    Field& memo = t.AddField({.name = "M", .type = FieldType::Memo});
    Field& watched = t.AddField({.name = "X", .type = FieldType::Integer});
    std::vector<std::string> changes;  // what the change handler saw
    DataSource source{"ds"};
    EventRecorder link;

    LoadTable()
    {
        watched.OnChange = [this](Field& f) { changes.push_back(f.AsString() + "/" + i.AsString()); };
        t.AddUniqueIndex("Index");
        t.Open();
        source.SetDataSet(&t);
        link.SetDataSource(&source);
    }
    std::vector<Value> Row() const
    {
        std::vector<Value> v;
        for (const auto& f : t.Fields()) v.push_back(f->AsValue());
        return v;
    }
};

TEST(NewRowWriter, LeavesTheRowTheChangeHandlersAndTheEventsThatFieldWritesLeave)
{
    const std::string longText(300, 'q');
    // Each value in its field's own type, then values the field converts, on every road.
    auto viaWriter = [&](LoadTable& x) {
        MemTable::NewRowWriter w(x.t);
        w.Int(x.code, 41);
        w.Int(x.i, -5);
        w.Bool(x.b, true);
        w.Float(x.d, 2.25);
        w.Text(x.s, "longer than eight");
        w.Text(x.wide, longText);
        w.Text(x.memo, longText);
        w.Int(x.watched, 9);
        w.Text(x.i, "17");  // a text into an integer field is converted
        w.Int(x.s, 123);    // and a number into a text field
        w.Text(x.s, "short");
    };
    auto viaFields = [&](LoadTable& x) {
        x.code.SetAsInteger(41);
        x.i.SetAsInteger(-5);
        x.b.SetAsBoolean(true);
        x.d.SetAsFloat(2.25);
        x.s.SetAsString("longer than eight");
        x.wide.SetAsString(longText);
        x.memo.SetAsString(longText);
        x.watched.SetAsInteger(9);
        x.i.SetAsString("17");
        x.s.SetAsInteger(123);
        x.s.SetAsString("short");
    };
    struct Road {
        const char* what;
        bool suspended;
        bool allowed;
    };
    for (const Road road : {Road{"controls suspended", true, true}, Road{"links listening", false, true},
                            Road{"row by row", true, false}}) {
        SCOPED_TRACE(road.what);
        struct Restore {
            ~Restore() { MemTable::QuietRules::Allowed = true; }
        } restore;
        MemTable::QuietRules::Allowed = road.allowed;
        LoadTable written, expected;
        for (LoadTable* x : {&written, &expected}) {
            if (road.suspended) x->t.DisableControls();
            x->link.events.clear();
            x->t.Append();
        }
        viaWriter(written);
        viaFields(expected);
        EXPECT_EQ(written.Row(), expected.Row());
        EXPECT_TRUE(written.t.Modified());
        for (LoadTable* x : {&written, &expected}) {
            x->t.Post();
            x->t.Append();  // the next row continues after the Code written
            EXPECT_EQ(x->code.AsInteger(), 42);
            x->t.Cancel();
            x->t.First();
            if (road.suspended) x->t.EnableControls();
        }
        EXPECT_EQ(written.Row(), expected.Row());
        EXPECT_EQ(written.s.AsString(), "short");
        EXPECT_EQ(written.wide.AsString(), longText.substr(0, 200));
        EXPECT_EQ(written.changes, expected.changes);
        EXPECT_EQ(written.changes, std::vector<std::string>{"9/-5"});
        EXPECT_EQ(written.link.events, expected.link.events);
    }
}

TEST(NewRowWriter, OutsideAnInsertRaisesAsAFieldWriteDoes)
{
    LoadTable x;
    x.t.DisableControls();
    MemTable::NewRowWriter browsing(x.t);
    EXPECT_THROW(browsing.Int(x.i, 1), TableError);
    EXPECT_THROW(browsing.Text(x.s, "a"), TableError);
    x.t.Append();
    MemTable::NewRowWriter w(x.t);
    w.Int(x.i, 1);
    x.t.Post();
    EXPECT_THROW(w.Int(x.i, 2), TableError) << "the row it was made for is posted";
    EXPECT_EQ(x.i.AsInteger(), 1);
    x.t.EnableControls();
}

TEST(NewRowWriter, EveryStoreIntoEveryKindOfFieldEndsAsTheFieldsOwnWrite)
{
    // Each of the writer's stores into fields of each type and kind, and into a field of another
    // table: the row it leaves, or the error it raises, is the field write's.
    struct Table {
        MemTable other{"O"};
        Field& foreign = other.AddField({.name = "F", .type = FieldType::Integer});
        MemTable t{"T"};
        Field& code = t.AddField({.name = "Code", .type = FieldType::AutoInc});
        Field& i = t.AddField({.name = "I", .type = FieldType::Integer});
        Field& b = t.AddField({.name = "B", .type = FieldType::Boolean});
        Field& d = t.AddField({.name = "D", .type = FieldType::Float});
        Field& s = t.AddField({.name = "S", .type = FieldType::String, .size = 8});
        Field& memo = t.AddField({.name = "M", .type = FieldType::Memo});
        Field& calc = t.AddField({.name = "C", .type = FieldType::Integer, .kind = FieldKind::Calculated});
        Table()
        {
            other.Open();
            t.Open();
            t.DisableControls();
            t.Append();
        }
        std::vector<Field*> Targets() { return {&code, &i, &b, &d, &s, &memo, &calc, &foreign}; }
    };
    struct Outcome {
        std::string error;  // empty when the store went through
        std::vector<Value> row;
        TableState other = TableState::Inactive;
        bool operator==(const Outcome&) const = default;
    };
    using Store = std::function<void(Field&, MemTable::NewRowWriter*)>;
    const std::vector<std::pair<const char*, Store>> stores = {
        {"Int", [](Field& f, MemTable::NewRowWriter* w) { w ? w->Int(f, 7) : f.SetAsInteger(7); }},
        {"Bool", [](Field& f, MemTable::NewRowWriter* w) { w ? w->Bool(f, true) : f.SetAsBoolean(true); }},
        {"Float", [](Field& f, MemTable::NewRowWriter* w) { w ? w->Float(f, 2.5) : f.SetAsFloat(2.5); }},
        {"Text", [](Field& f, MemTable::NewRowWriter* w) { w ? w->Text(f, "12") : f.SetAsString("12"); }},
    };
    auto outcome = [](Table& table, Field& target, const Store& store, bool viaWriter) {
        Outcome o;
        MemTable::NewRowWriter w(table.t);
        try {
            store(target, viaWriter ? &w : nullptr);
        } catch (const std::exception& e) {
            o.error = e.what();
        }
        for (const auto& f : table.t.Fields())
            if (f->Kind() == FieldKind::Data) o.row.push_back(f->AsValue());
        o.other = table.other.State();
        return o;
    };
    size_t written = 0, refused = 0;  // both kinds of outcome are met
    for (const auto& [name, store] : stores)
        for (size_t k = 0; k < Table().Targets().size(); ++k) {
            Table direct, through;
            Field& target = *direct.Targets()[k];
            SCOPED_TRACE(std::string(name) + " into " + target.DataSet().Name() + "." + target.FieldName());
            const Outcome got = outcome(direct, target, store, true);
            const Outcome want = outcome(through, *through.Targets()[k], store, false);
            EXPECT_EQ(got.error, want.error);
            EXPECT_TRUE(got == want);
            (want.error.empty() ? written : refused) += 1;
        }
    EXPECT_GT(written, 0u);
    EXPECT_GT(refused, 0u);
}

TEST(RowUpdate, LeavesTheRowAsEditAndPostDoWithoutMovingTheCursorOrTellingTheLinks)
{
    // The same rows updated in place on one table and by GotoRow, Edit and Post on another.
    LoadTable inPlace, edited;
    std::vector<std::string> beforePost[2];
    int scrolls[2] = {0, 0};
    LoadTable* tables[] = {&inPlace, &edited};
    for (int k = 0; k < 2; ++k) {
        LoadTable& x = *tables[k];
        for (int r = 0; r < 4; ++r) {
            x.t.Append();
            x.i.SetAsInteger(r);
            x.s.SetAsString("r" + std::to_string(r));
            x.t.Post();
        }
        x.t.First();
        x.t.BeforePost = [&x, &log = beforePost[k]](MemTable& t) {
            EXPECT_EQ(&t, &x.t);
            log.push_back(x.code.AsString() + ":" + x.i.AsString() + ":" + x.s.AsString() + ":" + x.memo.AsString());
        };
        x.t.AfterScroll = [&n = scrolls[k]](MemTable&) { ++n; };
        x.t.DisableControls();
        x.link.events.clear();
    }
    const std::string memo(100, 'm');
    const std::vector<RowHandle> rows = inPlace.t.Snapshot();
    for (int r : {2, 3}) {
        MemTable::RowUpdate u(inPlace.t, rows[static_cast<size_t>(r)]);
        u.Int(inPlace.i, 10 + r);
        u.Bool(inPlace.b, true);
        u.Text(inPlace.s, "a text longer than its field");
        u.Text(inPlace.memo, memo);
        u.Commit();
    }
    const std::vector<RowHandle> same = edited.t.Snapshot();
    for (int r : {2, 3}) {
        edited.t.GotoRow(same[static_cast<size_t>(r)]);
        edited.t.Edit();
        edited.i.SetAsInteger(10 + r);
        edited.b.SetAsBoolean(true);
        edited.s.SetAsString("a text longer than its field");
        edited.memo.SetAsString(memo);
        edited.t.Post();
    }
    EXPECT_EQ(beforePost[0], beforePost[1]);
    EXPECT_EQ(beforePost[0], (std::vector<std::string>{"2:12:a text l:" + memo, "3:13:a text l:" + memo}));
    EXPECT_EQ(inPlace.t.RecNo(), 1) << "the cursor stays";
    EXPECT_EQ(scrolls[0], 0);
    EXPECT_TRUE(inPlace.link.events.empty());
    EXPECT_EQ(inPlace.t.State(), TableState::Browse);
    for (int k = 0; k < 2; ++k) tables[k]->t.EnableControls();
    EXPECT_EQ(inPlace.link.events, std::vector<DataEvent>{DataEvent::DataSetChanged});
    for (int r = 1; r <= 4; ++r) {
        inPlace.t.GotoRow(inPlace.t.OrderRow(r));
        edited.t.GotoRow(edited.t.OrderRow(r));
        EXPECT_EQ(inPlace.Row(), edited.Row()) << "row " << r;
    }
    // A later edit of an updated text, shorter and longer, and a copy of the row's values.
    inPlace.t.Edit();
    inPlace.memo.SetAsString("x");
    inPlace.t.Post();
    inPlace.t.Edit();
    inPlace.memo.SetAsString(memo + memo);
    inPlace.t.Post();
    EXPECT_EQ(inPlace.memo.AsString(), memo + memo);
}

TEST(RowUpdate, IsRefusedBeforeAnyValueIsWrittenWhereAWriteCouldHideOrMoveARow)
{
    struct Case {
        const char* what;
        std::function<void(LoadTable&)> setUp;
        std::function<void(LoadTable&, MemTable::RowUpdate&)> write;
    };
    auto plainInt = [](LoadTable& x, MemTable::RowUpdate& u) { u.Int(x.i, 99); };
    const Case cases[] = {
        {"controls not suspended", [](LoadTable& x) { x.t.EnableControls(); }, plainInt},
        {"a filter condition", [](LoadTable& x) { x.t.SetFilter("I>0"); x.t.SetFiltered(true); }, plainInt},
        {"a sort", [](LoadTable& x) { x.t.SetSortFields("I"); x.t.SortDefault(); }, plainInt},
        {"an edit open", [](LoadTable& x) { x.t.Edit(); }, plainInt},
        {"an insert open", [](LoadTable& x) { x.t.Append(); }, plainInt},
        {"the AutoInc field", [](LoadTable&) {}, [](LoadTable& x, MemTable::RowUpdate& u) { u.Int(x.code, 99); }},
        {"a number into a text field", [](LoadTable&) {}, [](LoadTable& x, MemTable::RowUpdate& u) { u.Int(x.s, 99); }},
        {"a text into a number field", [](LoadTable&) {}, [](LoadTable& x, MemTable::RowUpdate& u) { u.Text(x.i, "99"); }},
        {"another table's field", [](LoadTable&) {},
         [](LoadTable&, MemTable::RowUpdate& u) {
             LoadTable other;
             u.Int(other.i, 99);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadTable x;
        x.t.Append();
        x.i.SetAsInteger(1);
        x.t.Post();
        const RowHandle row = x.t.CurrentRow();
        x.t.DisableControls();
        c.setUp(x);
        EXPECT_THROW(
            {
                MemTable::RowUpdate u(x.t, row);
                c.write(x, u);
            },
            TableError);
        if (x.t.State() != TableState::Browse) x.t.Cancel();
        const MemTable::RowReader reader(x.t, row);
        EXPECT_EQ(x.i.AsInteger(), 1);
        EXPECT_EQ(x.code.AsInteger(), 0);
        EXPECT_TRUE(x.s.IsNull());
    }
    LoadTable x;
    x.t.Append();
    x.t.Post();
    const RowHandle row = x.t.CurrentRow();
    x.t.Delete();
    x.t.DisableControls();
    EXPECT_THROW(MemTable::RowUpdate(x.t, row), TableError) << "a deleted row";
}

TEST(ArenaTexts, NewRowsTextsStayTheirOwnThroughEditsCancelsAndAReopen)
{
    // Texts of new rows live in the table's arena: a cancelled insert, an edit over them and a
    // close and reopen must leave every row reading its own text.
    LoadTable x;
    const std::string a(40, 'a'), b(150, 'b');
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int r = 0; r < 3; ++r) {
            x.t.Append();
            x.wide.SetAsString(a + std::to_string(r));
            x.memo.SetAsString(b + std::to_string(r));
            if (r == 1) {
                x.t.Cancel();  // its block may be the next row's
                continue;
            }
            x.t.Post();
        }
        x.t.First();
        x.t.Edit();
        x.wide.SetAsString(b);  // longer than the block given
        x.t.Post();
        x.t.Last();
        x.t.Edit();
        x.memo.SetAsString("short");
        x.t.Post();
        EXPECT_EQ(Shown(x.t, x.wide), (Names{b, a + "2"}));
        EXPECT_EQ(Shown(x.t, x.memo), (Names{b + "0", "short"}));
        x.t.Close();
        x.t.Open();
    }
}

}  // namespace

namespace {

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(ArenaTexts, CloseFreesTheBlocksOfFloatsEditedTextsAndCalculatedTexts)
{
    // Rows whose cells hold blocks of their own, each road that makes one, give them back at Close.
    if (testsupport::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's heap is not counted by mallinfo";
    MemTable t("T");
    t.AddField({.name = "Code", .type = FieldType::AutoInc});
    Field& memo = t.AddField({.name = "M", .type = FieldType::Memo});
    Field& d = t.AddField({.name = "D", .type = FieldType::Float});
    Field& calc = t.AddField({.name = "C", .type = FieldType::Memo, .kind = FieldKind::Calculated});
    const std::string text(2000, 't');
    t.OnCalcFields = [&](MemTable&) { calc.SetAsString(text + "calculated"); };
    for (int round = 0; round < 2; ++round) {
        t.Open();
        const size_t before = HeapInUse();
        // Each row has one block of one road: a float written to a new row by its field or by
        // the writer, a text of an edit, a text of a calculation.
        for (int r = 0; r < 400; ++r) {
            t.Append();
            if (r % 4 == 0) d.SetAsFloat(r);
            if (r % 4 == 1) MemTable::NewRowWriter(t).Float(d, r + 0.5);
            t.Post();
            if (r % 4 == 2) {
                t.Edit();
                memo.SetAsString(text);
                t.Post();
            }
            if (r % 4 == 3) {
                EXPECT_EQ(calc.AsString().size(), text.size() + 10);
            }
        }
        EXPECT_GT(HeapInUse(), before + 200 * text.size());
        t.Close();
        EXPECT_LT(HeapInUse(), before + 64 * 1024) << "round " << round;
    }
}

}  // namespace

namespace {

TEST(StoredCell, ReadsTheCommittedValueAsTheFieldReadsItAndNothingOfAnotherTable)
{
    LoadTable x, other;
    x.t.Append();
    x.i.SetAsInteger(-7);
    x.b.SetAsBoolean(true);
    x.d.SetAsFloat(2.6);
    x.s.SetAsString("12");
    x.t.Post();
    const RowHandle row = x.t.CurrentRow();
    // Each field as AsInteger reads it: stored integers, nothing, and the converted ones.
    for (Field* f : {&x.code, &x.i, &x.b, &x.d, &x.s, &x.memo, &x.watched}) {
        SCOPED_TRACE(f->FieldName());
        const MemTable::RowReader reader(x.t, row);
        EXPECT_EQ(x.t.StoredInteger(row, *f), f->AsInteger());
        ASSERT_NE(x.t.StoredCell(row, *f), nullptr);
        EXPECT_EQ(x.t.StoredCell(row, *f)->Get(), f->AsValue());
    }
    EXPECT_EQ(x.t.StoredCell(row, other.i), nullptr);
    other.t.Append();
    other.t.Post();
    EXPECT_EQ(x.t.StoredCell(other.t.CurrentRow(), x.i), nullptr);
    x.t.Edit();
    x.i.SetAsInteger(5);
    EXPECT_EQ(x.t.StoredInteger(row, x.i), -7) << "an open edit is not seen";
    x.t.Post();
    EXPECT_EQ(x.t.StoredInteger(row, x.i), 5);
}

}  // namespace
