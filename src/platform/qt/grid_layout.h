#pragma once
// Column layouts of a grid in a settings file: one key per column, the grid's object name, ".",
// the column's field name; the value is seven integers separated by commas: position, width,
// sort marker (0 none, 1 down, 2 up), visibility (1/0), sort index (1-based place in the list of
// sort-marked columns, 0 when unmarked), drop-down row count and drop-down width.

#include <string>
#include <string_view>

class DBGrid;
class GridColumn;
class IniFile;

std::string ColumnLayoutKey(const DBGrid& grid, const GridColumn& column);
std::string ColumnLayoutValue(const DBGrid& grid, const GridColumn& column);

// Empties the section, then writes one key per column in shown order. Throws what IniFile throws.
void SaveColumnsLayout(const DBGrid& grid, IniFile& ini, std::string_view section);
// Takes back only the position and the width of each column that has a key; a column without a
// key keeps its place and width. A value whose first two parts are not integers throws ConvertError
// before anything changes.
void RestoreColumnsLayout(DBGrid& grid, const IniFile& ini, std::string_view section);
