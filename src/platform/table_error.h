#pragma once
#include <stdexcept>
#include <string>

// The one exception type of the table engine: closed table, duplicate key, bad filter text,
// operation on an empty view, field not found, table not in edit mode.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline const char* const kEmptyDataSetText = "Cannot perform this operation on an empty dataset";
