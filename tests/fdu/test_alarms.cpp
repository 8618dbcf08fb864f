// The timer section: times, durations and Modified Julian Dates, the service found by its
// position within its kind, the conversion error, and the record layout written back.

#include "support_sections_sat.h"

using satfix::Bytes;
using satfix::RunWriter;
using satfix::StoredBlock;
using satfix::WrittenBlock;

namespace {

// Checks how the codec turns the timer section's 20-byte records into rows of the timer table and
// back. The load tests build records by hand, wrap them in a stored block and compare the rows
// that the reader leaves. The save tests post rows, run the writer on a zeroed image and compare
// its bytes, and some feed that payload back to the reader. Both directions depend on the service
// table, which the fixture fills first: a record names a service by kind and zero-based position,
// while a row holds the service's Code.
constexpr size_t kRec = 20;
// The Modified Julian Date of 1 January 1945, used as a base so that expected dates are simple
// offsets: adding 31 gives 1 February 1945.
constexpr uint16_t kMjd1945 = 31456;

// The fields of a record that the reader takes, with defaults that make a valid timer from 8:00 to
// 9:00 on the first TV service. Each test overrides only what it is about. The date must stay
// nonzero, because a zero date marks an empty slot.
struct Timer {
    uint8_t startHour = 8, startMinute = 0;
    uint16_t date = kMjd1945;
    uint8_t endHour = 9, endMinute = 0;
    uint16_t position = 0;
    // The high four bits are the mode and the low four the service kind, where 0 is TV and any
    // other value radio. 0x10 is therefore mode 1 on a TV service.
    uint8_t modeAndKind = 0x10;
    uint8_t type = 1;
    uint8_t days = 0;
};

// Minutes come before hours in both times. The bytes not set here stay zero, among them the end
// date at 6, which the writer fills but the reader ignores.
Bytes AlarmRecord(const Timer& t)
{
    Bytes r(kRec);
    r.U8(0, t.startMinute).U8(1, t.startHour).U16(2, t.date).U8(4, t.endMinute).U8(5, t.endHour);
    r.U16(10, t.position).U8(16, t.modeAndKind).U8(17, t.type).U8(18, t.days);
    return r;
}

// Puts the 16-byte table head before the records. The record size defaults to 0 because that is
// what the writer stores; the reader steps by 20 bytes whatever it says. Tests of bad counts
// overwrite the first two bytes afterwards.
std::vector<uint8_t> AlarmPayload(const std::vector<Bytes>& records, uint16_t recordSize = 0)
{
    std::vector<uint8_t> p(16, 0);
    PutU16(&p[0], static_cast<uint16_t>(records.size()));
    PutU16(&p[2], recordSize);
    for (const Bytes& r : records) p.insert(p.end(), r.Get().begin(), r.Get().end());
    return p;
}

// Adds two TV services (TypCh 1) and three radio services (TypCh 0) to the emptied tables. N
// counts from 1 within each kind, so a record's position is N - 1: radio3, with N 3, is stored as
// position 2.
class AlarmSection : public satfix::SectionTest {
protected:
    AlarmSection()
    {
        // A service that no timer names takes Code 0, so that "no service found" (SvcIdx 0) is
        // told apart from every real service below.
        AddService(5, 99);
        tv1 = AddService(1, 1);
        tv2 = AddService(1, 2);
        radio1 = AddService(0, 1);
        radio2 = AddService(0, 2);
        radio3 = AddService(0, 3);
    }

    // Returns the Code that the table gave the new row. It is taken from the last row shown, so
    // call this only while no filter hides the new service and before rows are moved behind it.
    int32_t AddService(int typCh, int n)
    {
        AddRow(dm.ServiceTable, [&] {
            dm.ServiceTableTypCh->SetAsInteger(typCh);
            dm.ServiceTableN->SetAsInteger(n);
        });
        return Column(dm.ServiceTableCode).back();
    }

    // The temporary block owns the bytes that the reader works on and lives until the end of the
    // full expression, so they outlast the ReadAlarms call.
    bool Read(const std::vector<uint8_t>& payload) { return fdu.ReadAlarms(StoredBlock(FDU_SEC_ALARMS, payload).Block()); }
    bool Read(const std::vector<Timer>& timers)
    {
        std::vector<Bytes> recs;
        for (const Timer& t : timers) recs.push_back(AlarmRecord(t));
        return Read(AlarmPayload(recs));
    }
    WrittenBlock Write() { return RunWriter([this](FduPlace p) { return fdu.WriteAlarms(p); }); }

    // A timer as the user makes it: start, duration (the end follows by the table rule), date.
    void AddTimer(int sh, int sm, int lh, int lm, double date, int svcIdx, int svcType = 1, int mode = 1, int type = 1,
                  int days = 0)
    {
        AddRow(dm.AlarmTable, [&] {
            dm.AlarmTableSTime->SetAsDateTime(EncodeTime(sh, sm));
            dm.AlarmTableLongTime->SetAsDateTime(EncodeTime(lh, lm));
            dm.AlarmTableSDate->SetAsDateTime(date);
            dm.AlarmTableSvcIdx->SetAsInteger(svcIdx);
            dm.AlarmTablealarmSvcType->SetAsInteger(svcType);
            dm.AlarmTablealarmMode->SetAsInteger(mode);
            dm.AlarmTablealarmType->SetAsInteger(type);
            dm.AlarmTablealarmDays->SetAsInteger(days);
        });
    }
    // Closing the in-memory table drops its rows. The services stay with their Codes, so timers
    // loaded afterwards can be compared with the same expected links.
    void EmptyTimers()
    {
        dm.AlarmTable.Close();
        dm.AlarmTable.Open();
    }

    static std::string Time(Field* f) { return TimeToStr(f->AsDateTime()); }
    static std::string Date(Field* f) { return DateToStr(f->AsDateTime()); }

    int32_t tv1 = 0, tv2 = 0, radio1 = 0, radio2 = 0, radio3 = 0;
};

// ---------------------------------------------------------------- load

TEST_F(AlarmSection, LoadTakesEveryFieldOfARecord)
{
    // Ends at 1:15 after starting at 22:30, so the duration runs past midnight to 2:45. Days 130
    // is 0x82, bits 1 and 7, which the table shows as Monday and Sunday.
    Timer t{.startHour = 22, .startMinute = 30, .date = kMjd1945 + 31, .endHour = 1, .endMinute = 15, .position = 1,
            .modeAndKind = 0x30, .type = 0, .days = 130};
    Bytes rec = AlarmRecord(t);
    // The end date of 7 contradicts the start date, yet the expected duration is unchanged: it
    // comes from the two times of day alone. The record size of 77 below is wrong on purpose too.
    rec.U16(6, 7).U16(8, 0x1234).U8(12, 9).U8(15, 9).U8(19, 0xEE);  // not read
    ASSERT_TRUE(Read(AlarmPayload({rec}, 77)));

    ASSERT_EQ(dm.AlarmTable.RecordCount(), 1);
    dm.AlarmTable.First();
    EXPECT_EQ(Time(dm.AlarmTableSTime), "22:30");
    EXPECT_EQ(Time(dm.AlarmTableETime), "1:15");
    EXPECT_EQ(Time(dm.AlarmTableLongTime), "2:45");
    EXPECT_EQ(Date(dm.AlarmTableSDate), "01.02.1945");
    EXPECT_EQ(dm.AlarmTablealarmMode->AsInteger(), 3);
    EXPECT_EQ(dm.AlarmTablealarmSvcType->AsInteger(), 1);
    EXPECT_EQ(dm.AlarmTablealarmType->AsInteger(), 0);
    EXPECT_EQ(dm.AlarmTablealarmDays->AsInteger(), 130);
    EXPECT_EQ(dm.AlarmTablealarmDaysName->AsString(), "Mo.Su.");
    EXPECT_EQ(dm.AlarmTableSvcIdx->AsInteger(), tv2);
    // The lookup must leave the service table unfiltered, with all six services of the fixture
    // visible again.
    EXPECT_EQ(dm.ServiceTable.Filter(), "");
    EXPECT_EQ(dm.ServiceTable.RecordCount(), 6);
}

TEST_F(AlarmSection, EmptySlotsAreSkipped)
{
    std::vector<Timer> timers(64);
    // Only slots 3, 19, 35 and 51 get a date, hence four rows. The others keep valid times and a
    // mode, which shows that the zero date alone makes a slot empty.
    for (size_t i = 0; i < timers.size(); ++i) timers[i].date = i % 16 == 3 ? static_cast<uint16_t>(kMjd1945 + i) : 0;
    ASSERT_TRUE(Read(timers));
    EXPECT_EQ(dm.AlarmTable.RecordCount(), 4);
}

TEST_F(AlarmSection, DurationRunsThroughMidnightAndEqualTimesAreAFullDay)
{
    struct Case {
        uint8_t sh, sm, eh, em;
        const char* end;
        const char* duration;
    };
    // The duration is the end minus the start, with a day added when that is negative: 0:01 to
    // 0:00 gives 23:59. Equal times give 0:00, which is how the table holds a full day.
    const std::vector<Case> cases = {
        {22, 30, 1, 15, "1:15", "2:45"},  {10, 0, 10, 0, "10:00", "0:00"}, {8, 0, 9, 30, "9:30", "1:30"},
        {23, 59, 0, 0, "0:00", "0:01"},   {0, 0, 23, 59, "23:59", "23:59"}, {0, 1, 0, 0, "0:00", "23:59"},
    };
    std::vector<Timer> timers;
    for (const Case& c : cases) timers.push_back({.startHour = c.sh, .startMinute = c.sm, .endHour = c.eh, .endMinute = c.em});
    ASSERT_TRUE(Read(timers));
    dm.AlarmTable.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sh) + ":" + std::to_string(c.sm));
        EXPECT_EQ(Time(dm.AlarmTableETime), c.end);
        EXPECT_EQ(Time(dm.AlarmTableLongTime), c.duration);
        dm.AlarmTable.Next();
    }
}

TEST_F(AlarmSection, StartDatesAreModifiedJulianDates)
{
    struct Case {
        uint16_t mjd;
        const char* date;
    };
    // Covers month and year ends, the leap days of 1948 and 2024, and both ends of the usable
    // 16-bit range. It starts at 1 because date 0 would be skipped as an empty slot, and the rows
    // would then no longer line up with the cases.
    const std::vector<Case> cases = {
        {31456, "01.01.1945"}, {31821, "01.01.1946"}, {31486, "31.01.1945"}, {31487, "01.02.1945"},
        {32610, "29.02.1948"}, {32611, "01.03.1948"}, {60369, "29.02.2024"}, {60675, "31.12.2024"},
        {60676, "01.01.2025"}, {1, "18.11.1858"},     {65535, "22.04.2038"},
    };
    std::vector<Timer> timers;
    for (const Case& c : cases) timers.push_back({.date = c.mjd});
    ASSERT_TRUE(Read(timers));
    dm.AlarmTable.First();
    for (const Case& c : cases) {
        EXPECT_EQ(Date(dm.AlarmTableSDate), c.date) << c.mjd;
        dm.AlarmTable.Next();
    }
}

TEST_F(AlarmSection, ModeAndServiceKindShareOneByte)
{
    struct Case {
        uint8_t byte16;
        int mode, svcType;
    };
    // The stored kind and alarmSvcType run opposite ways: low bits 0 give 1 (TV) and any nonzero
    // low bits give 0 (radio). So 0x13 is mode 1, radio, and 0xFF is mode 15, radio.
    const std::vector<Case> cases = {{0x21, 2, 0}, {0x10, 1, 1}, {0x13, 1, 0}, {0x00, 0, 1}, {0xFF, 15, 0}, {0x3F, 3, 0}};
    std::vector<Timer> timers;
    for (const Case& c : cases) timers.push_back({.modeAndKind = c.byte16});
    ASSERT_TRUE(Read(timers));
    dm.AlarmTable.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte16));
        EXPECT_EQ(dm.AlarmTablealarmMode->AsInteger(), c.mode);
        EXPECT_EQ(dm.AlarmTablealarmSvcType->AsInteger(), c.svcType);
        dm.AlarmTable.Next();
    }
}

TEST_F(AlarmSection, ServiceIsFoundByItsPositionWithinItsKind)
{
    struct Case {
        uint8_t kind;
        uint16_t position;
        int32_t svcIdx;  // 0: no service of that kind at that position
    };
    // Kind 0x12 finds radio2 just as 0x11 would, since any nonzero kind is radio. A position past
    // the last service of its kind still yields a row, with SvcIdx 0.
    const std::vector<Case> cases = {
        {0x10, 0, tv1},    {0x10, 1, tv2}, {0x11, 0, radio1}, {0x11, 2, radio3},
        {0x12, 1, radio2}, {0x11, 10, 0},  {0x10, 2, 0},      {0x10, 0xFFFF, 0},
    };
    // A filter of the service grid does not hide the services the timers name.
    dm.ServiceTable.SetFilter("TypCh = 0");
    std::vector<Timer> timers;
    for (const Case& c : cases) timers.push_back({.position = c.position, .modeAndKind = c.kind});
    ASSERT_TRUE(Read(timers));
    EXPECT_EQ(dm.ServiceTable.Filter(), "");
    dm.AlarmTable.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.position));
        EXPECT_EQ(dm.AlarmTableSvcIdx->AsInteger(), c.svcIdx);
        dm.AlarmTable.Next();
    }
}

TEST_F(AlarmSection, ServiceLookupFollowsTheFilterRules)
{
    // Of two TV services numbered 3 the first in row order is found, here the one moved to the
    // top; a service without a number or without a kind passes no comparison.
    AddService(1, 3);
    const int32_t movedThree = AddService(1, 3);
    // A radio service with a null N. Position 0xFFFF below looks for number 65536, which would be
    // 0 if cut to 16 bits; a null must not pass for that 0.
    AddRow(dm.ServiceTable, [&] {
        dm.ServiceTableTypCh->SetAsInteger(0);
        dm.ServiceTableN->Clear();
    });
    // A service with N 4 but a null kind. Position 3 is looked up below as TV and as radio, and
    // neither may find it, although a null read as an integer could pass for radio's 0.
    AddRow(dm.ServiceTable, [&] {
        dm.ServiceTableTypCh->Clear();
        dm.ServiceTableN->SetAsInteger(4);
    });
    // Rows count from 1. The table now has ten, so this moves row 8, the second TV service
    // numbered 3, ahead of the first one. The lookup must then return it, which proves that row
    // order decides and not Code.
    dm.ServiceTable.MoveRecord(dm.ServiceTable.RecordCount() - 2, 1);
    ASSERT_TRUE(Read(std::vector<Timer>{{.position = 2, .modeAndKind = 0x10},
                                        {.position = 0xFFFF, .modeAndKind = 0x11},
                                        {.position = 3, .modeAndKind = 0x10},
                                        {.position = 3, .modeAndKind = 0x11}}));
    EXPECT_EQ(Column(dm.AlarmTableSvcIdx), (std::vector<int32_t>{movedThree, 0, 0, 0}));
    // The service grid shows every row again, from the first.
    EXPECT_EQ(dm.ServiceTable.Filter(), "");
    EXPECT_EQ(dm.ServiceTable.RecNo(), 1);
}

// The reader clears the service filter only once it has a timer to look up, so a section without
// timers leaves the user's view as it was.
TEST_F(AlarmSection, ASectionOfEmptySlotsLeavesTheServiceFilterAlone)
{
    dm.ServiceTable.SetFilter("TypCh = 0");
    ASSERT_TRUE(Read(std::vector<Timer>{{.date = 0}, {.date = 0}}));
    EXPECT_EQ(dm.AlarmTable.RecordCount(), 0);
    EXPECT_EQ(dm.ServiceTable.Filter(), "TypCh = 0");
}

TEST_F(AlarmSection, AnInvalidTimeStopsTheLoadAndDropsTheTimerBeingRead)
{
    struct Case {
        Timer bad;
        const char* message;
    };
    // The message gives hour and minute as plain numbers without padding, so 25 and 7 read '25:7'.
    // The last two cases have a valid start, so the error comes from the end time.
    const std::vector<Case> cases = {
        {{.startHour = 25, .startMinute = 7}, "'25:7' is not a valid date and time"},
        {{.startHour = 24, .startMinute = 0}, "'24:0' is not a valid date and time"},
        {{.startHour = 10, .startMinute = 60}, "'10:60' is not a valid date and time"},
        {{.endHour = 10, .endMinute = 60}, "'10:60' is not a valid date and time"},
        {{.endHour = 255, .endMinute = 255}, "'255:255' is not a valid date and time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EmptyTimers();
        try {
            // The bad timer stands between two good ones: the first is already posted and stays,
            // the second is dropped half filled, and the third is never reached. That leaves one
            // row.
            Read(std::vector<Timer>{Timer{}, c.bad, Timer{}});
            ADD_FAILURE() << "no conversion error";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(dm.AlarmTable.RecordCount(), 1);
        // Browse state shows that the unfinished insert was cancelled. Were it still pending,
        // moving to another row could post it.
        EXPECT_EQ(dm.AlarmTable.State(), TableState::Browse);
        dm.AlarmTable.First();  // the dropped timer does not come back
        EXPECT_EQ(dm.AlarmTable.RecordCount(), 1);
        EXPECT_EQ(dm.ServiceTable.Filter(), "");
    }
}

TEST_F(AlarmSection, ACountThePayloadCannotHoldIsRefused)
{
    std::vector<uint8_t> payload = AlarmPayload({AlarmRecord({}), AlarmRecord({})});
    // Three records are declared but the payload holds 16 + 40 bytes. The size is checked before
    // any row is added, so the two complete records are not loaded either.
    PutU16(&payload[0], 3);
    EXPECT_FALSE(Read(payload));
    EXPECT_FALSE(Read(std::vector<uint8_t>(15, 0)));
    EXPECT_EQ(dm.AlarmTable.RecordCount(), 0);
    // Leaves 55 bytes, one short of two records. The first record is whole, but the section is
    // still refused outright.
    payload.resize(16 + 2 * kRec - 1);
    PutU16(&payload[0], 2);
    EXPECT_FALSE(Read(payload));
    EXPECT_EQ(dm.AlarmTable.RecordCount(), 0);
}

// ---------------------------------------------------------------- save

TEST_F(AlarmSection, SaveWritesTheRecordLayout)
{
    // Starts at 22:30 and lasts 2:45, so it ends at 1:15 on the next day. radio3 becomes position
    // 2, and mode 2 with kind radio packs into 0x21.
    AddTimer(22, 30, 2, 45, EncodeDate(1945, 1, 1), radio3, 0, 2, 1, 130);
    const WrittenBlock w = Write();
    EXPECT_TRUE(w.returnedItsPlace);
    EXPECT_TRUE(w.restOfImageZero);
    EXPECT_EQ(w.tag, FDU_SEC_ALARMS);
    EXPECT_EQ(w.packed, 0);
    EXPECT_EQ(w.length, 16u + 20u);
    EXPECT_EQ(w.Count(), 1);
    EXPECT_EQ(w.RecordSize(), 0);
    EXPECT_EQ(std::vector<uint8_t>(w.payload.begin() + 4, w.payload.begin() + 16), std::vector<uint8_t>(12, 0));
    // The dates are little-endian: E0 7A is 0x7AE0, 31456, and the end date is one more. The FF at
    // byte 8 and the 1 at byte 19 are written for every timer, but the reader ignores both.
    const std::vector<uint8_t> expected = {30, 22, 0xE0, 0x7A, 15, 1, 0xE1, 0x7A, 0xFF, 0x00,
                                           2,  0,  0,    0,    0,  0, 0x21, 1,    130,  1};
    EXPECT_EQ(w.Record(0, kRec), expected);
    // The writer leaves the service table on the last service it located.
    EXPECT_EQ(dm.ServiceTableCode->AsInteger(), radio3);
}

TEST_F(AlarmSection, EndDateFollowsMidnightAndEqualTimesStayOnTheStartDate)
{
    struct Case {
        int sh, sm, lh, lm;
        uint8_t eh, em;
        uint16_t endDate;
    };
    // The end date moves on only when the end time is earlier than the start time. 23:59 plus 0:01
    // ends at 0:00 the next day, while a duration of 0:00 keeps the start date.
    const std::vector<Case> cases = {
        {22, 30, 2, 45, 1, 15, kMjd1945 + 1}, {10, 0, 0, 0, 10, 0, kMjd1945},  {8, 0, 1, 30, 9, 30, kMjd1945},
        {23, 59, 0, 1, 0, 0, kMjd1945 + 1},   {0, 0, 23, 59, 23, 59, kMjd1945},
    };
    for (const Case& c : cases) AddTimer(c.sh, c.sm, c.lh, c.lm, EncodeDate(1945, 1, 1), tv1);
    const WrittenBlock w = Write();
    ASSERT_EQ(w.Count(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> r = w.Record(k, kRec);
        EXPECT_EQ(r[0], cases[k].sm);
        EXPECT_EQ(r[1], cases[k].sh);
        EXPECT_EQ(GetU16(&r[2]), kMjd1945);
        EXPECT_EQ(r[4], cases[k].em);
        EXPECT_EQ(r[5], cases[k].eh);
        EXPECT_EQ(GetU16(&r[6]), cases[k].endDate);
    }
}

TEST_F(AlarmSection, SecondsAreDropped)
{
    // Sets no duration, so the one that the table gives a new row applies. 14:05:37 must be
    // written as 14:05, cut and not rounded up to 14:06.
    AddRow(dm.AlarmTable, [&] {
        dm.AlarmTableSTime->SetAsDateTime(EncodeTime(14, 5, 37));  // the insert rule takes the time of day
        dm.AlarmTableSvcIdx->SetAsInteger(tv1);
    });
    const std::vector<uint8_t> r = Write().Record(0, kRec);
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(r[1], 14);
    EXPECT_EQ(r[4], 5);  // one hour later, by the insert rule's duration
    EXPECT_EQ(r[5], 15);
}

TEST_F(AlarmSection, ServiceKindAndPositionComeFromTheNamedService)
{
    const double d = EncodeDate(2024, 3, 1);
    AddTimer(8, 0, 1, 0, d, radio3, /*svcType*/ 1);  // the service decides, not alarmSvcType
    AddTimer(8, 0, 1, 0, d, tv2, /*svcType*/ 0);
    AddTimer(8, 0, 1, 0, d, tv1, 1, /*mode*/ 0);      // a cleared timer is written all the same
    // A timer whose service is gone, or is written in neither section, is written switched off,
    // with the kind it records itself.
    AddTimer(8, 0, 1, 0, d, 999, /*svcType*/ 0);
    AddTimer(8, 0, 1, 0, d, 999, /*svcType*/ 1);
    // SvcIdx 0 does name a row here, the fixture's extra service with TypCh 5. Being neither TV
    // nor radio it has no position to write, so the timer is treated like those whose service is
    // gone.
    AddTimer(8, 0, 1, 0, d, 0, /*svcType*/ 1);
    const WrittenBlock w = Write();
    ASSERT_EQ(w.Count(), 6);
    struct Expect {
        uint16_t position;
        uint8_t byte16;
    };
    // The first two kinds follow the service against the timer's own alarmSvcType. The last three
    // have no service to write, so mode 1 becomes 0 and only the kind bit remains: 0x01 for the
    // radio timer, 0x00 for the TV ones.
    const std::vector<Expect> expected = {{2, 0x11}, {1, 0x10}, {0, 0x00}, {0, 0x01}, {0, 0x00}, {0, 0x00}};
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> r = w.Record(k, kRec);
        EXPECT_EQ(GetU16(&r[10]), expected[k].position);
        EXPECT_EQ(r[16], expected[k].byte16);
    }
}

TEST_F(AlarmSection, ATimerWithoutAWrittenServiceIsWrittenOffAndLoadsOff)
{
    const double d = EncodeDate(2024, 3, 1);
    AddTimer(22, 30, 2, 45, d, 999, /*svcType*/ 0, /*mode*/ 3, /*type*/ 0, /*days*/ 130);
    AddTimer(7, 15, 0, 30, d, tv2, 1, 2, 1, 4);
    const WrittenBlock w = Write();
    const std::vector<uint8_t> off = w.Record(0, kRec);
    EXPECT_EQ(off[0], 30);
    EXPECT_EQ(off[1], 22);
    EXPECT_EQ(off[4], 15);
    EXPECT_EQ(off[5], 1);
    EXPECT_EQ(GetU16(&off[6]), GetU16(&off[2]) + 1);
    EXPECT_EQ(GetU16(&off[10]), 0);
    EXPECT_EQ(off[16], 0x01) << "mode 0, radio as the timer records";
    EXPECT_EQ(off[17], 0);
    EXPECT_EQ(off[18], 130);
    EXPECT_EQ(w.Record(1, kRec)[16], 0x20) << "a timer with its service keeps its mode";
    // Switching off happens only in the written bytes; the writer must not change the mode in the
    // table.
    EXPECT_EQ(Column(dm.AlarmTablealarmMode), (std::vector<int32_t>{3, 2})) << "the rows stay as they are";

    EmptyTimers();
    ASSERT_TRUE(Read(w.payload));
    EXPECT_EQ(Column(dm.AlarmTablealarmMode), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Column(dm.AlarmTablealarmDays), (std::vector<int32_t>{130, 4}));
    // Position 0 is a real position, so after reloading, the timer whose service was gone points
    // to radio1. The mode of 0 is what marks it as switched off.
    EXPECT_EQ(Column(dm.AlarmTableSvcIdx), (std::vector<int32_t>{radio1, tv2})) << "position 0 of its kind";
}

TEST_F(AlarmSection, FieldsAreWrittenAsTheirLowBits)
{
    // Mode keeps four bits, so 0x25 becomes 5 and is stored as 0x50 without spilling into the
    // kind. Type and days keep eight bits each: 0x101 becomes 0x01 and 0x1FE becomes 0xFE.
    AddTimer(8, 0, 1, 0, EncodeDate(2024, 3, 1), tv1, 1, /*mode*/ 0x25, /*type*/ 0x101, /*days*/ 0x1FE);
    const std::vector<uint8_t> r = Write().Record(0, kRec);
    EXPECT_EQ(r[16], 0x50);
    EXPECT_EQ(r[17], 0x01);
    EXPECT_EQ(r[18], 0xFE);
}

TEST_F(AlarmSection, DatesOutsideTheSixteenBitRangeAreHeldAtItsEnds)
{
    struct Case {
        double date;
        uint16_t mjd;
    };
    // 17 November 1858 is day 0, which would read back as an empty slot, so the lower bound is 1.
    // 23 April 2038 is day 65536, which would wrap to 0 in 16 bits, so it is held at 65535.
    const std::vector<Case> cases = {
        {EncodeDate(1858, 11, 18), 1},     {EncodeDate(1858, 11, 17), 1}, {EncodeDate(1800, 1, 1), 1},
        {EncodeDate(2038, 4, 22), 65535},  {EncodeDate(2038, 4, 23), 65535}, {EncodeDate(2100, 1, 1), 65535},
        {EncodeDate(2024, 2, 29), 60369},
    };
    for (const Case& c : cases) AddTimer(8, 0, 1, 0, c.date, tv1);
    const WrittenBlock w = Write();
    for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(GetU16(&w.Record(k, kRec)[2]), cases[k].mjd) << k;
    // Every timer reads back as a row: none became an empty slot.
    EmptyTimers();
    ASSERT_TRUE(Read(w.payload));
    EXPECT_EQ(dm.AlarmTable.RecordCount(), static_cast<int>(cases.size()));
}

TEST_F(AlarmSection, AnEmptyTableWritesOnlyTheHead)
{
    const WrittenBlock w = Write();
    EXPECT_EQ(w.length, 16u);
    EXPECT_EQ(w.Count(), 0);
    EXPECT_TRUE(w.restOfImageZero);
}

TEST_F(AlarmSection, SaveThenLoadGivesTheSameTimers)
{
    // Each timer names an existing service and its alarmSvcType agrees with that service's kind.
    // Otherwise the save would take the kind from the service or switch the timer off, and the
    // rows would differ after loading.
    AddTimer(22, 30, 2, 45, EncodeDate(2024, 1, 31), radio3, 0, 2, 0, 130);
    AddTimer(10, 0, 0, 0, EncodeDate(2024, 2, 29), tv1, 1, 1, 1, 0x02);
    AddTimer(23, 59, 0, 1, EncodeDate(2023, 12, 31), tv2, 1, 3, 1, 0xFE);
    AddTimer(0, 0, 23, 59, EncodeDate(1945, 1, 1), radio1, 0, 0, 1, 0);
    struct Row {
        std::string start, end, duration, date;
        int mode, type, days, svcType, svc;
        bool operator==(const Row&) const = default;
    };
    auto rows = [&] {
        std::vector<Row> out;
        for (RowHandle h : dm.AlarmTable.Snapshot()) {
            // While r lives, the table's fields read the row of handle h, so it must stay in scope
            // although nothing uses it by name.
            MemTable::RowReader r(dm.AlarmTable, h);
            out.push_back({Time(dm.AlarmTableSTime), Time(dm.AlarmTableETime), Time(dm.AlarmTableLongTime),
                           Date(dm.AlarmTableSDate), dm.AlarmTablealarmMode->AsInteger(),
                           dm.AlarmTablealarmType->AsInteger(), dm.AlarmTablealarmDays->AsInteger(),
                           dm.AlarmTablealarmSvcType->AsInteger(), dm.AlarmTableSvcIdx->AsInteger()});
        }
        return out;
    };
    const std::vector<Row> before = rows();
    const WrittenBlock w = Write();
    EmptyTimers();
    ASSERT_TRUE(Read(w.payload));
    EXPECT_EQ(rows(), before);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[2].end, "0:00");
    EXPECT_EQ(before[3].duration, "23:59");
    // The same timers write the same bytes again.
    EXPECT_EQ(Write().payload, w.payload);
}

}  // namespace
