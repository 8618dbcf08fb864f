// Data sources and links: suspending a table's controls by count, unsetting and setting a data
// source's table, and the bulk bracket whose suspension nests while its detaching does not.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/mem_table.h"
#include "mem_table_fixture.h"

namespace {

// A control that records what it is told and what it would show.
class RecordingLink : public DataLink {
public:
    std::vector<DataEvent> events;
    void OnDataEvent(DataEvent ev, const Field*) override { events.push_back(ev); }
    std::vector<DataEvent> Take() { return std::exchange(events, {}); }
    // What a grid bound through this link shows: nothing while detached or closed.
    int Rows() const { return DataSet() ? DataSet()->ViewCount() : 0; }
};

struct Bound : ServiceTables {
    DataSource source{"ServiceTable_DataSource", &services};
    RecordingLink link;
    Bound()
    {
        link.SetDataSource(&source);
        Add("a");
        Add("b");
        link.Take();
    }
    // Changes of every kind that a link is told about.
    void Work()
    {
        services.Append();
        name->SetAsString("x");
        typCh->SetAsInteger(1);
        services.Post();
        services.First();
        services.Next();
        services.SetFilter("TypCh=1");
        services.MoveRecord(1, 3);
        name->DataSet().Refresh();
    }
};

TEST(DataLink, IsToldOfChangesToItsTable)
{
    Bound b;
    b.services.First();
    EXPECT_FALSE(b.link.Take().empty());
    b.services.Edit();
    b.link.Take();
    b.name->SetAsString("z");
    const std::vector<DataEvent> events = b.link.Take();
    EXPECT_NE(std::find(events.begin(), events.end(), DataEvent::RecordChanged), events.end());
    EXPECT_EQ(b.link.DataSet(), &b.services);
    EXPECT_TRUE(b.link.Active());
}

TEST(DisableControls, LinksAreToldNothingUntilTheCountIsBackAtZeroAndThenOnce)
{
    Bound b;
    b.LogEvents();
    b.services.DisableControls();
    b.services.DisableControls();
    b.Work();
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
    EXPECT_FALSE(b.TakeLog().empty());  // the table's own events keep running
    b.services.EnableControls();
    EXPECT_TRUE(b.services.ControlsDisabled());
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
    b.services.EnableControls();
    EXPECT_FALSE(b.services.ControlsDisabled());
    EXPECT_EQ(b.link.Take().size(), 1u);
    EXPECT_EQ(b.link.Rows(), 3);
    b.services.EnableControls();  // an unmatched end does nothing
    EXPECT_EQ(b.services.DisableCount(), 0);
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
}

TEST(DataSource, UnsetShowsNothingAndTellsNothingUntilSetAgain)
{
    Bound b;
    b.source.SetDataSet(nullptr);
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{DataEvent::ActiveChanged});
    EXPECT_EQ(b.link.DataSet(), nullptr);
    EXPECT_FALSE(b.link.Active());
    EXPECT_EQ(b.link.Rows(), 0);
    b.Work();
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
    b.source.SetDataSet(&b.services);
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{DataEvent::ActiveChanged});
    EXPECT_EQ(b.link.Rows(), b.services.ViewCount());
    b.source.SetDataSet(&b.services);  // setting it again changes nothing
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
}

// The bulk bracket of the data module over one table: suspend, then detach; resume, then attach.
void DisableAll(MemTable& t, DataSource& ds)
{
    t.DisableControls();
    ds.SetDataSet(nullptr);
}
void EnableAll(MemTable& t, DataSource& ds)
{
    t.EnableControls();
    ds.SetDataSet(&t);
}

TEST(BulkBracket, InnerEndAttachesWhileStillSuspendedAndOnlyTheOuterEndRefreshes)
{
    Bound b;
    DisableAll(b.services, b.source);
    EXPECT_EQ(b.link.Rows(), 0);
    b.link.Take();
    DisableAll(b.services, b.source);  // e.g. DeleteServices inside a delete command
    b.Work();
    EnableAll(b.services, b.source);
    EXPECT_EQ(b.source.DataSet(), &b.services);  // attached again ...
    EXPECT_TRUE(b.services.ControlsDisabled());  // ... while still suspended
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
    b.services.SetFilter("");
    b.services.First();
    b.services.Delete();
    EXPECT_EQ(b.link.Take(), std::vector<DataEvent>{});
    EnableAll(b.services, b.source);
    EXPECT_FALSE(b.services.ControlsDisabled());
    const std::vector<DataEvent> told = b.link.Take();
    EXPECT_EQ(told.size(), 1u);  // one refresh that brings the link up to date
    EXPECT_EQ(b.link.DataSet(), &b.services);
    EXPECT_EQ(b.link.Rows(), 2);
}

TEST(BulkBracket, SingleBracketEndsAttachedAndRefreshed)
{
    Bound b;
    DisableAll(b.services, b.source);
    b.link.Take();
    b.Work();
    EnableAll(b.services, b.source);
    EXPECT_FALSE(b.link.Take().empty());
    EXPECT_EQ(b.link.Rows(), b.services.ViewCount());
}

TEST(BulkBracket, WorksOnAClosedTable)
{
    Bound b;
    b.services.Close();
    b.link.Take();
    DisableAll(b.services, b.source);
    EXPECT_EQ(b.link.Rows(), 0);
    b.services.Open();
    EnableAll(b.services, b.source);
    EXPECT_EQ(b.link.DataSet(), &b.services);
    EXPECT_TRUE(b.link.Active());
    EXPECT_FALSE(b.link.Take().empty());
}

TEST(DataLink, MayLeaveItsSourceWhileBeingToldAndSourcesMayGoFirst)
{
    ServiceTables s;
    auto source = std::make_unique<DataSource>("ds", &s.services);
    struct Leaving : DataLink {
        int told = 0;
        void OnDataEvent(DataEvent, const Field*) override
        {
            ++told;
            if (GetDataSource()) SetDataSource(nullptr);
        }
    };
    Leaving leaving;
    RecordingLink staying;
    leaving.SetDataSource(source.get());
    staying.SetDataSource(source.get());
    leaving.told = 0;
    staying.Take();
    s.Add("a");
    EXPECT_EQ(leaving.GetDataSource(), nullptr);
    EXPECT_FALSE(staying.Take().empty());
    source.reset();
    EXPECT_EQ(staying.Take(), std::vector<DataEvent>{DataEvent::ActiveChanged});  // now shows nothing
    EXPECT_EQ(staying.GetDataSource(), nullptr);
    EXPECT_EQ(staying.DataSet(), nullptr);
    s.Add("b");  // the table no longer knows the source
    EXPECT_EQ(staying.Take(), std::vector<DataEvent>{});
}

}  // namespace
