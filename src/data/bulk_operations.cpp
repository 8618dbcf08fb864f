// Operations over several document tables: empty the document, the bulk bracket that detaches
// the grids, clearing the filters, and deleting the rows a filter selects.

#include "data/data_module.h"

#include <exception>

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

namespace {

// Deletes every row of `table` that `filter` selects, inside the bulk bracket.
void DeleteSelected(TDM_Q4n& dm, MemTable& table, std::string filter)
{
    const ControlsBracket bracket(dm);
    table.SetFilter(std::move(filter));
    table.First();
    while (!table.Eof()) table.Delete();
}

}  // namespace

void TDM_Q4n::DeleteServices(std::string filter) { DeleteSelected(*this, ServiceTable, std::move(filter)); }

void TDM_Q4n::DeleteTransponders(std::string filter) { DeleteSelected(*this, TrTable, std::move(filter)); }
