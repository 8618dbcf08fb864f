// Row ordering: dragging a row inside the satellite, transponder and channel grids, and the
// position editors above them. A move changes a table's row order only; the writers save the
// rows in that order.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/qt/text_codec_qt.h"
#include "platform/value.h"

void TfrmMain::MoveRowTo(MemTable& table, int from)
{
    // The row under the mouse at the release is current; the pressed row takes its place, before
    // it when dragged up, after it when dragged down, in the whole row order.
    const int c = table.RecNo();
    if (c == from) return;
    // The grids read the table once, after the refresh.
    const ControlsSuspended suspended(table);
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

// ---------------------------------------------------------------- position editors

namespace {

// Shows the table again in its order with the row whose Code was `code` current, whether or not
// anything moved; the after-scroll rule then puts the row's number into the editors.
void ShowMovedRow(MemTable& table, const Field& codeField, const Value& code)
{
    table.Refresh();
    table.Locate(codeField, code);
}

// Satellites and transponders: n is a row number of the whole table. A number outside the rows
// moves nothing.
void MoveCurrentRowTo(MemTable& table, const Field& codeField, int n)
{
    const ControlsSuspended suspended(table);  // the grids read the table once, at the end
    const Value code = codeField.AsValue();
    const int r = table.RecNo();
    if (n < r) table.MoveCurRecord(n);
    else if (n < std::numeric_limits<int>::max()) table.MoveCurRecord(n + 1);
    ShowMovedRow(table, codeField, code);
}

// Channels: n is a place among the channels of one kind (TV 1, radio 0) in the whole row order.
// The current channel of that kind goes before the channel now at place n when it moves up, after
// it when it moves down, and so takes place n. A place the kind does not have, or a current channel
// of the other kind, moves nothing.
void MoveCurrentChannelTo(TDM_Q4n& dm, int32_t kind, int n)
{
    MemTable& services = dm.ServiceTable;
    const ControlsSuspended suspended(services);
    const Value code = dm.ServiceTableCode->AsValue();
    if (services.RecNo() > 0 && dm.ServiceTableTypCh->AsInteger() == kind) {
        const int place = dm.ServicePlace();
        const int target = dm.ServiceRecNoOfPlace(kind, n);
        if (target > 0 && n < place) services.MoveCurRecord(target);
        else if (target > 0 && n > place) services.MoveCurRecord(target + 1);
    }
    ShowMovedRow(services, *dm.ServiceTableCode, code);
}

// The number a step goes to, or nothing for a value not above 0.
std::optional<int> StepTarget(double newValue)
{
    if (!(newValue > 0)) return std::nullopt;
    return static_cast<int>(std::min(std::trunc(newValue), static_cast<double>(std::numeric_limits<int>::max())));
}

// The number a typed text gives, once the text is set into the editors; nothing for an empty text.
// A text that is no whole number raises the platform's conversion error.
std::optional<int> TypedNumber(const QString& text, std::initializer_list<SpinEditItem*> editors)
{
    if (text.isEmpty()) return std::nullopt;
    for (SpinEditItem* editor : editors) editor->SetText(text);
    return StrToInt(QStringToCp1251(text));
}

// One move of a position editor, its numbers shown once at the end.
void MoveRow(TfrmMain& window, MemTable& table, const Field& code, std::optional<int> n)
{
    if (!n) return;
    TfrmMain::DisplayBatch batch(window);
    MoveCurrentRowTo(table, code, *n);
}

void MoveChannel(TfrmMain& window, TDM_Q4n& dm, int32_t kind, std::optional<int> n)
{
    if (!n) return;
    TfrmMain::DisplayBatch batch(window);
    MoveCurrentChannelTo(dm, kind, *n);
}

}  // namespace

void TfrmMain::TBXSpinEditItem3Change(SpinEditItem* sender, const QString& text)
{
    MoveRow(*this, DM_Q4n->SatelliteTable, *DM_Q4n->SatelliteTableCode, TypedNumber(text, {sender}));
}

void TfrmMain::TBXSpinEditItem4Change(SpinEditItem* sender, const QString& text)
{
    MoveRow(*this, DM_Q4n->TrTable, *DM_Q4n->TrTableCode, TypedNumber(text, {sender}));
}

// The TV and radio editors show one number: the text goes into both, whichever was typed in.
void TfrmMain::TBXSpinEditItem1Change(SpinEditItem* sender, const QString& text)
{
    const std::optional<int> n = TypedNumber(text, {TBXSpinEditItem1, TBXSpinEditItem2});
    MoveChannel(*this, *DM_Q4n, sender == TBXSpinEditItem2 ? 0 : 1, n);
}

void TfrmMain::TBXSpinEditItem3Step(SpinEditItem*, int, double, double& newValue)
{
    MoveRow(*this, DM_Q4n->SatelliteTable, *DM_Q4n->SatelliteTableCode, StepTarget(newValue));
}

void TfrmMain::TBXSpinEditItem4Step(SpinEditItem*, int, double, double& newValue)
{
    MoveRow(*this, DM_Q4n->TrTable, *DM_Q4n->TrTableCode, StepTarget(newValue));
}

void TfrmMain::TBXSpinEditItem1Step(SpinEditItem* sender, int, double, double& newValue)
{
    MoveChannel(*this, *DM_Q4n, sender == TBXSpinEditItem2 ? 0 : 1, StepTarget(newValue));
}
