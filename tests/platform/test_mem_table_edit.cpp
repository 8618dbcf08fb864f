// Editing a row as every reader sees it (the edited field, the row's other fields, calculated and
// lookup fields, row readers), what one edit leaves for the next, the same filter set again, Locate
// by a field at hand, and typed writes into fields of another type.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mem_table_fixture.h"
#include "platform/data_source.h"
#include "platform/mem_table.h"
#include "platform/table_error.h"
#include "platform/value.h"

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
