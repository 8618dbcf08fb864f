// Row ordering: dragging a row inside the satellite, transponder and channel grids, and the
// position editors above them. A move changes a table's row order only; the writers save the
// rows in that order.

#include "app/frm_main.h"
#include "data/data_module.h"

void TfrmMain::MoveRowTo(MemTable& table, int from)
{
    // The row under the mouse at the release is current; the pressed row takes its place, before
    // it when dragged up, after it when dragged down, in the whole row order.
    const int c = table.RecNo();
    if (c == from) return;
    if (c < from) table.MoveRecord(from, c);
    else table.MoveRecord(from, c + 1);
    table.Refresh();
}

void TfrmMain::TpDBGridMouseUp(DBGrid* sender)
{
    if (MemTable* table = sender->DataSet()) MoveRowTo(*table, DragFromRecNo);
}

void TfrmMain::SVC_TVGridEhMouseUp(DBGrid* sender)
{
    if (MemTable* table = sender->DataSet()) MoveRowTo(*table, SvcDragFromRecNo);
}

// The position editors are not built yet.
void TfrmMain::TBXSpinEditItem1Change(SpinEditItem*, const QString&) {}
void TfrmMain::TBXSpinEditItem3Change(SpinEditItem*, const QString&) {}
void TfrmMain::TBXSpinEditItem4Change(SpinEditItem*, const QString&) {}
void TfrmMain::TBXSpinEditItem1Step(SpinEditItem*, int, double, double&) {}
void TfrmMain::TBXSpinEditItem3Step(SpinEditItem*, int, double, double&) {}
void TfrmMain::TBXSpinEditItem4Step(SpinEditItem*, int, double, double&) {}
