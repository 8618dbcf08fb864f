// The timer section: each record names its service by the service's position in the TV or the
// radio section, and its dates as 16-bit Modified Julian Dates.

#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "data/data_module.h"
#include "fdu/fdu.h"

namespace {

constexpr size_t kAlarmRecordSize = 20;
constexpr int kMinutesPerDay = 24 * 60;
constexpr int32_t kMjd1945 = 31456;  // 1 January 1945 as a Modified Julian Date

double Date1945() { return EncodeDate(1945, 1, 1); }

// A time of day from an hour and a minute byte; anything past 23:59 is a conversion error.
int MinuteOfDay(uint8_t hour, uint8_t minute)
{
    if (hour > 23 || minute > 59)
        throw ConvertError("'" + std::to_string(hour) + ":" + std::to_string(minute) + "' is not a valid date and time");
    return hour * 60 + minute;
}

// Whether both times of a timer record are times of day.
bool ValidTimes(const uint8_t* r) { return r[1] <= 23 && r[0] <= 59 && r[5] <= 23 && r[4] <= 59; }

double TimeFromMinutes(int minutes) { return minutes / static_cast<double>(kMinutesPerDay); }

// A date as a 16-bit Modified Julian Date. Dates outside the 16-bit range are held at its ends, so
// that no timer is written as an empty record (0) or moved by a wrap-around into another century.
uint32_t MjdOf(double date)
{
    const double days = std::floor(DateOf(date) - Date1945()) + kMjd1945;
    if (!(days >= 1.0)) return 1;
    if (days > 65535.0) return 65535;
    return static_cast<uint32_t>(days);
}

void TimeBytes(double time, uint8_t* minuteByte, uint8_t* hourByte)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(time, h, m, s, ms);
    *minuteByte = static_cast<uint8_t>(m);
    *hourByte = static_cast<uint8_t>(h);
}

// The services a timer can name: the first row in the table's order for each kind and number,
// as the filter text "TypCh = <kind> and N =<number>" would show it. A field without a value
// passes no comparison, so such rows name nothing. Only the positions the timers ask for are
// kept, and the walk ends once each of them is found.
class ServiceByPosition {
public:
    void Want(int32_t kind, int64_t n)
    {
        if (n <= INT32_MAX) codes_.emplace(Key(kind, static_cast<int32_t>(n)), std::nullopt);
    }
    void Build(TDM_Q4n& dm)
    {
        size_t open = codes_.size();
        const MemTable& services = dm.ServiceTable;
        for (RowHandle r : dm.ServiceTable.Snapshot()) {
            if (open == 0) break;
            const Cell* kind = services.StoredCell(r, *dm.ServiceTableTypCh);
            const Cell* n = services.StoredCell(r, *dm.ServiceTableN);
            if (!kind || !n || !kind->IsInt() || !n->IsInt()) continue;
            const auto it = codes_.find(Key(kind->Int(), n->Int()));
            if (it == codes_.end() || it->second) continue;  // not asked for, or an earlier row has it
            it->second = services.StoredInteger(r, *dm.ServiceTableCode);
            --open;
        }
    }
    // The Code of the service, or 0 when there is none.
    int32_t Find(int32_t kind, int64_t n) const
    {
        if (n > INT32_MAX) return 0;
        const auto it = codes_.find(Key(kind, static_cast<int32_t>(n)));
        return it == codes_.end() || !it->second ? 0 : *it->second;
    }

private:
    static uint64_t Key(int32_t kind, int32_t n)
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32 | static_cast<uint32_t>(n);
    }
    std::unordered_map<uint64_t, std::optional<int32_t>> codes_;
};

// What a timer record names: its kind of service (TV 1, radio 0) and the position in that kind.
int32_t TimerServiceKind(const uint8_t* r) { return (r[16] & 0x0F) == 0 ? 1 : 0; }
int64_t TimerServicePosition(const uint8_t* r) { return GetU16(r + 10) + int64_t{1}; }

}  // namespace

bool CFdu::ReadAlarms(const FduBlock& block)
{
    if (block.length < kFduTableHeaderSize) return false;
    const uint16_t count = GetU16(block.payload);
    if (static_cast<uint64_t>(count) * kAlarmRecordSize > block.length - kFduTableHeaderSize) return false;
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.AlarmTable;
    MemTable& services = dm.ServiceTable;
    const uint8_t* records = block.payload + kFduTableHeaderSize;
    // Each timer's service is the first row that the filter "TypCh = <kind> and N =<number>"
    // shows. Rather than set that filter per timer (two walks of the service table each), the
    // rows are indexed once; the filter text ends empty as it would, and stays untouched when
    // no timer is read.
    ServiceByPosition byPosition;
    bool servicesIndexed = false;
    // The reader writes every field the insert rule gives a timer, so the rows are appended with
    // the insert and scroll rules quiet, but for the last timer, whose effects on the window are
    // those that stay, and a timer that will be refused, whose rules run before it goes, as row
    // by row.
    size_t last = count;
    for (size_t i = count; i-- > 0;)
        if (GetU16(records + i * kAlarmRecordSize + 2) != 0) {
            last = i;
            break;
        }
    std::optional<MemTable::QuietRules> quiet(std::in_place, t);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = records + i * kAlarmRecordSize;
        const uint16_t startDate = GetU16(r + 2);
        if (startDate == 0) continue;  // an empty timer slot
        if (i == last || !ValidTimes(r)) quiet.reset();
        t.Append();
        try {
            const int start = MinuteOfDay(r[1], r[0]);
            const int end = MinuteOfDay(r[5], r[4]);
            dm.AlarmTableSTime->SetAsDateTime(TimeFromMinutes(start));
            dm.AlarmTableETime->SetAsDateTime(TimeFromMinutes(end));
            // Equal times are a full day, which the time field holds as 0:00.
            const int duration = end > start ? end - start : end - start + kMinutesPerDay;
            dm.AlarmTableLongTime->SetAsDateTime(TimeFromMinutes(duration));
            dm.AlarmTableSDate->SetAsDateTime(Date1945() + (static_cast<int32_t>(startDate) - kMjd1945));
            dm.AlarmTablealarmType->SetAsInteger(r[17]);
            dm.AlarmTablealarmMode->SetAsInteger(r[16] >> 4);
            const int svcType = TimerServiceKind(r);
            dm.AlarmTablealarmSvcType->SetAsInteger(svcType);
            if (!servicesIndexed) {
                services.SetFilter("");
                for (size_t k = i; k < count; ++k) {
                    const uint8_t* later = records + k * kAlarmRecordSize;
                    if (GetU16(later + 2) != 0) byPosition.Want(TimerServiceKind(later), TimerServicePosition(later));
                }
                byPosition.Build(dm);
                servicesIndexed = true;
            }
            dm.AlarmTableSvcIdx->SetAsInteger(byPosition.Find(svcType, TimerServicePosition(r)));
            dm.AlarmTablealarmDays->SetAsInteger(r[18]);
            t.Post();
        } catch (...) {
            // The timer being read is dropped; the rows read before it stay.
            t.Cancel();
            throw;
        }
    }
    return true;
}

uint8_t* CFdu::WriteAlarms(FduPlace place)
{
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& t = dm.AlarmTable;
    MemTable& services = dm.ServiceTable;
    const std::vector<RowHandle> rows = t.Snapshot();
    if (rows.size() > 0xFFFF) throw FduImageFull();
    const uint32_t length = static_cast<uint32_t>(kFduTableHeaderSize + kAlarmRecordSize * rows.size());
    place.Reserve(length);
    uint8_t* p = place.Payload();
    std::memset(p, 0, length);
    PutU16(p, static_cast<uint32_t>(rows.size()));  // RecordSize stays 0
    for (size_t k = 0; k < rows.size(); ++k) {
        MemTable::RowReader reader(t, rows[k]);
        uint8_t* r = p + kFduTableHeaderSize + k * kAlarmRecordSize;
        const double start = dm.AlarmTableSTime->AsDateTime();
        const double end = dm.AlarmTableETime->AsDateTime();
        TimeBytes(start, &r[0], &r[1]);
        const uint32_t startDate = MjdOf(dm.AlarmTableSDate->AsDateTime());
        PutU16(r + 2, startDate);
        TimeBytes(end, &r[4], &r[5]);
        PutU16(r + 6, TimeOf(start) > TimeOf(end) ? startDate + 1 : startDate);
        PutU16(r + 8, 0x00FF);
        // The service by its position in its section, as the service writers have just numbered
        // it. A timer whose service is gone, or is written in neither section, would make the
        // receiver record whatever channel stands first: it is written switched off, at position
        // 0, with the kind the timer itself records.
        uint32_t position = 0;
        bool radio = dm.AlarmTablealarmSvcType->AsInteger() == 0;
        const bool serviceWritten =
            services.Locate("Code", dm.AlarmTableSvcIdx->AsInteger()) && !dm.ServiceTableTypCh->IsNull() &&
            (dm.ServiceTableTypCh->AsInteger() == 0 || dm.ServiceTableTypCh->AsInteger() == 1);
        if (serviceWritten) {
            position = static_cast<uint32_t>(dm.ServiceTableN->AsInteger() - 1) & 0xFFFFu;
            radio = dm.ServiceTableTypCh->AsInteger() == 0;
        }
        PutU16(r + 10, position);
        const uint32_t mode = serviceWritten ? static_cast<uint32_t>(dm.AlarmTablealarmMode->AsInteger()) & 0x0F : 0;
        r[16] = static_cast<uint8_t>(mode << 4 | (radio ? 1u : 0u));
        r[17] = static_cast<uint8_t>(dm.AlarmTablealarmType->AsInteger());
        r[18] = static_cast<uint8_t>(dm.AlarmTablealarmDays->AsInteger());
        r[19] = 1;
    }
    return place.Finish(FDU_SEC_ALARMS, length);
}
