// Editing commands: adding satellites, transponders, channels and timers; deleting channels, and
// transponders and satellites with what hangs on them; and the single fields a command sets: a
// satellite's LNB, a channel's code page and card-sharing ids, a timer's mode and weekdays.

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/qt/text_codec_qt.h"

namespace {

// A new row filled by the table's insert rule, committed at once; it stands last and is current.
void AppendRow(MemTable& table)
{
    table.Append();
    table.Post();
}

// Sets fields of the current row and posts it. With no row in the view nothing happens: editing
// an empty view would start a new row, and a command that sets a field must not make one.
template <class Write>
void EditCurrent(MemTable& table, Write write)
{
    if (!table.CurrentRow()) return;
    table.Edit();
    write();
    table.Post();
}

// Deletes the channels of the current row of `master`, selected by `link` + its Code. With the
// Filter on, the channel view keeps the delete's filter and shows no row until the next master
// selection or tab sets it again.
void DeleteChannelsOf(TfrmMain& window, MemTable& master, const Field& code, const std::string& link)
{
    TDM_Q4n& dm = *DM_Q4n;
    const TfrmMain::DisplayBatch batch(window);
    const ControlsBracket bracket(dm);
    if (master.IsEmpty()) return;
    dm.DeleteServices(link + code.AsString());
    if (!window.FilterItem->Checked()) window.PageControl1Change();
}

}  // namespace

void TfrmMain::TBXItem16Click(MenuItem*) { AppendRow(DM_Q4n->SatelliteTable); }

void TfrmMain::TBXItem7Click(MenuItem*) { AppendRow(DM_Q4n->TrTable); }

void TfrmMain::TBXItem12Click(MenuItem*) { AppendRow(DM_Q4n->ServiceTable); }

void TfrmMain::TBXItem20Click(MenuItem*) { AppendRow(DM_Q4n->AlarmTable); }

// The channel's favourites go with it, by its delete rule.
void TfrmMain::TBXItem2Click(MenuItem*) { DM_Q4n->ServiceTable.Delete(); }

// The bulk deletes run in the display batch and the bracket, so the grids and the mirrored texts
// show only the end; both close however the command ends. With no current satellite or
// transponder there is nothing to delete.

void TfrmMain::TBXItem5Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    const DisplayBatch batch(*this);
    const ControlsBracket bracket(dm);
    if (dm.TrTable.IsEmpty()) return;
    dm.DeleteServices("TpIdx=" + dm.TrTableCode->AsString());
    dm.TrTable.Delete();
    if (FilterItem->Checked()) ApplyTransponderFilter();
    else PageControl1Change();
}

void TfrmMain::TBXItem17Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    const DisplayBatch batch(*this);
    const ControlsBracket bracket(dm);
    if (dm.SatelliteTable.IsEmpty()) return;
    const std::string code = dm.SatelliteTableCode->AsString();
    dm.DeleteTransponders("SatIdx=" + code);
    dm.DeleteServices("SatIdx=" + code);
    dm.SatelliteTable.Delete();
    if (FilterItem->Checked()) {
        ApplySatelliteFilter();
    } else {
        dm.TrTable.SetFilter("");
        PageControl1Change();
    }
}

void TfrmMain::TBXItem4Click(MenuItem*)
{
    DeleteChannelsOf(*this, DM_Q4n->SatelliteTable, *DM_Q4n->SatelliteTableCode, "SatIdx=");
}

void TfrmMain::TBXItem19Click(MenuItem*) { DeleteChannelsOf(*this, DM_Q4n->TrTable, *DM_Q4n->TrTableCode, "TpIdx="); }

void TfrmMain::TBXItem18Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    EditCurrent(dm.SatelliteTable, [&] { dm.SatelliteTableLnb_Index->SetAsInteger(255); });  // no LNB
}

void TfrmMain::TBXItem24Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    EditCurrent(dm.ServiceTable, [&] { dm.ServiceTableCodePage->SetAsInteger(1); });  // Cyrillic
}

void TfrmMain::TBXItem25Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    EditCurrent(dm.ServiceTable, [&] { dm.ServiceTableCodePage->SetAsInteger(0); });  // no table byte
}

// A provider item of the "CS" submenu: its caption is the provider id, its submenu's the CA id.
void TfrmMain::tmpProvIdItemClick(MenuItem* sender)
{
    TDM_Q4n& dm = *DM_Q4n;
    const SubmenuItem* caItem = sender->ParentSubmenu();
    const std::string provider = QStringToCp1251(sender->Caption());
    const std::string caSystem = caItem ? QStringToCp1251(caItem->Caption()) : std::string();
    EditCurrent(dm.ServiceTable, [&] {
        dm.ServiceTablecsProviderId->SetAsString(provider);
        dm.ServiceTablecsCaSysId->SetAsString(caSystem);
    });
}

// Timers leave the table only through the grid's own deletion; the command switches one off.
void TfrmMain::TBXItem21Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    EditCurrent(dm.AlarmTable, [&] { dm.AlarmTablealarmMode->SetAsInteger(0); });
}

// All seven weekday boxes: box n (the digit ending its name) is bit n of alarmDays. The click has
// toggled the box already; a value the timer holds already is not stored again, so the boxes the
// after-scroll rule sets change nothing.
void TfrmMain::DBCheckBoxEh_1Click(QCheckBox* sender)
{
    TDM_Q4n& dm = *DM_Q4n;
    const QString name = sender->objectName();
    const int n = name.size() >= 14 ? name.at(13).digitValue() : -1;
    if (n < 1 || n > 7 || !dm.AlarmTable.CurrentRow()) return;
    const int32_t stored = dm.AlarmTablealarmDays->AsInteger();
    int32_t days = stored & 0xFFFF;
    if (sender->isChecked()) days |= 1 << n;
    else days &= ~(1 << n);
    if (days == stored) return;
    EditCurrent(dm.AlarmTable, [&] { dm.AlarmTablealarmDays->SetAsInteger(days); });
}
