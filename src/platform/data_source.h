#pragma once
// Data sources and data links: how controls learn what happens to a table.
// A data source's table can be unset and set again; while it is unset its controls show nothing.

#include <string>
#include <vector>

#include "mem_table.h"

class DataSource;

// A control's connection to a data source. Override OnDataEvent to follow the table.
class DataLink {
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return source_; }
    // The table of the data source, or null when there is none (or it is unset).
    MemTable* DataSet() const;
    bool Active() const;

    virtual void OnDataEvent(DataEvent, const Field*) {}

private:
    friend class DataSource;
    DataSource* source_ = nullptr;
};

class DataSource {
public:
    explicit DataSource(std::string name, MemTable* table = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const std::string& Name() const { return name_; }
    MemTable* DataSet() const { return table_; }
    // Unset (null): the links are told at once and show nothing. Set: the links are told at once,
    // or, while the table's controls are suspended, by the EnableControls that ends it.
    void SetDataSet(MemTable* table);

private:
    friend class MemTable;
    friend class DataLink;
    void Notify(DataEvent ev, const Field* field);

    std::string name_;
    MemTable* table_ = nullptr;
    bool attachPending_ = false;  // set while the table's controls were suspended: not yet told
    std::vector<DataLink*> links_;
};
