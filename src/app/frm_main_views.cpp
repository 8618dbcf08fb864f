// Views: the tab filter, the Filter command with the satellite and transponder filters, the
// favourites filter, cell highlighting and sorting by column title.

#include <QApplication>
#include <QPalette>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/qt/text_codec_qt.h"

namespace {

// Sets all four style flags, so the result is plain bold whatever style the grid passed in; family
// and size stay as they were.
void MakeBold(QFont& font)
{
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
}

}  // namespace

// Replaces the whole service filter with the tab's own one. A satellite or transponder restriction
// set earlier is therefore lost until one of those grids reports a key or mouse press again.
void TfrmMain::PageControl1Change()
{
    MemTable& services = DM_Q4n->ServiceTable;
    switch (PageControl1->currentIndex()) {
    case 0:
        services.SetFilter("TypCh=1");
        break;
    case 1:
        services.SetFilter("TypCh=0");
        break;
    case 2:
        services.SetFilter("");
        ApplyFavouritesFilter();
        break;
    case 3:
        services.SetFilter("");
        break;
    default:
        break;  // the card-sharing tab keeps the channels' filter
    }
}

// Switching on applies only the satellite filter; the transponder filter follows from events in
// the transponder grid.
void TfrmMain::FilterItemClick(MenuItem*)
{
    if (FilterItem->Checked()) {
        ApplySatelliteFilter();
        TBXItem22->setVisible(true);
        TBXItem23->setVisible(true);
    } else {
        // ClearFilters also drops the tab's TypCh condition and the favourites filter, so
        // PageControl1Change has to run after it to put back what the current tab needs.
        DM_Q4n->ClearFilters();
        PageControl1Change();
        TBXItem22->setVisible(false);
        TBXItem23->setVisible(false);
    }
}

void TfrmMain::ApplySatelliteFilter()
{
    TDM_Q4n& dm = *DM_Q4n;
    if (!FilterItem->Checked() || dm.SatelliteTable.RecordCount() == 0) return;
    const std::string code = dm.SatelliteTableCode->AsString();
    {
        ControlsSuspended services(dm.ServiceTable);
        ControlsSuspended transponders(dm.TrTable);  // resumed first, then the services
        dm.TrTable.SetFilter("SatIdx=" + code);
        switch (PageControl1->currentIndex()) {
        case 0:
            dm.ServiceTable.SetFilter("SatIdx=" + code + " and TypCh = 1");
            break;
        case 1:
            dm.ServiceTable.SetFilter("SatIdx=" + code + " and TypCh = 0");
            break;
        case 2:
            dm.ServiceTable.SetFilter("");
            break;
        default:
            break;
        }
    }
    TBXItem22->SetCaption(Cp1251ToDisplayText(dm.SatelliteTableName->AsString()));
    TBXItem23->SetCaption(Cp1251ToDisplayText(dm.TrTableTpName->AsString()));
}

void TfrmMain::ApplyTransponderFilter()
{
    TDM_Q4n& dm = *DM_Q4n;
    if (!FilterItem->Checked() || !dm.TrTable.Active() || dm.TrTable.IsEmpty()) return;
    const int tab = PageControl1->currentIndex();
    if (tab == 2) {
        dm.ServiceTable.SetFilter("");
        return;
    }
    ControlsSuspended services(dm.ServiceTable);
    const std::string code = dm.TrTableCode->AsString();
    if (tab == 0) dm.ServiceTable.SetFilter("TpIdx=" + code + " and TypCh = 1");
    else if (tab == 1) dm.ServiceTable.SetFilter("TpIdx=" + code + " and TypCh = 0");
    TBXItem23->SetCaption(Cp1251ToDisplayText(dm.TrTableTpName->AsString()));
}

// Works whether or not the Filter command is on. Group code 3 with the first inner tab gives
// "GroupFav_Code=3 and TypCh=1". Without groups, the previous filter stays.
void TfrmMain::ApplyFavouritesFilter()
{
    TDM_Q4n& dm = *DM_Q4n;
    if (dm.GroupFavTable.RecordCount() == 0) return;
    const std::string code = dm.GroupFavTableCode->AsString();
    dm.FavTable.SetFilter("GroupFav_Code=" + code + (glPageControl2->currentIndex() == 0 ? " and TypCh=1" : " and TypCh=0"));
}

void TfrmMain::glPageControl2Change() { ApplyFavouritesFilter(); }

// ---------------------------------------------------------------- highlighting

void TfrmMain::SatDBGridGetCellParams(DBGrid&, GridColumn&, QFont& font, QColor&, GridCellState)
{
    if (DM_Q4n->SatelliteTableLnb_Index->AsInteger() < 67) MakeBold(font);
}

void TfrmMain::LNBDBGridGetCellParams(DBGrid&, GridColumn&, QFont& font, QColor&, GridCellState)
{
    if (DM_Q4n->LnbTableUsed->AsBoolean()) MakeBold(font);
}

void TfrmMain::TpDBGridGetCellParams(DBGrid&, GridColumn&, QFont& font, QColor&, GridCellState)
{
    if (DM_Q4n->TrTableUsed->AsBoolean()) MakeBold(font);
}

void TfrmMain::SVC_TVGridEhGetCellParams(DBGrid&, GridColumn&, QFont& font, QColor& background, GridCellState)
{
    TDM_Q4n& dm = *DM_Q4n;
    if (dm.ServiceTableFavIdx->AsInteger() > 0) MakeBold(font);
    const std::string ca = dm.ServiceTablecsCaSysId->AsString();
    // The text is read as hexadecimal by adding "0x": "0B00" becomes 2816 and is highlighted,
    // while "0000" becomes 0 and is not.
    int32_t id = 0;
    // Text that is not hexadecimal is drawn as it is, without the highlight.
    if (!ca.empty() && TryStrToInt("0x" + ca, id) && id > 0) background = QApplication::palette().color(QPalette::ToolTipBase);
}

// ---------------------------------------------------------------- grid events that set the views

void TfrmMain::SatDBGridKeyDown(DBGrid*, int, Qt::KeyboardModifiers) { ApplySatelliteFilter(); }

void TfrmMain::TpDBGridKeyDown(DBGrid*, int, Qt::KeyboardModifiers) { ApplyTransponderFilter(); }

void TfrmMain::DBGridEh6KeyUp(DBGrid*, int, Qt::KeyboardModifiers) { ApplyFavouritesFilter(); }

void TfrmMain::SatDBGridMouseDown(DBGrid*)
{
    // The satellite, transponder and favourites group grids share this one field, so it tells the
    // row but not the table. Services have their own field.
    DragFromRecNo = DM_Q4n->SatelliteTable.RecNo();
    ApplySatelliteFilter();
}

void TfrmMain::TpDBGridMouseDown(DBGrid*)
{
    DragFromRecNo = DM_Q4n->TrTable.RecNo();
    ApplyTransponderFilter();
}

void TfrmMain::DBGridEh6MouseDown(DBGrid*)
{
    DragFromRecNo = DM_Q4n->GroupFavTable.RecNo();
    ApplyFavouritesFilter();
}

void TfrmMain::SVC_TVGridEhMouseDown(DBGrid*) { SvcDragFromRecNo = DM_Q4n->ServiceTable.RecNo(); }

// ---------------------------------------------------------------- sorting by column title

void TfrmMain::SatDBGridTitleBtnClick(DBGrid* sender, int, GridColumn* column)
{
    MemTable* table = column ? column->DataSet() : nullptr;
    if (!table) return;
    // None -> up (ascending), up -> down (descending), down -> none (direction unchanged).
    SortMarker next = smNoneEh;
    switch (column->GetSortMarker()) {
    case smNoneEh:
        next = smUpEh;
        table->SetSortDescending(false);
        break;
    case smUpEh:
        next = smDownEh;
        table->SetSortDescending(true);
        break;
    case smDownEh:
        next = smNoneEh;
        break;
    }
    // The marker is set before the field list is built below, so the list already includes or
    // leaves out the clicked column.
    sender->SetSortMarker(*column, next);
    if (next != smNoneEh) {
        // One direction per table: every marked column shows it.
        const std::vector<GridColumn*> marked = sender->SortMarkedColumns();
        for (GridColumn* c : marked)
            if (c != column) sender->SetSortMarker(*c, next);
    }
    std::string fields;
    // A lookup column adds its key fields, so rows are ordered by the stored key and not by the
    // text shown. Marked columns Name and Code give "Name;Code"; with no marks the list is empty
    // and is still applied.
    for (GridColumn* c : sender->SortMarkedColumns()) {
        if (!fields.empty()) fields += ';';
        fields += c->IsLookup() ? c->LookupKeyFields() : c->fieldName;
    }
    table->SetSortFields(fields);
    table->SortDefault();
}
