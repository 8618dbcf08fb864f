#include "data/data_module.h"

#include "platform/cp1251.h"
#include "platform/files.h"
#include "platform/messages.h"

// Start-up code assigns this only after the constructor has returned, so code running during
// construction must not rely on it.
TDM_Q4n* DM_Q4n = nullptr;

std::array<SatSlot, kSatSlotCount> SatNameCache;
std::array<TpSlot, kTpSlotCount> TpFreqCache;

// The order is part of the contract: DataModuleCreate reads these values by position, the three
// modes at 0 to 2 and the two types at 3 and 4. A value inserted among them would shift the names
// of the timer modes or types.
void AddLanguageConstants(FormStorage& constantsStorage)
{
    constantsStorage.SetIniSection("Constants");
    constantsStorage.AddValue("AlarmMode1", "Один раз");
    constantsStorage.AddValue("AlarmMode2", "Ежедневно");
    constantsStorage.AddValue("AlarmMode3", "Еженедельно");
    constantsStorage.AddValue("AlarmType1", "Просмотр");
    constantsStorage.AddValue("AlarmType2", "Запись");
}

namespace {

// Numbers go right and everything else left. BuildFields overrides this for fields named "N",
// which are centred.
FieldAlign DefaultAlign(FieldType type)
{
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Float:
        return FieldAlign::Right;
    default:
        return FieldAlign::Left;
    }
}

// All lookup lists share this Code and Name shape, which lets one loop fill them and lets lookup
// fields search by "Code". The name size has to fit the longest text: "Legacy Twin 1" needs all 13
// characters that TypLNBMode is given.
void MakeLookupTable(MemTable& table, int nameSize)
{
    table.AddField({.name = "Code", .type = FieldType::Integer, .align = FieldAlign::Right});
    table.AddField({.name = "Name", .type = FieldType::String, .size = nameSize});
}

// Where a lookup field of a document table takes its text from.
struct LookupBinding {
    // The first two members identify the lookup field itself. keyField is the field of that same
    // table whose value is searched for in lookupTable, and result is the field of lookupTable
    // whose text is shown.
    const char* table;
    const char* field;
    MemTable* lookupTable;
    const char* keyField;
    const char* result;
};

}  // namespace

TDM_Q4n::TDM_Q4n(MainWindowSeam& mainWindow) : frmMain(&mainWindow)
{
    BuildFields();

    for (MemTable* t : {&SatelliteTable, &LnbTable, &TrTable, &ServiceTable, &GroupFavTable, &FavTable})
        t->AddUniqueIndex(t->Name() + "Index2");
    CardShareTable.AddUniqueIndex("CardShareTableIndex1");

    SatelliteTable_DataSource.SetDataSet(&SatelliteTable);
    LnbTable_DataSource.SetDataSet(&LnbTable);
    TrTable_DataSource.SetDataSet(&TrTable);
    ServiceTable_DataSource.SetDataSet(&ServiceTable);
    GroupFavTable_DataSource.SetDataSet(&GroupFavTable);
    FavTable_DataSource.SetDataSet(&FavTable);
    ChMode_DataSource.SetDataSet(&ChMode);
    SoundMode_DataSource.SetDataSet(&SoundMode);
    TypLNBMode_DataSource.SetDataSet(&TypLNBMode);
    PositionerMode_DataSource.SetDataSet(&PositionerMode);
    AlarmTableSource.SetDataSet(&AlarmTable);
    AlarmModeSource.SetDataSet(&AlarmMode);
    AlarmTypeSource.SetDataSet(&AlarmType);
    CardShareTableSource.SetDataSet(&CardShareTable);

    // The module's storage has no section of its own: it reads the one named after the module.
    FormStorage1.SetIniSection("DM_Q4n");
    FormStorage1.Text = IniText::Utf8OrWindows1251;  // a language file
    for (Field* f : {AlarmTablealarmModeName, AlarmTableSTime, AlarmTableSDate, AlarmTableLongTime, AlarmTableETime,
                     AlarmTablealarmDaysName, AlarmTableSvcName, AlarmTablealarmType}) {
        FormStorage1.AddProperty(
            "AlarmTable" + f->FieldName() + "_DisplayLabel", [f] { return f->DisplayLabel(); },
            [f](const std::string& text) { f->SetDisplayLabel(text); }, FormStorage::PropertyKind::Caption);
    }

    TrTable.SetFiltered(true);
    ServiceTable.SetFiltered(true);
    FavTable.SetFiltered(true);
    // Every table but TrTable opens empty; TrTable waits for the first EmptyTables.
    for (MemTable* t : {&PolarName, &SoundMode, &ChMode, &PositionerMode, &DiSEqC_10Mode, &DiSEqC_11Mode, &TypLNBMode,
                        &AlarmMode, &AlarmType, &SatelliteTable, &LnbTable, &ServiceTable, &GroupFavTable, &FavTable,
                        &AlarmTable, &CardShareTable})
        t->Open();

    BindRules();
    // The creation event: an exception in it is shown, the rest of the handler is skipped and
    // start-up goes on with the module in place.
    try {
        DataModuleCreate();
    } catch (...) {
        ShowCurrentException();
    }
}

// The pointer is cleared only if it refers to this module. This covers an exception that leaves
// the message loop before the entry point has reset it.
TDM_Q4n::~TDM_Q4n()
{
    if (DM_Q4n == this) DM_Q4n = nullptr;
}

// Each field list is a macro that calls its argument once per field. The X_ wrappers put the table
// in front of those arguments, and TIVANO_ADD_TO passes them to add, so one list yields both the
// field definition and the member pointer.
void TDM_Q4n::BuildFields()
{
    MakeLookupTable(PolarName, 1);
    MakeLookupTable(SoundMode, 10);
    MakeLookupTable(ChMode, 10);
    MakeLookupTable(PositionerMode, 10);
    MakeLookupTable(DiSEqC_10Mode, 10);
    MakeLookupTable(DiSEqC_11Mode, 10);
    MakeLookupTable(TypLNBMode, 13);
    MakeLookupTable(AlarmMode, 15);
    MakeLookupTable(AlarmType, 10);

    const LookupBinding lookups[] = {
        {"LnbTable", "Diseqc10Name", &DiSEqC_10Mode, "Diseqc10", "Name"},
        {"LnbTable", "Diseqc11Name", &DiSEqC_11Mode, "Diseqc11", "Name"},
        {"TrTable", "Polar_Lookup", &PolarName, "Polar", "Name"},
        {"FavTable", "SeviceName", &ServiceTable, "Service_Code", "Name"},
        {"AlarmTable", "alarmTypeName", &AlarmType, "alarmType", "Name"},
        {"AlarmTable", "SvcTypeName", &ChMode, "alarmSvcType", "Name"},
        {"AlarmTable", "alarmModeName", &AlarmMode, "alarmMode", "Name"},
        {"AlarmTable", "SvcName", &ServiceTable, "SvcIdx", "Name"},
    };
    // member is a reference to the module's own pointer, which add points at the field just
    // created. The table must therefore keep its fields at fixed addresses while more are added.
    auto add = [&](MemTable& table, Field*& member, const char* name, FieldType type, int size, FieldKind kind,
                   const char* label, int width, bool shown, const char* mask) {
        FieldDef d{.name = name,
                   .type = type,
                   .size = size,
                   .kind = kind,
                   .label = label,
                   .width = width,
                   .visible = shown,
                   .align = std::string_view(name) == "N" ? FieldAlign::Center : DefaultAlign(type),
                   .editMask = mask};
        // The binding is found by table and field name together. With Diseqc10 equal to 2, the
        // field Diseqc10Name finds Code 2 in DiSEqC_10Mode and shows "2/4". A lookup field without
        // an entry in the list is added with no lookup table, so a new one needs an entry too.
        if (kind == FieldKind::Lookup) {
            for (const LookupBinding& b : lookups)
                if (table.Name() == b.table && d.name == b.field) {
                    d.lookupTable = b.lookupTable;
                    d.keyField = b.keyField;
                    d.lookupKey = "Code";
                    d.lookupResult = b.result;
                }
        }
        member = &table.AddField(d);
    };
// The expansion ends with its own semicolon, which is why the field lists can follow one another
// without any.
#define TIVANO_ADD_TO(table, member, name, type, size, kind, label, width, shown, mask) \
    add(table, member, name, FieldType::type, size, FieldKind::kind, label, width, shown, mask);
#define X_SAT(...) TIVANO_ADD_TO(SatelliteTable, __VA_ARGS__)
#define X_LNB(...) TIVANO_ADD_TO(LnbTable, __VA_ARGS__)
#define X_TR(...) TIVANO_ADD_TO(TrTable, __VA_ARGS__)
#define X_SVC(...) TIVANO_ADD_TO(ServiceTable, __VA_ARGS__)
#define X_GRP(...) TIVANO_ADD_TO(GroupFavTable, __VA_ARGS__)
#define X_FAV(...) TIVANO_ADD_TO(FavTable, __VA_ARGS__)
#define X_ALM(...) TIVANO_ADD_TO(AlarmTable, __VA_ARGS__)
#define X_CSH(...) TIVANO_ADD_TO(CardShareTable, __VA_ARGS__)
    TIVANO_SATELLITE_FIELDS(X_SAT)
    TIVANO_LNB_FIELDS(X_LNB)
    TIVANO_TR_FIELDS(X_TR)
    TIVANO_SERVICE_FIELDS(X_SVC)
    TIVANO_GROUPFAV_FIELDS(X_GRP)
    TIVANO_FAV_FIELDS(X_FAV)
    TIVANO_ALARM_FIELDS(X_ALM)
    TIVANO_CARDSHARE_FIELDS(X_CSH)
#undef X_SAT
#undef X_LNB
#undef X_TR
#undef X_SVC
#undef X_GRP
#undef X_FAV
#undef X_ALM
#undef X_CSH
#undef TIVANO_ADD_TO
}

// The handlers capture this, so the module has to stay at the address where it was built.
void TDM_Q4n::BindRules()
{
    SatelliteTable.AfterInsert = [this](MemTable& t) { SatelliteTableAfterInsert(t); };
    SatelliteTable.BeforePost = [this](MemTable& t) { SatelliteTableBeforePost(t); };
    SatelliteTable.AfterScroll = [this](MemTable& t) { SatelliteTableAfterScroll(t); };
    LnbTable.AfterInsert = [this](MemTable& t) { LnbTableAfterInsert(t); };
    TrTable.AfterInsert = [this](MemTable& t) { TrTableAfterInsert(t); };
    TrTable.BeforePost = [this](MemTable& t) { TrTableBeforePost(t); };
    TrTable.AfterScroll = [this](MemTable& t) { TrTableAfterScroll(t); };
    TrTable.OnCalcFields = [this](MemTable& t) { TrTableCalcFields(t); };
    ServiceTable.AfterInsert = [this](MemTable& t) { ServiceTableAfterInsert(t); };
    ServiceTable.BeforeDelete = [this](MemTable& t) { ServiceTableBeforeDelete(t); };
    ServiceTable.AfterScroll = [this](MemTable& t) { ServiceTableAfterScroll(t); };
    ServiceTable.OnCalcFields = [this](MemTable& t) { ServiceTableCalcFields(t); };
    GroupFavTable.AfterInsert = [this](MemTable& t) { GroupFavTableAfterInsert(t); };
    FavTable.AfterInsert = [this](MemTable& t) { FavTableAfterInsert(t); };
    FavTable.BeforeDelete = [this](MemTable& t) { FavTableBeforeDelete(t); };
    AlarmTable.AfterInsert = [this](MemTable& t) { AlarmTableAfterInsert(t); };
    AlarmTable.AfterScroll = [this](MemTable& t) { AlarmTableAfterScroll(t); };
    AlarmTable.OnCalcFields = [this](MemTable& t) { AlarmTableCalcFields(t); };
    // Start time and duration share one handler, so a change to either runs the same rule.
    AlarmTableSTime->OnChange = [this](Field& f) { AlarmTableLongTimeChange(f); };
    AlarmTableLongTime->OnChange = [this](Field& f) { AlarmTableLongTimeChange(f); };
}

void TDM_Q4n::DataModuleCreate()
{
    FormStorage& constants = frmMain->ConstantsStorage();
    constants.SetIniFileName(LanguageFilePath(frmMain->AppDir(), frmMain->CurlngText()));
    constants.Restore();

    struct Row {
        MemTable* table;
        int code;
        std::string name;  // Windows-1251
    };
    std::vector<Row> rows = {
        {&PolarName, 0, "V"},          {&PolarName, 1, "H"},
        {&SoundMode, 0, "Stereo"},     {&SoundMode, 1, "Mono"},
        {&SoundMode, 2, "Left"},       {&SoundMode, 3, "Right"},
        {&ChMode, 0, "Radio"},         {&ChMode, 1, "TV"},
        {&PositionerMode, 0, "Off"},   {&PositionerMode, 1, "DiSEqC 1.2"},
        {&PositionerMode, 2, "USALS"}, {&DiSEqC_10Mode, 0, "Off"},
        {&DiSEqC_10Mode, 1, "1/4"},    {&DiSEqC_10Mode, 2, "2/4"},
        {&DiSEqC_10Mode, 3, "3/4"},    {&DiSEqC_10Mode, 4, "4/4"},
        {&DiSEqC_11Mode, 0, "Off"},
    };
    for (int c = 1; c <= 16; ++c) rows.push_back({&DiSEqC_11Mode, c, std::to_string(c) + "/16"});
    const char* lnbTypes[] = {"Single",        "Universal",     "OCS-DP",       "Legacy Twin 1",
                              "Legacy Twin 2", "Legacy Quad 1", "Legacy Quad 2"};
    for (int c = 0; c < 7; ++c) rows.push_back({&TypLNBMode, c, lnbTypes[c]});
    // The timer mode and type names come from the language constants, by position, this once.
    rows.push_back({&AlarmMode, 0, "Off"});
    for (int c = 1; c <= 3; ++c) rows.push_back({&AlarmMode, c, Utf8ToCp1251(constants.Value(static_cast<size_t>(c - 1)))});
    for (int c = 0; c <= 1; ++c) rows.push_back({&AlarmType, c, Utf8ToCp1251(constants.Value(static_cast<size_t>(3 + c)))});

    for (const Row& r : rows) {
        r.table->Append();
        r.table->FieldByName("Code").SetAsInteger(r.code);
        r.table->FieldByName("Name").SetAsString(r.name);
    }
    // Commit the last row of each table now, as its first search would, so that grids drawing
    // lookup texts (which never settle another table) see all of them.
    for (MemTable* t : {&PolarName, &SoundMode, &ChMode, &PositionerMode, &DiSEqC_10Mode, &DiSEqC_11Mode, &TypLNBMode,
                        &AlarmMode, &AlarmType})
        t->First();
}

// The first six entries must keep the order of GridDataSources, because the bulk bracket detaches
// and attaches table i with source i. The timer and card-sharing tables come last, have no partner
// there, and are suspended separately.
std::vector<MemTable*> TDM_Q4n::DocumentTables()
{
    return {&SatelliteTable, &LnbTable, &TrTable, &ServiceTable, &GroupFavTable, &FavTable, &AlarmTable, &CardShareTable};
}

// A source added or moved here needs the same change in DocumentTables; otherwise
// EnableAllControls would attach a grid to another table.
std::vector<DataSource*> TDM_Q4n::GridDataSources()
{
    return {&SatelliteTable_DataSource, &LnbTable_DataSource,      &TrTable_DataSource,
            &ServiceTable_DataSource,   &GroupFavTable_DataSource, &FavTable_DataSource};
}
