#include "data_source.h"

#include <algorithm>

DataLink::~DataLink() { SetDataSource(nullptr); }

void DataLink::SetDataSource(DataSource* source)
{
    if (source_ == source) return;
    if (source_) {
        auto& l = source_->links_;
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
    source_ = source;
    if (source_) source_->links_.push_back(this);
    OnDataEvent(DataEvent::ActiveChanged, nullptr);
}

MemTable* DataLink::DataSet() const { return source_ ? source_->table_ : nullptr; }

bool DataLink::Active() const
{
    const MemTable* t = DataSet();
    return t && t->Active();
}

DataSource::DataSource(std::string name, MemTable* table) : name_(std::move(name)) { SetDataSet(table); }

DataSource::~DataSource()
{
    SetDataSet(nullptr);
    for (DataLink* l : links_) l->source_ = nullptr;
}

void DataSource::SetDataSet(MemTable* table)
{
    if (table_ == table) return;
    if (table_) {
        auto& s = table_->sources_;
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
    }
    table_ = table;
    if (table_) table_->sources_.push_back(this);
    // Unsetting shows nothing at once. Setting a table whose controls are suspended attaches it
    // now and tells the links when the suspension ends (an inner end of a nested bulk bracket).
    attachPending_ = table_ && table_->ControlsDisabled();
    if (!attachPending_) Notify(DataEvent::ActiveChanged, nullptr);
}

void DataSource::Notify(DataEvent ev, const Field* field)
{
    const auto links = links_;  // a control may unlink itself while told
    for (DataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->OnDataEvent(ev, field);
}
