// The data module's members: the document tables with their fields, keys and start state, the
// lookup tables with their rows, the data sources, the module's settings storage, and the
// table behaviours the rest of the program relies on, seen through the module's tables.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/support_fixture.h"
#include "platform/table_error.h"

namespace {

using FT = FieldType;
using FK = FieldKind;

// One expected field, compared with the live field at the same position in its table. The first
// entry is a pointer to the module's member, not a field, so the list can be built once and
// applied to the new module each test gets. It lets the test prove that the member and the table's
// own list refer to the same object.
struct FieldSpec {
    Field* TDM_Q4n::*member;
    const char* name;
    FieldType type;
    // Compared for String fields only. The 0 in other rows is a filler and is not checked.
    int size;
    FieldKind kind;
    const char* label;  // "" when the label is the field name
    int width;          // 0: the framework's default
    bool shown;
    const char* mask;
};

// The order of the fields matters: the structure test walks this list and the table's fields by
// the same index.
struct TableSpec {
    MemTable TDM_Q4n::*table;
    std::vector<FieldSpec> fields;
};

// Shortens the pointers to members in the list below and is undefined again right after it.
#define F(member) &TDM_Q4n::member
// Shared by the three time fields of the timers. Masks are compared as plain text, so each
// character counts.
const char* const kTimeMask = "!90:00;1;_";
// Shared by csCaSysId, csProviderId and the card-sharing CaId.
const char* const kHexMask = "AA AA AA AA;0;_";

// The list is a local static, built on the first call and returned by reference, so later calls
// cost nothing and the reference stays valid.
const std::vector<TableSpec>& DocumentTableSpecs()
{
    // A field added to or moved in the module needs the same change here, because the number of
    // fields is asserted and each is matched by position. Field names do not always follow the
    // member: TrTablePol is named "Polar_Lookup" and labelled "Polar". SatName is calculated for
    // transponders and services but stored data in favourites, which is what lets a favourite keep
    // an old satellite name.
    static const std::vector<TableSpec> specs = {
        {&TDM_Q4n::SatelliteTable,
         {
             {F(SatelliteTableCode), "Code", FT::AutoInc, 0, FK::Data, "N", 8, false, ""},
             {F(SatelliteTableN), "N", FT::Integer, 0, FK::Data, "", 6, true, ""},
             {F(SatelliteTableName), "Name", FT::String, 32, FK::Data, "", 27, true, ""},
             {F(SatelliteTableUSALS), "USALS", FT::Float, 0, FK::Data, "", 10, true, ""},
             {F(SatelliteTablePosition), "Position", FT::Integer, 0, FK::Data, "", 12, false, ""},
             {F(SatelliteTableLnb_Index), "Lnb_Index", FT::Integer, 0, FK::Data, "", 12, false, ""},
             {F(SatelliteTableres), "res", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(SatelliteTablesatNum), "satNum", FT::Integer, 0, FK::Data, "", 0, false, ""},
         }},
        {&TDM_Q4n::LnbTable,
         {
             {F(LnbTableCode), "Code", FT::AutoInc, 0, FK::Data, "N", 0, false, ""},
             {F(LnbTableN), "N", FT::Integer, 0, FK::Data, "", 3, true, ""},
             {F(LnbTableType), "Type", FT::Integer, 0, FK::Data, "type", 0, false, ""},
             {F(LnbTableres0), "res0", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableFreq), "Freq", FT::Integer, 0, FK::Data, "Freq\\Single", 5, true, ""},
             {F(LnbTableLowFreq), "LowFreq", FT::Integer, 0, FK::Data, "LowFreq\\Universal", 10, true, ""},
             {F(LnbTableHighFreq), "HighFreq", FT::Integer, 0, FK::Data, "HighFreq\\Universal", 4, true, ""},
             {F(LnbTableDiseqc10Name), "Diseqc10Name", FT::String, 10, FK::Lookup, "Diseqc 1.0 ", 6, true, ""},
             {F(LnbTableDiseqc11Name), "Diseqc11Name", FT::String, 10, FK::Lookup, "Diseqc 1.1", 6, true, ""},
             {F(LnbTableDiseqc10), "Diseqc10", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableDiseqc11), "Diseqc11", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableLegacy), "Legacy", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableres1), "res1", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableres2), "res2", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableLnbPower), "LnbPower", FT::Boolean, 0, FK::Data, "", 5, true, ""},
             {F(LnbTableV12), "V12", FT::Boolean, 0, FK::Data, "", 3, true, ""},
             {F(LnbTableKh22), "Kh22", FT::Boolean, 0, FK::Data, "", 4, true, ""},
             {F(LnbTablePositioner), "Positioner", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableUsed), "Used", FT::Boolean, 0, FK::Data, "", 3, true, ""},
             {F(LnbTableResBit), "ResBit", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTablePositionerIdx), "PositionerIdx", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTablediseqc10_2), "diseqc10_2", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTablesaTCR_pos), "saTCR_pos", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTablesaTCR_ub), "saTCR_ub", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(LnbTableres3), "res3", FT::Integer, 0, FK::Data, "", 0, false, ""},
         }},
        {&TDM_Q4n::TrTable,
         {
             {F(TrTableCode), "Code", FT::AutoInc, 0, FK::Data, "", 0, false, ""},
             {F(TrTableN), "N", FT::Integer, 0, FK::Data, "", 3, true, ""},
             {F(TrTableNetName), "NetName", FT::String, 32, FK::Data, "", 5, true, ""},
             {F(TrTableFreq), "Freq", FT::Integer, 0, FK::Data, "", 5, true, ""},
             {F(TrTableSr), "Sr", FT::Integer, 0, FK::Data, "", 4, true, ""},
             {F(TrTableOrgNetId), "OrgNetId", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableTsId), "TsId", FT::Integer, 0, FK::Data, "", 4, true, ""},
             {F(TrTableSatIdx), "SatIdx", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableNameIndex), "NameIndex", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTablePolar), "Polar", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTablechNum), "chNum", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableresBits1), "resBits1", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableresBits2), "resBits2", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTablexorTs), "xorTs", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableresBits), "resBits", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTabletimeCalibrated), "timeCalibrated", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableotaTp), "otaTp", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTableresBits12), "resBits12", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(TrTablePol), "Polar_Lookup", FT::String, 1, FK::Lookup, "Polar", 4, true, ""},
             {F(TrTableSatName), "SatName", FT::String, 32, FK::Calculated, "", 7, true, ""},
             {F(TrTableUsed), "Used", FT::Boolean, 0, FK::Data, "", 0, false, ""},
             {F(TrTableTpName), "TpName", FT::String, 128, FK::Calculated, "", 0, false, ""},
         }},
        {&TDM_Q4n::ServiceTable,
         {
             {F(ServiceTableCode), "Code", FT::AutoInc, 0, FK::Data, "", 6, false, ""},
             {F(ServiceTableN), "N", FT::Integer, 0, FK::Data, "", 4, true, ""},
             {F(ServiceTableLogicalChNum), "LogicalChNum", FT::Integer, 0, FK::Data, "N", 3, false, ""},
             {F(ServiceTableCodePage), "CodePage", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTableName), "Name", FT::String, 32, FK::Data, "", 8, true, ""},
             {F(ServiceTableSvcId), "SvcId", FT::Integer, 0, FK::Data, "", 5, true, ""},
             {F(ServiceTablePmtPid), "PmtPid", FT::Integer, 0, FK::Data, "", 6, true, ""},
             {F(ServiceTablePcrPid), "PcrPid", FT::Integer, 0, FK::Data, "", 5, true, ""},
             {F(ServiceTableVideoPid), "VideoPid", FT::Integer, 0, FK::Data, "", 7, true, ""},
             {F(ServiceTableAudioPid), "AudioPid", FT::Integer, 0, FK::Data, "", 6, true, ""},
             {F(ServiceTableSatName), "SatName", FT::String, 32, FK::Calculated, "", 8, true, ""},
             {F(ServiceTableTpName), "TpName", FT::Integer, 0, FK::Calculated, "", 7, true, ""},
             {F(ServiceTableIsAc3), "IsAc3", FT::Boolean, 0, FK::Data, "Ac3", 3, false, ""},
             {F(ServiceTableAudioAuto), "AudioAuto", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableAudioRes), "AudioRes", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableNameIndex), "NameIndex", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableTpIdx), "TpIdx", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableFavIdx), "FavIdx", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableCaSystemId), "CaSystemId", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableresBits), "resBits", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableTunerNum), "TunerNum", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableIsSkip), "IsSkip", FT::Boolean, 0, FK::Data, "Skip", 4, false, ""},
             {F(ServiceTableIsCas), "IsCas", FT::Boolean, 0, FK::Data, "Cas", 3, false, ""},
             {F(ServiceTableIsLock), "IsLock", FT::Boolean, 0, FK::Data, "Lock", 4, false, ""},
             {F(ServiceTableIsRenamed), "IsRenamed", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableisHd), "isHd", FT::Boolean, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTableisUsedLcn), "isUsedLcn", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableSoundMode), "SoundMode", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableSoundLevel), "SoundLevel", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableresBits2), "resBits2", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTablesubtPid), "subtPid", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableresBits4), "resBits4", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTabletheme), "theme", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTablevideoStreamType), "videoStreamType", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTableaudioStreamType), "audioStreamType", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTablecsCaSysId), "csCaSysId", FT::String, 8, FK::Data, "", 0, false, kHexMask},
             {F(ServiceTablecsProviderId), "csProviderId", FT::String, 8, FK::Data, "", 0, false, kHexMask},
             {F(ServiceTablecurCaSystem), "curCaSystem", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTablecwKeyIndex), "cwKeyIndex", FT::Integer, 0, FK::Data, "", 0, false, ""},
             {F(ServiceTableTypCh), "TypCh", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableSatIdx), "SatIdx", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(ServiceTableCaSystem), "CaSystem", FT::String, 10, FK::Data, "", 7, true, ""},
         }},
        {&TDM_Q4n::GroupFavTable,
         {
             {F(GroupFavTableCode), "Code", FT::AutoInc, 0, FK::Data, "", 0, false, ""},
             {F(GroupFavTableN), "N", FT::Integer, 0, FK::Data, "", 0, true, ""},
             {F(GroupFavTableName), "Name", FT::String, 127, FK::Data, "", 0, true, ""},
         }},
        {&TDM_Q4n::FavTable,
         {
             {F(FavTableCode), "Code", FT::AutoInc, 0, FK::Data, "", 10, true, ""},
             {F(FavTableN), "N", FT::Integer, 0, FK::Data, "", 0, true, ""},
             {F(FavTableGroupFav_Code), "GroupFav_Code", FT::Integer, 0, FK::Data, "", 16, true, ""},
             {F(FavTableService_Code), "Service_Code", FT::Integer, 0, FK::Data, "", 20, true, ""},
             {F(FavTableTypCh), "TypCh", FT::Integer, 0, FK::Data, "", 0, true, ""},
             {F(FavTableSeviceName), "SeviceName", FT::String, 32, FK::Lookup, "Sevice Name", 0, true, ""},
             {F(FavTableSatName), "SatName", FT::String, 32, FK::Data, "", 0, true, ""},
         }},
        {&TDM_Q4n::AlarmTable,
         {
             {F(AlarmTableCode), "Code", FT::AutoInc, 0, FK::Data, "", 8, false, ""},
             {F(AlarmTableSTime), "STime", FT::Time, 0, FK::Data, "Время начала", 9, true, kTimeMask},
             {F(AlarmTableETime), "ETime", FT::Time, 0, FK::Data, "Время конца", 9, true, kTimeMask},
             {F(AlarmTableLongTime), "LongTime", FT::Time, 0, FK::Data, "Длит.", 10, true, kTimeMask},
             {F(AlarmTableSDate), "SDate", FT::Date, 0, FK::Data, "Дата начала", 8, true, "!99/99/00;1;_"},
             {F(AlarmTablealarmDays), "alarmDays", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(AlarmTablealarmDaysName), "alarmDaysName", FT::String, 50, FK::Calculated, "Дни недели", 0, true, ""},
             {F(AlarmTablealarmType), "alarmType", FT::Integer, 0, FK::Data, "Тип", 9, false, ""},
             {F(AlarmTablealarmTypeName), "alarmTypeName", FT::String, 10, FK::Lookup, "Тип", 0, true, ""},
             {F(AlarmTablealarmSvcType), "alarmSvcType", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(AlarmTableSvcTypeName), "SvcTypeName", FT::String, 10, FK::Lookup, "", 0, true, ""},
             {F(AlarmTablealarmMode), "alarmMode", FT::Integer, 0, FK::Data, "Режим", 10, false, ""},
             {F(AlarmTablealarmModeName), "alarmModeName", FT::String, 20, FK::Lookup, "Режим", 0, true, ""},
             {F(AlarmTableSvcIdx), "SvcIdx", FT::Integer, 0, FK::Data, "", 10, false, ""},
             {F(AlarmTableSvcName), "SvcName", FT::String, 32, FK::Lookup, "Канал", 0, true, ""},
         }},
        {&TDM_Q4n::CardShareTable,
         {
             {F(CardShareTableCode), "Code", FT::AutoInc, 0, FK::Data, "#", 5, true, ""},
             {F(CardShareTableCaId), "CaId", FT::String, 8, FK::Data, "", 12, true, kHexMask},
             {F(CardShareTableProviderId), "ProviderId", FT::Memo, 0, FK::Data, "", 100, true, ""},
         }},
    };
    return specs;
}
#undef F

// One expected row of a lookup table. The table is again a pointer to a member, resolved against
// the module of the running test.
struct LookupRow {
    MemTable TDM_Q4n::*table;
    int code;
    std::string name;
};

// The 46 rows, in the order the creation handler fills them, with the built-in timer names.
std::vector<LookupRow> BuiltInLookupRows(const std::string& mode1, const std::string& mode2, const std::string& mode3,
                                         const std::string& type0, const std::string& type1)
{
    // These 17 rows are followed by 16 for DiSEqC_11Mode, 7 for TypLNBMode, 4 for AlarmMode and 2
    // for AlarmType, which makes 46. The order within each table is checked later, so rows must
    // not be sorted or regrouped there.
    std::vector<LookupRow> rows = {
        {&TDM_Q4n::PolarName, 0, "V"},
        {&TDM_Q4n::PolarName, 1, "H"},
        {&TDM_Q4n::SoundMode, 0, "Stereo"},
        {&TDM_Q4n::SoundMode, 1, "Mono"},
        {&TDM_Q4n::SoundMode, 2, "Left"},
        {&TDM_Q4n::SoundMode, 3, "Right"},
        {&TDM_Q4n::ChMode, 0, "Radio"},
        {&TDM_Q4n::ChMode, 1, "TV"},
        {&TDM_Q4n::PositionerMode, 0, "Off"},
        {&TDM_Q4n::PositionerMode, 1, "DiSEqC 1.2"},
        {&TDM_Q4n::PositionerMode, 2, "USALS"},
        {&TDM_Q4n::DiSEqC_10Mode, 0, "Off"},
        {&TDM_Q4n::DiSEqC_10Mode, 1, "1/4"},
        {&TDM_Q4n::DiSEqC_10Mode, 2, "2/4"},
        {&TDM_Q4n::DiSEqC_10Mode, 3, "3/4"},
        {&TDM_Q4n::DiSEqC_10Mode, 4, "4/4"},
        {&TDM_Q4n::DiSEqC_11Mode, 0, "Off"},
    };
    const char* d11[] = {"1/16", "2/16", "3/16", "4/16",  "5/16",  "6/16",  "7/16",  "8/16",
                         "9/16", "10/16", "11/16", "12/16", "13/16", "14/16", "15/16", "16/16"};
    // Code 0 is the "Off" row above, so the names start at Code 1 and are read at c - 1: Code 1 is
    // "1/16" and Code 16 is "16/16".
    for (int c = 1; c <= 16; ++c) rows.push_back({&TDM_Q4n::DiSEqC_11Mode, c, d11[c - 1]});
    const char* lnb[] = {"Single",        "Universal",     "OCS-DP",       "Legacy Twin 1",
                         "Legacy Twin 2", "Legacy Quad 1", "Legacy Quad 2"};
    // Here the Code is the array index itself, from 0 for "Single" to 6 for "Legacy Quad 2".
    for (int c = 0; c <= 6; ++c) rows.push_back({&TDM_Q4n::TypLNBMode, c, lnb[c]});
    // "Off" is fixed, while the other three mode names and both type names come from the caller.
    rows.push_back({&TDM_Q4n::AlarmMode, 0, "Off"});
    rows.push_back({&TDM_Q4n::AlarmMode, 1, mode1});
    rows.push_back({&TDM_Q4n::AlarmMode, 2, mode2});
    rows.push_back({&TDM_Q4n::AlarmMode, 3, mode3});
    rows.push_back({&TDM_Q4n::AlarmType, 0, type0});
    rows.push_back({&TDM_Q4n::AlarmType, 1, type1});
    return rows;
}

// Windows-1251 bytes of the built-in Russian names.
const std::string kOnce = "\xCE\xE4\xE8\xED \xF0\xE0\xE7";              // Один раз
// Written as byte escapes because a Cyrillic literal would take the encoding of the source file.
// The compiler reads these bytes as they stand.
const std::string kDaily = "\xC5\xE6\xE5\xE4\xED\xE5\xE2\xED\xEE";       // Ежедневно
// The longest of the five names has 11 bytes and fits the 15 of AlarmMode's Name. In UTF-8 the
// same word would take 22.
const std::string kWeekly = "\xC5\xE6\xE5\xED\xE5\xE4\xE5\xEB\xFC\xED\xEE";  // Еженедельно
const std::string kView = "\xCF\xF0\xEE\xF1\xEC\xEE\xF2\xF0";           // Просмотр
// This name and kView belong to AlarmType, whose Name holds 10 characters.
const std::string kRecord = "\xC7\xE0\xEF\xE8\xF1\xFC";                  // Запись

// Adds nothing to the base fixture, and in particular opens no document. The start-state tests
// rely on this, and tests that need transponder rows call OpenDocument themselves.
class TablesTest : public DataModuleTest {};

// ---------------------------------------------------------------- structure

TEST_F(TablesTest, DocumentTablesHaveEveryFieldInOrderWithItsMember)
{
    for (const TableSpec& spec : DocumentTableSpecs()) {
        // Applies the pointer to member to this test's module, which turns the shared description
        // into a live table.
        MemTable& table = (*dm).*spec.table;
        SCOPED_TRACE(table.Name());
        // A missing field would make the loop index past the end of the table's list, so a wrong
        // count stops the test here.
        ASSERT_EQ(table.Fields().size(), spec.fields.size());
        for (size_t i = 0; i < spec.fields.size(); ++i) {
            const FieldSpec& s = spec.fields[i];
            SCOPED_TRACE(s.name);
            const Field& f = *table.Fields()[i];
            EXPECT_EQ(f.FieldName(), s.name);
            // Equal names would not reveal two members swapped in the module. Comparing addresses
            // does.
            EXPECT_EQ((*dm).*s.member, &f) << "member points at another field";
            EXPECT_EQ(&f.DataSet(), &table);
            EXPECT_EQ(f.DataType(), s.type);
            // Size is meaningful to this test for text fields alone, so the zeros listed for other
            // types are not compared.
            if (s.type == FT::String) {
                EXPECT_EQ(f.Size(), s.size);
            }
            EXPECT_EQ(f.Kind(), s.kind);
            // An empty label in the list means the field shows its own name, so the name becomes
            // the expected text.
            EXPECT_EQ(f.DisplayLabel(), *s.label ? s.label : s.name);
            // Where the list has 0, the field itself must report 0.
            EXPECT_EQ(f.DisplayWidth(), s.width);
            EXPECT_EQ(f.Visible(), s.shown);
            EXPECT_EQ(f.EditMask(), s.mask);
            // Centring is a rule of the N columns and is checked by name, so it needs no column in
            // the list.
            if (f.FieldName() == "N") {
                EXPECT_EQ(f.Alignment(), FieldAlign::Center);
            }
        }
    }
}

TEST_F(TablesTest, LookupFieldsShowTheNameOfTheirKeyInTheirTable)
{
    // Plain pointers are enough here, since the list is built inside the test from the module
    // already at hand.
    struct Binding {
        Field* field;
        MemTable* table;
        const char* key;
    };
    // Six of these read fixed lookup tables. SeviceName and SvcName read ServiceTable, a document
    // table with a filter, so what they show depends on the current view of services.
    const Binding bindings[] = {
        {dm->LnbTableDiseqc10Name, &dm->DiSEqC_10Mode, "Diseqc10"},
        {dm->LnbTableDiseqc11Name, &dm->DiSEqC_11Mode, "Diseqc11"},
        {dm->TrTablePol, &dm->PolarName, "Polar"},
        {dm->FavTableSeviceName, &dm->ServiceTable, "Service_Code"},
        {dm->AlarmTablealarmTypeName, &dm->AlarmType, "alarmType"},
        {dm->AlarmTableSvcTypeName, &dm->ChMode, "alarmSvcType"},
        {dm->AlarmTablealarmModeName, &dm->AlarmMode, "alarmMode"},
        {dm->AlarmTableSvcName, &dm->ServiceTable, "SvcIdx"},
    };
    for (const Binding& b : bindings) {
        SCOPED_TRACE(b.field->FieldName());
        EXPECT_EQ(b.field->LookupDataSet(), b.table);
        EXPECT_EQ(b.field->KeyFields(), b.key);
        // The key on the own side varies, but each lookup matches it against Code and returns
        // Name.
        EXPECT_EQ(b.field->LookupKeyFields(), "Code");
        EXPECT_EQ(b.field->LookupResultField(), "Name");
    }
}

TEST_F(TablesTest, LookupTablesHoldCodeAndNameOfTheirSize)
{
    // The sizes follow the longest names: PolarName needs 1 for "V" or "H", and TypLNBMode needs
    // 13 for "Legacy Twin 1".
    const std::pair<MemTable TDM_Q4n::*, int> sizes[] = {
        {&TDM_Q4n::PolarName, 1},      {&TDM_Q4n::SoundMode, 10},     {&TDM_Q4n::ChMode, 10},
        {&TDM_Q4n::PositionerMode, 10}, {&TDM_Q4n::DiSEqC_10Mode, 10}, {&TDM_Q4n::DiSEqC_11Mode, 10},
        {&TDM_Q4n::TypLNBMode, 13},    {&TDM_Q4n::AlarmMode, 15},     {&TDM_Q4n::AlarmType, 10},
    };
    for (const auto& [member, size] : sizes) {
        MemTable& t = (*dm).*member;
        SCOPED_TRACE(t.Name());
        // The checks below read fields 0 and 1 directly, so the count has to be right first.
        ASSERT_EQ(t.Fields().size(), 2u);
        EXPECT_EQ(t.Fields()[0]->FieldName(), "Code");
        // A plain integer, not the AutoInc of the document tables: these Codes are fixed values
        // that fields of other tables refer to.
        EXPECT_EQ(t.Fields()[0]->DataType(), FT::Integer);
        EXPECT_EQ(t.Fields()[1]->FieldName(), "Name");
        EXPECT_EQ(t.Fields()[1]->DataType(), FT::String);
        EXPECT_EQ(t.Fields()[1]->Size(), size);
        EXPECT_FALSE(t.HasUniqueIndex());
        // The tests read these tables by walking them, and no rule may react to that or to their
        // filling. Each handler slot must therefore be unset.
        EXPECT_FALSE(t.AfterInsert || t.BeforePost || t.BeforeDelete || t.AfterScroll || t.OnCalcFields);
    }
}

TEST_F(TablesTest, SevenDocumentTablesHaveAUniqueIndexOnCodeAndTimersNone)
{
    // The eighth document table, the timers, is checked on its own below.
    for (MemTable* t : {&dm->SatelliteTable, &dm->LnbTable, &dm->TrTable, &dm->ServiceTable, &dm->GroupFavTable,
                        &dm->FavTable, &dm->CardShareTable})
        EXPECT_TRUE(t->HasUniqueIndex()) << t->Name();
    EXPECT_FALSE(dm->AlarmTable.HasUniqueIndex());

    // The loop also appends to TrTable, which is still closed at this point.
    OpenDocument();
    // The timers table takes a repeated Code; the others refuse it.
    for (MemTable* t : dm->DocumentTables()) {
        SCOPED_TRACE(t->Name());
        // Found by name because the loop handles eight different tables.
        Field& code = t->FieldByName("Code");
        t->Append();
        code.SetAsInteger(3);
        t->Post();
        t->Append();
        // The second row drew 4 from the raised counter. Writing 3 creates the duplicate, and no
        // error is expected until the post.
        code.SetAsInteger(3);
        if (t == &dm->AlarmTable) {
            EXPECT_NO_THROW(t->Post());
            // Both rows with Code 3 are kept, so a Code does not identify a timer uniquely.
            EXPECT_EQ(t->RecordCount(), 2);
        } else {
            // The unique index is enforced when the row is posted.
            EXPECT_THROW(t->Post(), TableError);
            EXPECT_EQ(t->State(), TableState::Insert) << "the refused row stays pending";
            // The pending row does not count, so just the first one is seen.
            EXPECT_EQ(t->RecordCount(), 1);
            // The failed post leaves the row in insert state, and the test has to drop it
            // explicitly.
            t->Cancel();
        }
    }
}

TEST_F(TablesTest, FourteenDataSourcesServeTheirTables)
{
    // The order carries meaning: the first six entries are also the expected result of
    // GridDataSources, compared by index below.
    const std::pair<DataSource*, MemTable*> sources[] = {
        {&dm->SatelliteTable_DataSource, &dm->SatelliteTable},
        {&dm->LnbTable_DataSource, &dm->LnbTable},
        {&dm->TrTable_DataSource, &dm->TrTable},
        {&dm->ServiceTable_DataSource, &dm->ServiceTable},
        {&dm->GroupFavTable_DataSource, &dm->GroupFavTable},
        {&dm->FavTable_DataSource, &dm->FavTable},
        {&dm->ChMode_DataSource, &dm->ChMode},
        {&dm->SoundMode_DataSource, &dm->SoundMode},
        {&dm->TypLNBMode_DataSource, &dm->TypLNBMode},
        {&dm->PositionerMode_DataSource, &dm->PositionerMode},
        {&dm->AlarmTableSource, &dm->AlarmTable},
        {&dm->AlarmModeSource, &dm->AlarmMode},
        {&dm->AlarmTypeSource, &dm->AlarmType},
        {&dm->CardShareTableSource, &dm->CardShareTable},
    };
    // Parallel to the sources, so a new entry must go to the same place in both lists. The last
    // four names have no underscore before the suffix and are not formed like the others.
    const char* names[] = {"SatelliteTable_DataSource", "LnbTable_DataSource",       "TrTable_DataSource",
                           "ServiceTable_DataSource",   "GroupFavTable_DataSource",  "FavTable_DataSource",
                           "ChMode_DataSource",         "SoundMode_DataSource",      "TypLNBMode_DataSource",
                           "PositionerMode_DataSource", "AlarmTableSource",          "AlarmModeSource",
                           "AlarmTypeSource",           "CardShareTableSource"};
    for (size_t i = 0; i < std::size(sources); ++i) {
        EXPECT_EQ(sources[i].first->Name(), names[i]);
        EXPECT_EQ(sources[i].first->DataSet(), sources[i].second) << names[i];
    }
    const std::vector<DataSource*> grids = dm->GridDataSources();
    // Six entries are read next, so a shorter list must end the test first.
    ASSERT_EQ(grids.size(), 6u);
    // These are the sources of satellites, LNBs, transponders, services, groups and favourites.
    // Timers and card sharing are not among them.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(grids[i], sources[i].first);
    const std::vector<MemTable*> docs = dm->DocumentTables();
    // Other tests loop over this list and rely on the order, for instance on services coming
    // before favourites.
    const std::vector<MemTable*> expected = {&dm->SatelliteTable, &dm->LnbTable,  &dm->TrTable,    &dm->ServiceTable,
                                             &dm->GroupFavTable,  &dm->FavTable,  &dm->AlarmTable, &dm->CardShareTable};
    EXPECT_EQ(docs, expected);
}

TEST_F(TablesTest, FormStorage1HoldsTheEightTimerLabelsInSectionDM_Q4n)
{
    // The storage links label properties to keys of an ini section. At the start it must be
    // inactive and hold no extra values or handlers, so that what it restores is limited to the
    // properties listed here.
    const FormStorage& s = dm->FormStorage1;
    EXPECT_FALSE(s.Active);
    EXPECT_EQ(s.IniSection(), "DM_Q4n");
    EXPECT_EQ(s.ValueCount(), 0u);
    EXPECT_FALSE(s.OnRestorePlacement);
    EXPECT_FALSE(s.OnSavePlacement);
    // A key is the field member's name, an underscore and the property name, and language files
    // must spell it exactly so. The last one names alarmType, not the lookup field alarmTypeName
    // shown in its place.
    const std::vector<std::string> keys = {
        "AlarmTablealarmModeName_DisplayLabel", "AlarmTableSTime_DisplayLabel",
        "AlarmTableSDate_DisplayLabel",         "AlarmTableLongTime_DisplayLabel",
        "AlarmTableETime_DisplayLabel",         "AlarmTablealarmDaysName_DisplayLabel",
        "AlarmTableSvcName_DisplayLabel",       "AlarmTablealarmType_DisplayLabel"};
    // The loop reads a key per index, so the count is settled first.
    ASSERT_EQ(s.PropertyCount(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(s.PropertyKey(i), keys[i]);
}

TEST_F(TablesTest, FormStorage1RestoresTheTimerTitlesFromALanguageFile)
{
    // The file covers four cases at once: a plain value, a value padded with blanks, a key without
    // a value, and a key in another section. The other five labels are missing from it.
    dir.Write("Language/Deutsch.lng",
              "[DM_Q4n]\n"
              "AlarmTablealarmModeName_DisplayLabel=Modus\n"
              "AlarmTableSTime_DisplayLabel=  Beginn \n"
              "AlarmTableSvcName_DisplayLabel=\n"
              "[Constants]\nAlarmMode1=Einmal\n");
    dm->FormStorage1.SetIniFileName(dir.AppDir() + "Language/Deutsch.lng");
    // The new texts reach the fields only through this call. The file name has to be set before
    // it.
    dm->FormStorage1.Restore();
    EXPECT_EQ(dm->AlarmTablealarmModeName->DisplayLabel(), "Modus");
    // Blanks around the value are trimmed off.
    EXPECT_EQ(dm->AlarmTableSTime->DisplayLabel(), "Beginn");
    EXPECT_EQ(dm->AlarmTableSvcName->DisplayLabel(), "") << "a key with an empty value empties the label";
    EXPECT_EQ(dm->AlarmTableSDate->DisplayLabel(), "Дата начала") << "a missing key keeps the label";
    // alarmType does belong to the storage but has no key in this file, so it keeps its label.
    EXPECT_EQ(dm->AlarmTablealarmType->DisplayLabel(), "Тип");
    // Only the eight timer labels belong to the storage.
    EXPECT_EQ(dm->AlarmTablealarmTypeName->DisplayLabel(), "Тип");
    // Neither this field nor the type name is in the list of stored properties, so no language
    // file can change them through this storage.
    EXPECT_EQ(dm->AlarmTablealarmMode->DisplayLabel(), "Режим");
    // The labels change; the timer mode names do not.
    EXPECT_EQ(LookupName(dm->AlarmMode, 1), kOnce);
}

// ---------------------------------------------------------------- lookup rows

TEST_F(TablesTest, LookupTablesHoldTheir46RowsInOrder)
{
    const std::vector<LookupRow> rows = BuiltInLookupRows(kOnce, kDaily, kWeekly, kView, kRecord);
    // Guards the expected list itself, so that a row lost from it cannot weaken the comparison
    // unnoticed.
    ASSERT_EQ(rows.size(), 46u);
    std::map<MemTable*, std::vector<std::pair<int, std::string>>> expected;
    // Groups the flat list by table. push_back keeps the order of the list within each group,
    // which the comparison below depends on.
    for (const LookupRow& r : rows) expected[&((*dm).*r.table)].push_back({r.code, r.name});
    // The nine counts add up to the 46 rows.
    const std::pair<MemTable*, int> counts[] = {
        {&dm->PolarName, 2},      {&dm->SoundMode, 4},     {&dm->ChMode, 2},
        {&dm->PositionerMode, 3}, {&dm->DiSEqC_10Mode, 5}, {&dm->DiSEqC_11Mode, 17},
        {&dm->TypLNBMode, 7},     {&dm->AlarmMode, 4},     {&dm->AlarmType, 2},
    };
    for (const auto& [table, count] : counts) {
        SCOPED_TRACE(table->Name());
        EXPECT_EQ(table->RecordCount(), count);
        std::vector<std::pair<int, std::string>> actual;
        for (table->First(); !table->Eof(); table->Next())
            actual.push_back({table->FieldByName("Code").AsInteger(), table->FieldByName("Name").AsString()});
        // Comparing whole vectors checks codes, names and their order together, as well as missing
        // or extra rows.
        EXPECT_EQ(actual, expected[table]);
    }
}

TEST_F(TablesTest, LookupOfEveryCodeFindsItsNameTheLastRowIncluded)
{
    for (const LookupRow& r : BuiltInLookupRows(kOnce, kDaily, kWeekly, kView, kRecord)) {
        MemTable& t = (*dm).*r.table;
        // Each row is found by its own Code, with the previous lookup having left the cursor
        // elsewhere. Rows at the end matter most, since a search that stops one short would miss
        // Code 16 in DiSEqC_11Mode.
        EXPECT_EQ(LookupName(t, r.code), r.name) << t.Name() << " " << r.code;
    }
}

TEST_F(TablesTest, LookupFieldsShowTheNamesOfEveryCode)
{
    // One of the lookups belongs to TrTable, which takes no rows until the document is open.
    OpenDocument();
    struct Case {
        MemTable* table;
        Field* key;
        Field* lookup;
        MemTable* names;
    };
    // The two fields that look up service names are left out, because their names come from
    // document rows and not from a fixed table.
    const Case cases[] = {
        {&dm->LnbTable, dm->LnbTableDiseqc10, dm->LnbTableDiseqc10Name, &dm->DiSEqC_10Mode},
        {&dm->LnbTable, dm->LnbTableDiseqc11, dm->LnbTableDiseqc11Name, &dm->DiSEqC_11Mode},
        {&dm->TrTable, dm->TrTablePolar, dm->TrTablePol, &dm->PolarName},
        {&dm->AlarmTable, dm->AlarmTablealarmType, dm->AlarmTablealarmTypeName, &dm->AlarmType},
        {&dm->AlarmTable, dm->AlarmTablealarmSvcType, dm->AlarmTableSvcTypeName, &dm->ChMode},
        {&dm->AlarmTable, dm->AlarmTablealarmMode, dm->AlarmTablealarmModeName, &dm->AlarmMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookup->FieldName());
        // Codes run from 0 without gaps in these tables, so the row count is also the first Code
        // that does not exist: 2 for PolarName, 17 for DiSEqC_11Mode.
        const int count = c.names->RecordCount();
        for (int code = 0; code < count; ++code) {
            c.table->Append();
            c.key->SetAsInteger(code);
            c.table->Post();
            // First reading, through the table's current row.
            EXPECT_EQ(c.lookup->AsString(), LookupName(*c.names, code)) << code;
            // A grid reads rows without moving to them.
            MemTable::RowReader reader(*c.table, c.table->CurrentRow());
            EXPECT_EQ(c.lookup->AsString(), LookupName(*c.names, code)) << code;
        }
        c.table->Append();
        // One past the last Code. The row is posted without an error, since nothing ties the key
        // to the lookup table.
        c.key->SetAsInteger(count);
        c.table->Post();
        EXPECT_EQ(c.lookup->AsString(), "") << "a code with no row shows nothing";
    }
}

TEST_F(TablesTest, LnbTypeBoxListsFourDifferentLegacyNames)
{
    // A set drops repeated names, so getting four entries back proves that Codes 3 to 6 all have
    // different texts.
    std::set<std::string> names;
    for (int code = 3; code <= 6; ++code) names.insert(LookupName(dm->TypLNBMode, code));
    EXPECT_EQ(names, (std::set<std::string>{"Legacy Twin 1", "Legacy Twin 2", "Legacy Quad 1", "Legacy Quad 2"}));
}

// ---------------------------------------------------------------- start state

TEST_F(TablesTest, AtStartEveryTableButTrTableIsOpenAndEmpty)
{
    // The one document table that waits for the first open. It is checked apart because the loop
    // below asks for record counts, which a closed table refuses with an error.
    EXPECT_FALSE(dm->TrTable.Active());
    for (MemTable* t : dm->DocumentTables()) {
        if (t == &dm->TrTable) continue;
        EXPECT_TRUE(t->Active()) << t->Name();
        EXPECT_EQ(t->RecordCount(), 0) << t->Name();
        EXPECT_EQ(t->Filter(), "") << t->Name();
    }
    // The filter text can be read while the table is closed, unlike its rows.
    EXPECT_EQ(dm->TrTable.Filter(), "");
}

TEST_F(TablesTest, OnlyTrServiceAndFavTablesAreFiltered)
{
    // Setting a filter text on a table outside this set changes nothing in its view, so code that
    // wants to narrow such a table cannot rely on the text alone.
    const std::set<MemTable*> filtered = {&dm->TrTable, &dm->ServiceTable, &dm->FavTable};
    for (MemTable* t : dm->DocumentTables()) EXPECT_EQ(t->Filtered(), filtered.count(t) == 1) << t->Name();
    for (MemTable* t : {&dm->PolarName, &dm->SoundMode, &dm->ChMode, &dm->PositionerMode, &dm->DiSEqC_10Mode,
                        &dm->DiSEqC_11Mode, &dm->TypLNBMode, &dm->AlarmMode, &dm->AlarmType})
        EXPECT_FALSE(t->Filtered()) << t->Name();

    // A filter text on an unfiltered table has no effect.
    OpenDocument();
    AddSatellite("A");
    AddSatellite("B");
    // The two satellites have N 1 and 2, so an active filter would leave one row.
    dm->SatelliteTable.SetFilter("N=1");
    EXPECT_EQ(dm->SatelliteTable.RecordCount(), 2);
    // Here the text is set before the row exists, so the new row is added under it and must still
    // be counted.
    dm->AlarmTable.SetFilter("alarmDays=5");
    AddTimer(0, 0);
    EXPECT_EQ(dm->AlarmTable.RecordCount(), 1);
}

TEST_F(TablesTest, BeforeTheFirstOpenTrTableRefusesEveryOperationWhileOthersAppend)
{
    // The tests look for this word in the message and leave the rest of the wording free.
    const std::string closed = "closed";
    // Runs one operation and demands a TableError that mentions the closed table. The trace names
    // the operation, since six calls share this code. An exception of another type is not caught
    // and fails the whole test.
    auto expectClosed = [&](const char* what, auto&& op) {
        SCOPED_TRACE(what);
        try {
            op();
            // Reached only when the operation returned normally, which is the failure to report.
            ADD_FAILURE() << "no error";
        } catch (const TableError& e) {
            EXPECT_NE(std::string(e.what()).find(closed), std::string::npos) << e.what();
        }
    };
    expectClosed("Append", [&] { dm->TrTable.Append(); });
    expectClosed("First", [&] { dm->TrTable.First(); });
    expectClosed("Locate", [&] { dm->TrTable.Locate("Code", 0); });
    // Even a pure query is refused. The cast marks the result as deliberately unused.
    expectClosed("RecordCount", [&] { (void)dm->TrTable.RecordCount(); });
    expectClosed("Edit", [&] { dm->TrTable.Edit(); });
    expectClosed("Delete", [&] { dm->TrTable.Delete(); });

    for (MemTable* t : dm->DocumentTables()) {
        if (t == &dm->TrTable) continue;
        SCOPED_TRACE(t->Name());
        EXPECT_NO_THROW({
            t->Append();
            t->Post();
        });
        // With no filter text set, each posted row is visible and counted, also in the services
        // and favourites tables, whose filtering is switched on.
        EXPECT_EQ(t->RecordCount(), 1);
    }
}

// ---------------------------------------------------------------- Code counter

TEST_F(TablesTest, AJustEmptiedTableGivesTheFirstRowCode0)
{
    OpenDocument();
    // All eight tables are appended to in turn, and each must start at 0. A counter shared between
    // tables would give the second one a 1.
    for (MemTable* t : dm->DocumentTables()) {
        t->Append();
        // The Code is drawn at the append and readable while the row is still pending.
        EXPECT_EQ(t->FieldByName("Code").AsInteger(), 0) << t->Name();
        t->Post();
    }
}

TEST_F(TablesTest, DeletingEveryRowDoesNotRestartTheCounter)
{
    OpenDocument();
    for (MemTable* t : dm->DocumentTables()) {
        SCOPED_TRACE(t->Name());
        dm->ClearFilters();  // deleting services leaves a filter on FavTable
        // Takes Codes 0 to 4, so 5 is the next one.
        for (int i = 0; i < 5; ++i) {
            t->Append();
            t->Post();
        }
        // One move is enough. After a deletion the cursor stands on a remaining row, if there is
        // one, so the loop needs no Next.
        t->First();
        while (!t->IsEmpty()) t->Delete();
        t->Append();
        // Numbers of deleted rows are not given out again while the document is open. A link left
        // behind in another table therefore cannot come to mean a new row by accident.
        EXPECT_EQ(t->FieldByName("Code").AsInteger(), 5);
        t->Cancel();
    }
}

TEST_F(TablesTest, AWrittenCodeRaisesTheCounterAndALowerFreeCodeStays)
{
    OpenDocument();
    for (MemTable* t : dm->DocumentTables()) {
        SCOPED_TRACE(t->Name());
        Field& code = t->FieldByName("Code");
        t->Append();
        // Overwrites the drawn 0. The counter follows the highest Code written, so the next row
        // gets 8.
        code.SetAsInteger(7);
        t->Post();
        t->Append();
        EXPECT_EQ(code.AsInteger(), 8);
        // 3 is unused and lower than the counter. The row gives up its drawn 8 for it, as happens
        // when a reader writes Codes out of order.
        code.SetAsInteger(3);
        t->Post();
        EXPECT_EQ(code.AsInteger(), 3);
        t->Append();
        // The highest Code in the table is still 7, so 8 comes up again: the earlier draw was
        // replaced before it was posted.
        EXPECT_EQ(code.AsInteger(), 8);
        t->Cancel();
    }
}

// ---------------------------------------------------------------- filters and lookups over services

TEST_F(TablesTest, FavIdxFilterCountsMembersAndRecNoCountsHiddenRows)
{
    OpenDocument();
    AddService("a", 0, 0, 1, 0);
    AddService("b", 0, 0, 0, 0);
    // The third of five services. Only this one, with FavIdx 4, and the last, with FavIdx 1,
    // belong to a group.
    const int member = AddService("c", 0, 0, 1, 4);
    AddService("d", 0, 0, 1, 0);
    AddService("e", 0, 0, 0, 1);
    dm->ServiceTable.SetFilter("FavIdx > 0");
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 2);
    // The cursor ends up on the first row that passes, although the service added last passes as
    // well.
    EXPECT_EQ(dm->ServiceTableCode->AsInteger(), member);
    // RecNo is the position in the whole table. In the view this row is the first, but two hidden
    // rows stand before it, which gives 3.
    EXPECT_EQ(dm->ServiceTable.RecNo(), 3);
}

TEST_F(TablesTest, ServiceNameLookupsAreEmptyForAServiceTheFilterHides)
{
    OpenDocument();
    const int tv = AddService("TV One", 0, 0, 1);
    const int radio = AddService("Radio One", 0, 0, 0);
    const int group = AddGroup("Group");
    AddFavourite(group, tv, 1, 1);
    AddFavourite(group, radio, 0, 2);
    dm->AlarmTable.Append();
    // The radio service is linked explicitly, because the default SvcIdx of 0 would already match
    // the TV service, the first one added.
    dm->AlarmTableSvcIdx->SetAsInteger(radio);
    dm->AlarmTable.Post();

    // Walks the favourites from the first to the last and collects what a grid would show. It
    // leaves the cursor at the end of the table.
    auto names = [&] {
        std::vector<std::string> v;
        for (dm->FavTable.First(); !dm->FavTable.Eof(); dm->FavTable.Next())
            v.push_back(dm->FavTableSeviceName->AsString());
        return v;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"TV One", "Radio One"}));
    EXPECT_EQ(dm->AlarmTableSvcName->AsString(), "Radio One");

    dm->ServiceTable.SetFilter("TypCh=1");
    // Both favourites are still there. Just the name of the second is lost, because the lookup
    // searches the filtered view of services.
    EXPECT_EQ(names(), (std::vector<std::string>{"TV One", ""}));
    // The same holds for timers. An empty name therefore does not mean that the service was
    // deleted.
    EXPECT_EQ(dm->AlarmTableSvcName->AsString(), "");
}

TEST_F(TablesTest, APendingServiceDoesNotCountUnderASatelliteFilter)
{
    OpenDocument();
    const int sat = AddSatellite("Astra");
    AddService("a", sat, 0, 1);
    // No satellite with this Code exists. The row is there to be hidden by the filter.
    AddService("b", sat + 1, 0, 1);
    AddService("c", sat, 0, 1);
    dm->ServiceTable.SetFilter("SatIdx=" + std::to_string(sat));
    ASSERT_EQ(dm->ServiceTable.RecordCount(), 2);
    // The insert rule gives the new row the current satellite, so it already matches the filter
    // while pending.
    dm->ServiceTable.Append();
    EXPECT_EQ(dm->ServiceTableSatIdx->AsInteger(), sat);
    // The row is left out because it is not posted yet, not because of the filter. Code that
    // numbers a new service by the count relies on this.
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 2);
    dm->ServiceTable.Post();
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 3);
}

// ---------------------------------------------------------------- pending rows

TEST_F(TablesTest, EditOnAnEmptyViewStartsANewRowWithItsDefaults)
{
    OpenDocument();
    // There is no row to change, so Edit turns into an insert. Callers that write fields after
    // Edit work on an empty table too, but they create a row.
    dm->SatelliteTable.Edit();
    EXPECT_EQ(dm->SatelliteTable.State(), TableState::Insert);
    // The name shows that the insert rule ran, just as after Append.
    EXPECT_EQ(dm->SatelliteTableName->AsString(), "New_Satellite");
    // This is the value the rule has already set, so the post keeps the defaults and adds one row.
    dm->SatelliteTableLnb_Index->SetAsInteger(255);
    dm->SatelliteTable.Post();
    EXPECT_EQ(dm->SatelliteTable.RecordCount(), 1);
}

TEST_F(TablesTest, AnUnwrittenNewRowIsDroppedAndAWrittenOneCommittedByTheNextAppend)
{
    OpenDocument();
    // Whether the next append keeps or drops a pending row depends on whether any of its fields
    // has been written. This table has no insert rule, so its row counts as untouched.
    dm->CardShareTable.Append();  // no rule writes a card-sharing row
    dm->CardShareTable.Append();
    // The new row draws the same 0 again, so dropping a row leaves no gap in the Codes.
    EXPECT_EQ(dm->CardShareTableCode->AsInteger(), 0) << "the dropped row drew no Code";
    dm->CardShareTable.Post();
    EXPECT_EQ(dm->CardShareTable.RecordCount(), 1);

    dm->GroupFavTable.Append();  // the insert rule writes N: the row counts as written
    dm->GroupFavTable.Append();
    // The first group was committed with Code 0, so this one draws 1. Appending twice in a row
    // therefore leaves an extra group, although the user typed nothing.
    EXPECT_EQ(dm->GroupFavTableCode->AsInteger(), 1);
    dm->GroupFavTable.Cancel();
    // Cancel drops the second group in spite of the N the rule wrote, and the first one stays.
    EXPECT_EQ(dm->GroupFavTable.RecordCount(), 1);
}

TEST_F(TablesTest, ALookupCommitsAPendingServiceFirst)
{
    OpenDocument();
    // Times are fractions of a day: start at 0.5, noon, for 0.25 of a day, six hours.
    AddTimer(0.5, 0.25);
    // Left unposted on purpose: the lookup below has to deal with a service that is still being
    // entered.
    dm->ServiceTable.Append();
    dm->ServiceTableName->SetAsString("Pending");
    const int svc = dm->ServiceTableCode->AsInteger();
    dm->AlarmTable.Edit();
    dm->AlarmTableSvcIdx->SetAsInteger(svc);
    // Searching ServiceTable means moving its cursor, and the table posts its pending row before
    // that. Reading a display field of one table can thus commit an unfinished row in another.
    EXPECT_EQ(dm->AlarmTableSvcName->AsString(), "Pending");
    // Browse state and a count of 1 show that the service was posted and not cancelled.
    EXPECT_EQ(dm->ServiceTable.State(), TableState::Browse);
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 1);
}

TEST_F(TablesTest, DeleteOnAnEmptyViewFailsWithTheEmptyDatasetError)
{
    OpenDocument();
    // The table has one row, but the filter set next hides it, which leaves an empty view.
    AddService("Radio", 0, 0, 0);
    dm->ServiceTable.SetFilter("TypCh=1");
    try {
        // The deletion must fail here. It must not fall through to the hidden radio service.
        dm->ServiceTable.Delete();
        ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
        // The whole text is compared, so this error can be told from the one a closed table gives.
        EXPECT_STREQ(e.what(), kEmptyDataSetText);
    }
    dm->ServiceTable.SetFilter("");
    // Lifting the filter shows that the hidden service survived the attempt.
    EXPECT_EQ(dm->ServiceTable.RecordCount(), 1);
}

}  // namespace
