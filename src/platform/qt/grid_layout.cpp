/*
 * Turns a grid's column arrangement into text in one settings section, and puts part of it back.
 * Saving walks the columns by shown position and writes a key and a value for each. Restoring
 * looks up the same keys and parses them all before it sets a width or moves a column. Both
 * directions build the key in one place, so a changed object name or field name no longer finds
 * its stored entry.
 */
#include "platform/qt/grid_layout.h"

#include <algorithm>
#include <vector>

#include "platform/ini_file.h"
#include "platform/qt/grid_view.h"
#include "platform/value.h"

std::string ColumnLayoutKey(const DBGrid& grid, const GridColumn& column)
{
    return grid.objectName().toStdString() + "." + column.fieldName;
}

std::string ColumnLayoutValue(const DBGrid& grid, const GridColumn& column)
{
    const auto& marked = grid.SortMarkedColumns();
    // Matched by address: with B and then A marked, A stores 2 and an unmarked C stores 0.
    const auto it = std::find(marked.begin(), marked.end(), &column);
    const int sortIndex = it == marked.end() ? 0 : static_cast<int>(it - marked.begin()) + 1;
    const int values[] = {grid.ColumnPosition(column),
                          grid.ColumnWidth(column),
                          static_cast<int>(column.GetSortMarker()),
                          grid.isColumnHidden(column.Index()) ? 0 : 1,
                          sortIndex,
                          column.dropDownRows,
                          column.dropDownWidth};
    std::string out;
    for (int v : values) {
        if (!out.empty()) out += ',';
        out += IntToStr(v);
    }
    return out;
}

void SaveColumnsLayout(const DBGrid& grid, IniFile& ini, std::string_view section)
{
    ini.EraseSection(section);
    for (int pos = 0; pos < grid.ColumnCount(); ++pos)
        if (const GridColumn* c = grid.ColumnAtPosition(pos)) ini.WriteString(section, ColumnLayoutKey(grid, *c), ColumnLayoutValue(grid, *c));
}

void RestoreColumnsLayout(DBGrid& grid, const IniFile& ini, std::string_view section)
{
    struct Stored {
        GridColumn* column;
        int position;
        int width;
    };
    std::vector<Stored> stored;
    for (int i = 0; i < grid.ColumnCount(); ++i) {
        GridColumn* c = grid.Column(i);
        const std::optional<std::string> value = ini.FindString(section, ColumnLayoutKey(grid, *c));
        if (!value) continue;
        const size_t comma = value->find(',');
        const std::string pos = value->substr(0, comma);
        // With no comma the whole text is the position and the width text is empty; "3,120,1"
        // gives "3" and "120".
        const std::string rest = comma == std::string::npos ? std::string() : value->substr(comma + 1);
        const std::string width = rest.substr(0, rest.find(','));
        stored.push_back({c, StrToInt(pos), StrToInt(width)});
    }
    // ColumnWidth can return a negative width for a column that was never sized, so such a stored
    // value is skipped.
    for (const Stored& s : stored)
        if (s.width >= 0) grid.SetColumnWidth(*s.column, s.width);
    // Placed in the order of their stored positions, each lands where it was.
    std::stable_sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.position < b.position; });
    // From the order A, B with A stored at 1 and B at 0, B moves first and A is then already in
    // place.
    for (const Stored& s : stored) grid.MoveColumn(*s.column, s.position);
}
