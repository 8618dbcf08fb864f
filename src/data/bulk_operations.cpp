// Operations over several document tables: empty the document, the bulk bracket that detaches
// the grids, clearing the filters, and deleting the rows a filter selects.

#include "data/data_module.h"

#include <exception>
#include <unordered_set>

void TDM_Q4n::EmptyTables()
{
    // Closing discards every row and the sort index; opening restarts the Code counter.
    for (MemTable* t : DocumentTables()) {
        t->Close();
        t->Open();
    }
}

void TDM_Q4n::DisableAllControls()
{
    const auto tables = DocumentTables();
    const auto sources = GridDataSources();
    for (size_t i = 0; i < sources.size(); ++i) {
        tables[i]->DisableControls();
        sources[i]->SetDataSet(nullptr);
    }
    AlarmTable.DisableControls();
    CardShareTable.DisableControls();
}

void TDM_Q4n::EnableAllControls()
{
    // The suspension counts, the detaching does not: an inner end attaches the grids again
    // while the outer bracket still holds their tables' controls.
    const auto tables = DocumentTables();
    const auto sources = GridDataSources();
    for (size_t i = 0; i < sources.size(); ++i) {
        tables[i]->EnableControls();
        sources[i]->SetDataSet(tables[i]);
    }
    AlarmTable.EnableControls();
    CardShareTable.EnableControls();
}

ControlsBracket::ControlsBracket(TDM_Q4n& dm) : dm_(dm), unwinding_(std::uncaught_exceptions())
{
    dm_.DisableAllControls();
}

ControlsBracket::~ControlsBracket() noexcept(false)
{
    if (std::uncaught_exceptions() == unwinding_) {
        dm_.EnableAllControls();
        return;
    }
    try {
        dm_.EnableAllControls();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the error already on its way is the one reported
    }
}

void TDM_Q4n::ClearFilters()
{
    for (MemTable* t : {&SatelliteTable, &LnbTable, &TrTable, &ServiceTable, &GroupFavTable, &FavTable}) t->SetFilter("");
}

// Deleting the shown services one by one, each with the rule of its before-delete event, costs a
// walk of the favourites per service. The same end state comes from one pass over each table:
// each service's rule deletes the favourites that name it (their own rule clears the group bit
// on that very service, which goes too) and leaves the favourites' filter on it, so the last
// service's text is the one that stays.
void TDM_Q4n::DeleteServices(std::string filter)
{
    const ControlsBracket bracket(*this);
    ServiceTable.SetFilter(std::move(filter));
    ServiceTable.First();
    if (ServiceTable.Eof()) return;

    const std::vector<RowHandle> doomed = ServiceTable.Snapshot();
    std::unordered_set<int32_t> codes;
    codes.reserve(doomed.size());
    for (RowHandle r : doomed) {
        const MemTable::RowReader reader(ServiceTable, r);
        codes.insert(ServiceTableCode->AsInteger());
    }
    std::string lastCode;
    {
        const MemTable::RowReader reader(ServiceTable, doomed.back());
        lastCode = ServiceTableCode->AsString();
    }
    FavTable.SetFilter("Service_Code = " + lastCode);
    FavTable.DeleteRows([&](RowHandle r) {
        const MemTable::RowReader reader(FavTable, r);
        return !FavTableService_Code->IsNull() && codes.contains(FavTableService_Code->AsInteger());
    });
    ServiceTable.DeleteRows([&](RowHandle r) { return ServiceTable.RowShown(r); });
}

// TrTable has no before-delete rule: its shown rows simply go.
void TDM_Q4n::DeleteTransponders(std::string filter)
{
    const ControlsBracket bracket(*this);
    TrTable.SetFilter(std::move(filter));
    TrTable.First();
    TrTable.DeleteRows([&](RowHandle r) { return TrTable.RowShown(r); });
}
