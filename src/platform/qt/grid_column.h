#pragma once
// A column of a data-aware grid: the field it shows and how, described as data. The grid keeps
// its own column objects across the detaching and reattaching of its data source.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/mem_table.h"

class GridModel;
class DBGrid;

// The sort marker drawn in a column's title; the values are those of the stored column layouts.
enum SortMarker { smNoneEh = 0, smDownEh = 1, smUpEh = 2 };

// What the cell-parameter hook is told about the cell being drawn.
struct GridCellState {
    bool selected = false;    // drawn as selected
    bool focused = false;     // the current cell of a focused grid
    bool currentRow = false;  // the table's current row
};

class GridColumn {
public:
    GridColumn() = default;
    explicit GridColumn(std::string field, int widthPixels = -1) : fieldName(std::move(field)), width(widthPixels) {}

    // Set before the columns are given to the grid; afterwards use the grid's setters.
    std::string fieldName;
    std::string title;  // UTF-8; empty: the field's display label, following it when it changes
    int width = -1;     // pixels; -1: from the field's display width in characters
    std::optional<FieldAlign> alignment;  // the field's alignment when unset
    bool visible = true;
    bool readOnly = false;
    bool checkBoxes = true;  // a Boolean field is drawn and edited as a check box
    QList<QIcon> images;     // when set, the value v is shown as images[v] instead of text
    QColor color;            // cell background; invalid: the grid's
    // Editing a data field by picking from a list table (key field -> shown field), e.g. alarmType.
    MemTable* pickListTable = nullptr;
    std::string pickKeyField = "Code";
    std::string pickListField = "Name";
    // The drop-down of a lookup or pick-list column: list-table fields shown as titled columns.
    std::vector<std::string> dropDownFields;
    int dropDownWidth = 0;
    int dropDownRows = 7;

    // The field in the grid's current table; null while the data source is detached or unset.
    Field* GetField() const;
    // The table of the grid's data source; null while detached.
    MemTable* DataSet() const;
    bool IsLookup() const;
    // The key fields of a lookup column in its own table (Polar_Lookup -> "Polar"); empty otherwise.
    std::string LookupKeyFields() const;
    // The title as shown.
    QString Title() const;
    SortMarker GetSortMarker() const { return marker_; }
    // Index among the grid's columns (the model's column); the shown position may differ.
    int Index() const { return index_; }
    DBGrid* Grid() const;

private:
    friend class GridModel;
    GridModel* model_ = nullptr;
    int index_ = -1;
    SortMarker marker_ = smNoneEh;
};
