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
