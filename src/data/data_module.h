#pragma once
// The data module: the open document's eight tables, the nine code-to-name lookup tables, their
// data sources, the rules bound to the tables' events and the operations over several tables.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "data/main_window_seam.h"
#include "data/slots.h"
#include "platform/data_source.h"
#include "platform/form_storage.h"
#include "platform/mem_table.h"

// Field lists: X(member, name, type, size, kind, label, width, shown, mask).
// Lookup and calculated fields are completed in the module's constructor.
#define TIVANO_SATELLITE_FIELDS(X)                                                  \
    X(SatelliteTableCode, "Code", AutoInc, 0, Data, "N", 8, false, "")              \
    X(SatelliteTableN, "N", Integer, 0, Data, "", 6, true, "")                      \
    X(SatelliteTableName, "Name", String, 32, Data, "", 27, true, "")               \
    X(SatelliteTableUSALS, "USALS", Float, 0, Data, "", 10, true, "")               \
    X(SatelliteTablePosition, "Position", Integer, 0, Data, "", 12, false, "")      \
    X(SatelliteTableLnb_Index, "Lnb_Index", Integer, 0, Data, "", 12, false, "")    \
    X(SatelliteTableres, "res", Integer, 0, Data, "", 0, false, "")                 \
    X(SatelliteTablesatNum, "satNum", Integer, 0, Data, "", 0, false, "")

#define TIVANO_LNB_FIELDS(X)                                                              \
    X(LnbTableCode, "Code", AutoInc, 0, Data, "N", 0, false, "")                          \
    X(LnbTableN, "N", Integer, 0, Data, "", 3, true, "")                                  \
    X(LnbTableType, "Type", Integer, 0, Data, "type", 0, false, "")                       \
    X(LnbTableres0, "res0", Integer, 0, Data, "", 0, false, "")                           \
    X(LnbTableFreq, "Freq", Integer, 0, Data, "Freq\\Single", 5, true, "")                \
    X(LnbTableLowFreq, "LowFreq", Integer, 0, Data, "LowFreq\\Universal", 10, true, "")   \
    X(LnbTableHighFreq, "HighFreq", Integer, 0, Data, "HighFreq\\Universal", 4, true, "") \
    X(LnbTableDiseqc10Name, "Diseqc10Name", String, 10, Lookup, "Diseqc 1.0 ", 6, true, "") \
    X(LnbTableDiseqc11Name, "Diseqc11Name", String, 10, Lookup, "Diseqc 1.1", 6, true, "")  \
    X(LnbTableDiseqc10, "Diseqc10", Integer, 0, Data, "", 0, false, "")                   \
    X(LnbTableDiseqc11, "Diseqc11", Integer, 0, Data, "", 0, false, "")                   \
    X(LnbTableLegacy, "Legacy", Integer, 0, Data, "", 0, false, "")                       \
    X(LnbTableres1, "res1", Integer, 0, Data, "", 0, false, "")                           \
    X(LnbTableres2, "res2", Integer, 0, Data, "", 0, false, "")                           \
    X(LnbTableLnbPower, "LnbPower", Boolean, 0, Data, "", 5, true, "")                    \
    X(LnbTableV12, "V12", Boolean, 0, Data, "", 3, true, "")                              \
    X(LnbTableKh22, "Kh22", Boolean, 0, Data, "", 4, true, "")                            \
    X(LnbTablePositioner, "Positioner", Integer, 0, Data, "", 0, false, "")               \
    X(LnbTableUsed, "Used", Boolean, 0, Data, "", 3, true, "")                            \
    X(LnbTableResBit, "ResBit", Integer, 0, Data, "", 0, false, "")                       \
    X(LnbTablePositionerIdx, "PositionerIdx", Integer, 0, Data, "", 0, false, "")         \
    X(LnbTablediseqc10_2, "diseqc10_2", Integer, 0, Data, "", 0, false, "")               \
    X(LnbTablesaTCR_pos, "saTCR_pos", Integer, 0, Data, "", 0, false, "")                 \
    X(LnbTablesaTCR_ub, "saTCR_ub", Integer, 0, Data, "", 0, false, "")                   \
    X(LnbTableres3, "res3", Integer, 0, Data, "", 0, false, "")

// SatIdx holds a satellite Code, which the calculated SatName uses as an index into SatNameCache.
// TpName is text here, joined from Freq, the looked-up Polar and Sr, whereas the service table's
// field of that name is an integer.
#define TIVANO_TR_FIELDS(X)                                                          \
    X(TrTableCode, "Code", AutoInc, 0, Data, "", 0, false, "")                       \
    X(TrTableN, "N", Integer, 0, Data, "", 3, true, "")                              \
    X(TrTableNetName, "NetName", String, 32, Data, "", 5, true, "")                  \
    X(TrTableFreq, "Freq", Integer, 0, Data, "", 5, true, "")                        \
    X(TrTableSr, "Sr", Integer, 0, Data, "", 4, true, "")                            \
    X(TrTableOrgNetId, "OrgNetId", Integer, 0, Data, "", 0, false, "")               \
    X(TrTableTsId, "TsId", Integer, 0, Data, "", 4, true, "")                        \
    X(TrTableSatIdx, "SatIdx", Integer, 0, Data, "", 0, false, "")                   \
    X(TrTableNameIndex, "NameIndex", Integer, 0, Data, "", 0, false, "")             \
    X(TrTablePolar, "Polar", Integer, 0, Data, "", 0, false, "")                     \
    X(TrTablechNum, "chNum", Integer, 0, Data, "", 0, false, "")                     \
    X(TrTableresBits1, "resBits1", Integer, 0, Data, "", 0, false, "")               \
    X(TrTableresBits2, "resBits2", Integer, 0, Data, "", 0, false, "")               \
    X(TrTablexorTs, "xorTs", Integer, 0, Data, "", 0, false, "")                     \
    X(TrTableresBits, "resBits", Integer, 0, Data, "", 0, false, "")                 \
    X(TrTabletimeCalibrated, "timeCalibrated", Integer, 0, Data, "", 0, false, "")   \
    X(TrTableotaTp, "otaTp", Integer, 0, Data, "", 0, false, "")                     \
    X(TrTableresBits12, "resBits12", Integer, 0, Data, "", 0, false, "")             \
    X(TrTablePol, "Polar_Lookup", String, 1, Lookup, "Polar", 4, true, "")           \
    X(TrTableSatName, "SatName", String, 32, Calculated, "", 7, true, "")            \
    X(TrTableUsed, "Used", Boolean, 0, Data, "", 0, false, "")                       \
    X(TrTableTpName, "TpName", String, 128, Calculated, "", 0, false, "")

// TpIdx and SatIdx hold the Codes of the transponder and the satellite. TpName is an integer
// because it shows the cached frequency. FavIdx is a mask of favourite groups, of which the delete
// rule keeps the low 16 bits. TypCh is 1 for TV and 0 for radio.
#define TIVANO_SERVICE_FIELDS(X)                                                                  \
    X(ServiceTableCode, "Code", AutoInc, 0, Data, "", 6, false, "")                               \
    X(ServiceTableN, "N", Integer, 0, Data, "", 4, true, "")                                      \
    X(ServiceTableLogicalChNum, "LogicalChNum", Integer, 0, Data, "N", 3, false, "")              \
    X(ServiceTableCodePage, "CodePage", Integer, 0, Data, "", 0, false, "")                       \
    X(ServiceTableName, "Name", String, 32, Data, "", 8, true, "")                                \
    X(ServiceTableSvcId, "SvcId", Integer, 0, Data, "", 5, true, "")                              \
    X(ServiceTablePmtPid, "PmtPid", Integer, 0, Data, "", 6, true, "")                            \
    X(ServiceTablePcrPid, "PcrPid", Integer, 0, Data, "", 5, true, "")                            \
    X(ServiceTableVideoPid, "VideoPid", Integer, 0, Data, "", 7, true, "")                        \
    X(ServiceTableAudioPid, "AudioPid", Integer, 0, Data, "", 6, true, "")                        \
    X(ServiceTableSatName, "SatName", String, 32, Calculated, "", 8, true, "")                    \
    X(ServiceTableTpName, "TpName", Integer, 0, Calculated, "", 7, true, "")                      \
    X(ServiceTableIsAc3, "IsAc3", Boolean, 0, Data, "Ac3", 3, false, "")                          \
    X(ServiceTableAudioAuto, "AudioAuto", Integer, 0, Data, "", 10, false, "")                    \
    X(ServiceTableAudioRes, "AudioRes", Integer, 0, Data, "", 10, false, "")                      \
    X(ServiceTableNameIndex, "NameIndex", Integer, 0, Data, "", 10, false, "")                    \
    X(ServiceTableTpIdx, "TpIdx", Integer, 0, Data, "", 10, false, "")                            \
    X(ServiceTableFavIdx, "FavIdx", Integer, 0, Data, "", 10, false, "")                          \
    X(ServiceTableCaSystemId, "CaSystemId", Integer, 0, Data, "", 10, false, "")                  \
    X(ServiceTableresBits, "resBits", Integer, 0, Data, "", 10, false, "")                        \
    X(ServiceTableTunerNum, "TunerNum", Integer, 0, Data, "", 10, false, "")                      \
    X(ServiceTableIsSkip, "IsSkip", Boolean, 0, Data, "Skip", 4, false, "")                       \
    X(ServiceTableIsCas, "IsCas", Boolean, 0, Data, "Cas", 3, false, "")                          \
    X(ServiceTableIsLock, "IsLock", Boolean, 0, Data, "Lock", 4, false, "")                       \
    X(ServiceTableIsRenamed, "IsRenamed", Integer, 0, Data, "", 10, false, "")                    \
    X(ServiceTableisHd, "isHd", Boolean, 0, Data, "", 0, false, "")                               \
    X(ServiceTableisUsedLcn, "isUsedLcn", Integer, 0, Data, "", 10, false, "")                    \
    X(ServiceTableSoundMode, "SoundMode", Integer, 0, Data, "", 10, false, "")                    \
    X(ServiceTableSoundLevel, "SoundLevel", Integer, 0, Data, "", 10, false, "")                  \
    X(ServiceTableresBits2, "resBits2", Integer, 0, Data, "", 10, false, "")                      \
    X(ServiceTablesubtPid, "subtPid", Integer, 0, Data, "", 10, false, "")                        \
    X(ServiceTableresBits4, "resBits4", Integer, 0, Data, "", 10, false, "")                      \
    X(ServiceTabletheme, "theme", Integer, 0, Data, "", 0, false, "")                             \
    X(ServiceTablevideoStreamType, "videoStreamType", Integer, 0, Data, "", 0, false, "")         \
    X(ServiceTableaudioStreamType, "audioStreamType", Integer, 0, Data, "", 0, false, "")         \
    X(ServiceTablecsCaSysId, "csCaSysId", String, 8, Data, "", 0, false, "AA AA AA AA;0;_")       \
    X(ServiceTablecsProviderId, "csProviderId", String, 8, Data, "", 0, false, "AA AA AA AA;0;_") \
    X(ServiceTablecurCaSystem, "curCaSystem", Integer, 0, Data, "", 0, false, "")                 \
    X(ServiceTablecwKeyIndex, "cwKeyIndex", Integer, 0, Data, "", 0, false, "")                   \
    X(ServiceTableTypCh, "TypCh", Integer, 0, Data, "", 10, false, "")                            \
    X(ServiceTableSatIdx, "SatIdx", Integer, 0, Data, "", 10, false, "")                          \
    X(ServiceTableCaSystem, "CaSystem", String, 10, Data, "", 7, true, "")

// N is more than a display number: N - 1 is the bit that stands for the group in a service's
// FavIdx, so renumbering a group changes which bit a later delete clears.
#define TIVANO_GROUPFAV_FIELDS(X)                                         \
    X(GroupFavTableCode, "Code", AutoInc, 0, Data, "", 0, false, "")      \
    X(GroupFavTableN, "N", Integer, 0, Data, "", 0, true, "")             \
    X(GroupFavTableName, "Name", String, 127, Data, "", 0, true, "")

// A row puts one service into one group through the two Codes. SatName is a Data field copied when
// the row is inserted, so a later change of the satellite's name does not reach it, unlike the
// calculated SatName of the service.
#define TIVANO_FAV_FIELDS(X)                                                            \
    X(FavTableCode, "Code", AutoInc, 0, Data, "", 10, true, "")                         \
    X(FavTableN, "N", Integer, 0, Data, "", 0, true, "")                                \
    X(FavTableGroupFav_Code, "GroupFav_Code", Integer, 0, Data, "", 16, true, "")       \
    X(FavTableService_Code, "Service_Code", Integer, 0, Data, "", 20, true, "")         \
    X(FavTableTypCh, "TypCh", Integer, 0, Data, "", 0, true, "")                        \
    X(FavTableSeviceName, "SeviceName", String, 32, Lookup, "Sevice Name", 0, true, "") \
    X(FavTableSatName, "SatName", String, 32, Data, "", 0, true, "")

// ETime is stored, not calculated: AlarmTableLongTimeChange fills it from STime and LongTime.
// alarmDays is the bit mask behind the text in alarmDaysName, and its bit 0 belongs to no weekday.
#define TIVANO_ALARM_FIELDS(X)                                                                           \
    X(AlarmTableCode, "Code", AutoInc, 0, Data, "", 8, false, "")                                        \
    X(AlarmTableSTime, "STime", Time, 0, Data, "Время начала", 9, true, "!90:00;1;_")                    \
    X(AlarmTableETime, "ETime", Time, 0, Data, "Время конца", 9, true, "!90:00;1;_")                     \
    X(AlarmTableLongTime, "LongTime", Time, 0, Data, "Длит.", 10, true, "!90:00;1;_")                    \
    X(AlarmTableSDate, "SDate", Date, 0, Data, "Дата начала", 8, true, "!99/99/00;1;_")                  \
    X(AlarmTablealarmDays, "alarmDays", Integer, 0, Data, "", 10, false, "")                             \
    X(AlarmTablealarmDaysName, "alarmDaysName", String, 50, Calculated, "Дни недели", 0, true, "")       \
    X(AlarmTablealarmType, "alarmType", Integer, 0, Data, "Тип", 9, false, "")                           \
    X(AlarmTablealarmTypeName, "alarmTypeName", String, 10, Lookup, "Тип", 0, true, "")                  \
    X(AlarmTablealarmSvcType, "alarmSvcType", Integer, 0, Data, "", 10, false, "")                       \
    X(AlarmTableSvcTypeName, "SvcTypeName", String, 10, Lookup, "", 0, true, "")                         \
    X(AlarmTablealarmMode, "alarmMode", Integer, 0, Data, "Режим", 10, false, "")                        \
    X(AlarmTablealarmModeName, "alarmModeName", String, 20, Lookup, "Режим", 0, true, "")                \
    X(AlarmTableSvcIdx, "SvcIdx", Integer, 0, Data, "", 10, false, "")                                   \
    X(AlarmTableSvcName, "SvcName", String, 32, Lookup, "Канал", 0, true, "")

// The CaId mask shows four pairs of characters, while size 8 has room just for the eight
// characters without the spaces between them.
#define TIVANO_CARDSHARE_FIELDS(X)                                                    \
    X(CardShareTableCode, "Code", AutoInc, 0, Data, "#", 5, true, "")                 \
    X(CardShareTableCaId, "CaId", String, 8, Data, "", 12, true, "AA AA AA AA;0;_")   \
    X(CardShareTableProviderId, "ProviderId", Memo, 0, Data, "", 100, true, "")

// The satellite-name and transponder-frequency caches of the calculated fields. They live as
// long as the program, belong to no document and change only when a row with that Code is posted.
extern std::array<SatSlot, kSatSlotCount> SatNameCache;
extern std::array<TpSlot, kTpSlotCount> TpFreqCache;
// The name the calculated SatName fields show for a satellite Code: the cached name, or nothing
// for a Code without an entry.
std::string_view CachedSatName(int32_t code);
// Weekday names for the bits 1 (Monday) to 7 (Sunday) of a timer's alarmDays.
extern const std::array<std::string, 7> WeekDayNames;

// Registers the five language constants with their built-in texts on a main window's storage.
void AddLanguageConstants(FormStorage& constantsStorage);

class TDM_Q4n {
public:
    // Builds every component and runs the creation handler. The main window must exist: the
    // handler reads its folder, its language file name and its constants storage.
    explicit TDM_Q4n(MainWindowSeam& mainWindow);
    ~TDM_Q4n();
    // A member-wise copy would share the Field pointers of the original instead of pointing at the
    // fields of its own tables.
    TDM_Q4n(const TDM_Q4n&) = delete;
    TDM_Q4n& operator=(const TDM_Q4n&) = delete;

    // The insert and scroll rules use this pointer without a null check, so it must be set before
    // the first table event and the window must stay alive as long as events can occur.
    MainWindowSeam* frmMain;

    // Lookup tables (declared first: the document tables' lookup fields point at them).
    MemTable PolarName{"PolarName"};
    MemTable SoundMode{"SoundMode"};
    MemTable ChMode{"ChMode"};
    MemTable PositionerMode{"PositionerMode"};
    MemTable DiSEqC_10Mode{"DiSEqC_10Mode"};
    MemTable DiSEqC_11Mode{"DiSEqC_11Mode"};
    MemTable TypLNBMode{"TypLNBMode"};
    MemTable AlarmMode{"AlarmMode"};
    MemTable AlarmType{"AlarmType"};

    // Document tables.
    MemTable SatelliteTable{"SatelliteTable"};
    // A satellite refers to an LNB through Lnb_Index, where 255 means none. New satellites start
    // with 255.
    MemTable LnbTable{"LnbTable"};
    MemTable TrTable{"TrTable"};
    MemTable ServiceTable{"ServiceTable"};
    MemTable GroupFavTable{"GroupFavTable"};
    MemTable FavTable{"FavTable"};
    MemTable AlarmTable{"AlarmTable"};
    MemTable CardShareTable{"CardShareTable"};

#define TIVANO_DECLARE_FIELD(member, ...) Field* member = nullptr;
    // All eight lists expand into the same class scope. The table prefix in the member names keeps
    // fields such as Code, N and Name from colliding.
    TIVANO_SATELLITE_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_LNB_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_TR_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_SERVICE_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_GROUPFAV_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_FAV_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_ALARM_FIELDS(TIVANO_DECLARE_FIELD)
    TIVANO_CARDSHARE_FIELDS(TIVANO_DECLARE_FIELD)
#undef TIVANO_DECLARE_FIELD

    // Data sources: the six grid sources that the bulk bracket detaches, then the other eight.
    DataSource SatelliteTable_DataSource{"SatelliteTable_DataSource"};
    DataSource LnbTable_DataSource{"LnbTable_DataSource"};
    DataSource TrTable_DataSource{"TrTable_DataSource"};
    DataSource ServiceTable_DataSource{"ServiceTable_DataSource"};
    DataSource GroupFavTable_DataSource{"GroupFavTable_DataSource"};
    DataSource FavTable_DataSource{"FavTable_DataSource"};
    DataSource ChMode_DataSource{"ChMode_DataSource"};
    DataSource SoundMode_DataSource{"SoundMode_DataSource"};
    DataSource TypLNBMode_DataSource{"TypLNBMode_DataSource"};
    DataSource PositionerMode_DataSource{"PositionerMode_DataSource"};
    DataSource AlarmTableSource{"AlarmTableSource"};
    DataSource AlarmModeSource{"AlarmModeSource"};
    DataSource AlarmTypeSource{"AlarmTypeSource"};
    DataSource CardShareTableSource{"CardShareTableSource"};

    // The display labels of the eight timer fields the timers grid shows, restored from a language file.
    FormStorage FormStorage1;

    // Creation handler: language constants, then the 46 lookup rows.
    void DataModuleCreate();

    // Bulk operations.
    void EmptyTables();
    void DisableAllControls();
    // Every path out of a bulk operation has to reach this call, an exception included, or the
    // grids stay detached from their tables.
    void EnableAllControls();
    // A filter narrows what IsEmpty and a walk over the rows can see, which the cascade in
    // ServiceTableBeforeDelete relies on. Work on a whole table needs the filters gone first.
    void ClearFilters();
    void DeleteServices(std::string filter);
    void DeleteTransponders(std::string filter);

    // Table rules.
    void SatelliteTableAfterInsert(MemTable& dataSet);
    void SatelliteTableBeforePost(MemTable& dataSet);
    void SatelliteTableAfterScroll(MemTable& dataSet);
    void LnbTableAfterInsert(MemTable& dataSet);
    void TrTableAfterInsert(MemTable& dataSet);
    void TrTableBeforePost(MemTable& dataSet);
    void TrTableAfterScroll(MemTable& dataSet);
    void TrTableCalcFields(MemTable& dataSet);
    void ServiceTableAfterInsert(MemTable& dataSet);
    static constexpr const char* kNewServiceName = "New Channel";  // the name a new service gets
    void ServiceTableBeforeDelete(MemTable& dataSet);
    void ServiceTableAfterScroll(MemTable& dataSet);
    void ServiceTableCalcFields(MemTable& dataSet);
    void GroupFavTableAfterInsert(MemTable& dataSet);
    void FavTableAfterInsert(MemTable& dataSet);
    void FavTableBeforeDelete(MemTable& dataSet);
    void AlarmTableAfterInsert(MemTable& dataSet);
    void AlarmTableAfterScroll(MemTable& dataSet);
    void AlarmTableCalcFields(MemTable& dataSet);
    void AlarmTableLongTimeChange(Field& sender);

    // Shifts the value as unsigned, so a negative value brings in no copies of its sign bit. The
    // bit number is taken modulo 32, which keeps the shift defined: bit 33 reads bit 1.
    static bool IsBitSet(int32_t value, int bit);

    // Places among the services of one kind (TypCh), counted in ServiceTable's current order over
    // every row, the hidden ones included, as the writer numbers them. ServicePlace: the current
    // service's (0 with none). ServiceRecNoOfPlace: the RecNo of the service at that place of the
    // kind, or -1 when the kind has fewer.
    int ServicePlace() const;
    int ServiceRecNoOfPlace(int32_t kind, int place) const;

    // The eight document tables and the six detached grid sources, in the order the bulk operations use.
    std::vector<MemTable*> DocumentTables();
    // The pointers refer to members of this module, so callers must not delete them or keep them
    // beyond its lifetime.
    std::vector<DataSource*> GridDataSources();

private:
    // The rules dereference the Field pointers unchecked, so this has to be done before any table
    // event can reach a rule.
    void BuildFields();
    void BindRules();
};

// The bulk bracket as a scope: DisableAllControls when made, the matching EnableAllControls when
// the scope ends, also on the way out of an error, so the grids are never left detached. An error
// of the closing itself while an error is already on its way is dropped: the first one is reported.
class ControlsBracket {
public:
    explicit ControlsBracket(TDM_Q4n& dm);
    ~ControlsBracket() noexcept(false);
    ControlsBracket(const ControlsBracket&) = delete;
    ControlsBracket& operator=(const ControlsBracket&) = delete;

private:
    TDM_Q4n& dm_;
    int unwinding_;
};

// The one data module of the program.
extern TDM_Q4n* DM_Q4n;
