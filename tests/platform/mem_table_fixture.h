#pragma once
// Small tables for the engine tests: a services table with a unique index on Code, a calculated
// field and a lookup field into a kinds table, plus helpers that read the view without moving
// the cursor and an event log.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/mem_table.h"

// Kinds (Code -> Name) looked up by Services.TypCh; Services: Code, N, Name (String 8), TypCh,
// SatIdx, FavIdx, Label (calculated "Name/N") and KindName (lookup of TypCh in Kinds).
struct ServiceTables {
    MemTable kinds{"ChMode"};
    MemTable services{"ServiceTable"};
    Field* code = nullptr;
    Field* n = nullptr;
    Field* name = nullptr;
    Field* typCh = nullptr;
    Field* satIdx = nullptr;
    Field* favIdx = nullptr;
    Field* label = nullptr;
    Field* kindName = nullptr;
    int calcCount = 0;
    std::vector<std::string> log;

    explicit ServiceTables(bool filtered = true)
    {
        kinds.AddField({.name = "Code", .type = FieldType::Integer});
        kinds.AddField({.name = "Name", .type = FieldType::String, .size = 10});
        kinds.Open();
        for (auto [c, text] : {std::pair{0, "Radio"}, std::pair{1, "TV"}}) {
            kinds.Append();
            kinds.FieldByName("Code").SetAsInteger(c);
            kinds.FieldByName("Name").SetAsString(text);
        }
        kinds.Post();

        code = &services.AddField({.name = "Code", .type = FieldType::AutoInc});
        n = &services.AddField({.name = "N", .type = FieldType::Integer});
        name = &services.AddField({.name = "Name", .type = FieldType::String, .size = 8});
        typCh = &services.AddField({.name = "TypCh", .type = FieldType::Integer});
        satIdx = &services.AddField({.name = "SatIdx", .type = FieldType::Integer});
        favIdx = &services.AddField({.name = "FavIdx", .type = FieldType::Integer});
        label = &services.AddField(
            {.name = "Label", .type = FieldType::String, .size = 20, .kind = FieldKind::Calculated});
        kindName = &services.AddField({.name = "KindName",
                                       .type = FieldType::String,
                                       .size = 10,
                                       .kind = FieldKind::Lookup,
                                       .lookupTable = &kinds,
                                       .keyField = "TypCh"});
        services.AddUniqueIndex("ServiceTableIndex2");
        services.OnCalcFields = [this](MemTable& t) {
            EXPECT_EQ(&t, &services);
            ++calcCount;
            label->SetAsString(name->AsString() + "/" + n->AsString());
        };
        services.SetFiltered(filtered);
        services.Open();
    }

    // Appends and posts one row; N is its Code + 1 as the program's insert rules give it.
    void Add(const std::string& rowName, int32_t kind = 1, int32_t sat = 0, int32_t fav = 0)
    {
        services.Append();
        n->SetAsInteger(code->AsInteger() + 1);
        name->SetAsString(rowName);
        typCh->SetAsInteger(kind);
        satIdx->SetAsInteger(sat);
        favIdx->SetAsInteger(fav);
        services.Post();
    }

    // Logs every table event by name (AfterScroll with the RecNo it sees).
    void LogEvents()
    {
        services.AfterInsert = [this](MemTable& t) {
            EXPECT_EQ(&t, &services);
            log.push_back("AfterInsert");
        };
        services.BeforePost = [this](MemTable& t) {
            EXPECT_EQ(&t, &services);
            log.push_back("BeforePost");
        };
        services.BeforeDelete = [this](MemTable& t) {
            EXPECT_EQ(&t, &services);
            log.push_back("BeforeDelete " + name->AsString());
        };
        services.AfterScroll = [this](MemTable& t) {
            EXPECT_EQ(&t, &services);
            log.push_back("AfterScroll " + std::to_string(services.RecNo()));
        };
    }

    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

    std::string Current() const { return name->AsString(); }
};

// The text of `field` for every row of the view, in the view's order, read without moving the
// cursor or settling anything.
inline std::vector<std::string> Shown(const MemTable& table, const Field& field)
{
    std::vector<std::string> out;
    for (int i = 0; i < table.ViewCount(); ++i) {
        MemTable::RowReader reader(table, table.ViewRow(i));
        out.push_back(field.AsString());
    }
    return out;
}

using Names = std::vector<std::string>;
