// The rules bound to the document tables' events: defaults of new rows, the name and frequency
// caches, calculated fields, the delete cascades, the timer end time, and the mirroring of the
// current row into the main window.

#include "data/data_module.h"

const std::array<std::string, 7> WeekDayNames = {"Mo.", "Tu.", "We.", "Th.", "Fr.", "Sa.", "Su."};

namespace {

// Entries of the caches exist for Codes 0..1249 and 0..8999; other Codes have none.
SatSlot* SatEntry(int32_t code) { return code >= 0 && code < kSatSlotCount ? &SatNameCache[code] : nullptr; }
TpSlot* TpEntry(int32_t code) { return code >= 0 && code < kTpSlotCount ? &TpFreqCache[code] : nullptr; }

}  // namespace

std::string_view CachedSatName(int32_t code)
{
    const SatSlot* sat = SatEntry(code);
    return sat ? std::string_view(sat->name) : std::string_view();
}

bool TDM_Q4n::IsBitSet(int32_t value, int bit)
{
    return (static_cast<uint32_t>(value) >> (static_cast<unsigned>(bit) % 32)) & 1u;
}

// ---------------------------------------------------------------- defaults of new rows

void TDM_Q4n::SatelliteTableAfterInsert(MemTable&)
{
    SatelliteTableN->SetAsInteger(SatelliteTableCode->AsInteger() + 1);
    SatelliteTableName->SetAsString("New_Satellite");
    SatelliteTableUSALS->SetAsFloat(0.0);
    SatelliteTablePosition->SetAsInteger(0);
    SatelliteTableLnb_Index->SetAsInteger(255);  // no LNB
    frmMain->SetTBXStatusBar1PanelCaption(1, SatelliteTableN->AsString());
}

void TDM_Q4n::LnbTableAfterInsert(MemTable&) { LnbTableN->SetAsInteger(LnbTableCode->AsInteger() + 1); }

void TDM_Q4n::TrTableAfterInsert(MemTable&)
{
    TrTableN->SetAsInteger(TrTableCode->AsInteger() + 1);
    TrTableSatIdx->SetAsInteger(SatelliteTableCode->AsInteger());
    TrTableFreq->SetAsInteger(0);
    TrTableSr->SetAsInteger(0);
    TrTablePolar->SetAsInteger(0);
    TrTableUsed->SetAsBoolean(false);
    frmMain->SetTBXStatusBar1PanelCaption(3, TrTableN->AsString());
}

void TDM_Q4n::ServiceTableAfterInsert(MemTable&)
{
    // The view's count does not include the new row until it is posted.
    ServiceTableLogicalChNum->SetAsInteger(ServiceTable.RecordCount());
    ServiceTableN->SetAsInteger(ServiceTableCode->AsInteger() + 1);
    ServiceTableName->SetAsString(kNewServiceName);
    for (Field* f : {ServiceTableSvcId, ServiceTablePmtPid, ServiceTablePcrPid, ServiceTableVideoPid, ServiceTableAudioPid})
        f->SetAsInteger(0);
    ServiceTableTpIdx->SetAsInteger(TrTableCode->AsInteger());
    ServiceTableFavIdx->SetAsInteger(0);
    ServiceTableSoundMode->SetAsInteger(0);
    ServiceTableSoundLevel->SetAsInteger(0);
    ServiceTableSatIdx->SetAsInteger(SatelliteTableCode->AsInteger());
    // The radio tab adds radio services; the TV tab, and any other tab from which the command is
    // reachable, adds TV services, so that the new row is shown and saved.
    ServiceTableTypCh->SetAsInteger(frmMain->PageControl1ActivePageIndex() == 1 ? 0 : 1);
    ServiceTablecsCaSysId->SetAsString("00000000");
    ServiceTablecsProviderId->SetAsString("00000000");
    frmMain->SetTBXStatusBar1PanelCaption(5, ServiceTableLogicalChNum->AsString());
}

void TDM_Q4n::GroupFavTableAfterInsert(MemTable&)
{
    GroupFavTableN->SetAsInteger(GroupFavTableCode->AsInteger() + 1);
}

void TDM_Q4n::FavTableAfterInsert(MemTable&)
{
    FavTableGroupFav_Code->SetAsInteger(GroupFavTableCode->AsInteger());
    FavTableService_Code->SetAsInteger(ServiceTableCode->AsInteger());
    FavTableTypCh->SetValue(ServiceTableTypCh->AsValue());
    FavTableSatName->SetAsString(ServiceTableSatName->AsString());
}

void TDM_Q4n::AlarmTableAfterInsert(MemTable&)
{
    AlarmTableSTime->SetAsDateTime(TimeOf(Now()));
    AlarmTableLongTime->SetAsDateTime(EncodeTime(1, 0));
    AlarmTableSDate->SetAsDateTime(Today());
    AlarmTablealarmDays->SetAsInteger(0);
    AlarmTablealarmType->SetAsInteger(1);
    AlarmTablealarmMode->SetAsInteger(1);
    AlarmTableSvcIdx->SetAsInteger(0);
}

// ---------------------------------------------------------------- caches

void TDM_Q4n::SatelliteTableBeforePost(MemTable&)
{
    if (SatSlot* e = SatEntry(SatelliteTableCode->AsInteger())) e->name = SatelliteTableName->AsString();
}

void TDM_Q4n::TrTableBeforePost(MemTable&)
{
    if (TpSlot* e = TpEntry(TrTableCode->AsInteger())) e->freq = TrTableFreq->AsInteger();
}

// ---------------------------------------------------------------- calculated fields

void TDM_Q4n::TrTableCalcFields(MemTable&)
{
    TrTableSatName->SetAsString(CachedSatName(TrTableSatIdx->AsInteger()));  // no copy of the name
    TrTableTpName->SetAsString(TrTableFreq->AsString() + ", " + TrTablePol->AsString() + ", " + TrTableSr->AsString());
}

void TDM_Q4n::ServiceTableCalcFields(MemTable&)
{
    ServiceTableSatName->SetAsString(CachedSatName(ServiceTableSatIdx->AsInteger()));
    if (const TpSlot* tp = TpEntry(ServiceTableTpIdx->AsInteger())) ServiceTableTpName->SetAsInteger(tp->freq);
    else ServiceTableTpName->Clear();
}

void TDM_Q4n::AlarmTableCalcFields(MemTable&)
{
    std::string days;
    const int32_t bits = AlarmTablealarmDays->AsInteger();
    for (int i = 0; i < 7; ++i)
        if (IsBitSet(bits, i + 1)) days += WeekDayNames[i];
    AlarmTablealarmDaysName->SetAsString(days);
}

// ---------------------------------------------------------------- cascades

void TDM_Q4n::ServiceTableBeforeDelete(MemTable&)
{
    FavTable.SetFilter("Service_Code = " + ServiceTableCode->AsString());
    FavTable.First();
    while (!FavTable.IsEmpty()) FavTable.Delete();
}

void TDM_Q4n::FavTableBeforeDelete(MemTable&)
{
    if (!ServiceTable.Locate("Code", FavTableService_Code->AsInteger())) return;
    const int g = (GroupFavTableN->AsInteger() - 1) & 31;
    uint32_t bits = static_cast<uint32_t>(ServiceTableFavIdx->AsInteger()) & 0xFFFFu;
    if (g < 16) bits &= ~(1u << g);
    ServiceTable.Edit();
    ServiceTableFavIdx->SetAsInteger(static_cast<int32_t>(bits));
    ServiceTable.Post();
}

// ---------------------------------------------------------------- timer end time

void TDM_Q4n::AlarmTableLongTimeChange(Field&)
{
    AlarmTableETime->SetAsDateTime(AlarmTableSTime->AsDateTime() + AlarmTableLongTime->AsDateTime());
}

// ---------------------------------------------------------------- mirroring into the main window

void TDM_Q4n::SatelliteTableAfterScroll(MemTable&)
{
    frmMain->SetTBXSpinEditItemText(3, std::to_string(SatelliteTable.RecNo()));
}

void TDM_Q4n::TrTableAfterScroll(MemTable&) { frmMain->SetTBXSpinEditItemText(4, std::to_string(TrTable.RecNo())); }

// The channel editors show the current service's place among its kind rather than its stored N,
// which only a load or a save sets right: an added channel gets Code + 1 and a move changes no field.
void TDM_Q4n::ServiceTableAfterScroll(MemTable&) { frmMain->ShowServicePlace(); }

int TDM_Q4n::ServicePlace() const
{
    if (!ServiceTable.Active()) return 0;
    const int recNo = ServiceTable.RecNo();
    if (recNo < 1) return 0;
    const int32_t kind = ServiceTableTypCh->AsInteger();
    int place = 1;
    for (int r = 1; r < recNo; ++r) {
        MemTable::RowReader reader(ServiceTable, ServiceTable.OrderRow(r));
        if (ServiceTableTypCh->AsInteger() == kind) ++place;
    }
    return place;
}

int TDM_Q4n::ServiceRecNoOfPlace(int32_t kind, int place) const
{
    if (place < 1) return -1;
    int seen = 0;
    for (int r = 1; r <= ServiceTable.OrderCount(); ++r) {
        MemTable::RowReader reader(ServiceTable, ServiceTable.OrderRow(r));
        if (ServiceTableTypCh->AsInteger() == kind && ++seen == place) return r;
    }
    return -1;
}

void TDM_Q4n::AlarmTableAfterScroll(MemTable&)
{
    if (!frmMain->TBXDockablePanel3Visible()) return;
    const int32_t bits = AlarmTablealarmDays->AsInteger();
    for (int k = 1; k <= 7; ++k) frmMain->SetDBCheckBoxEh_Checked(k, IsBitSet(bits, k));
}
