#pragma once
// Filter expressions of the table engine: comparisons of numeric fields with whole numbers,
// "=" or ">", joined by "and":   filter := "" | cond { "and" cond };  cond := field ("="|">") integer

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct FilterCondition {
    int fieldIndex = -1;  // index of the field in its table
    char op = '=';        // '=' or '>'
    int64_t value = 0;
};

struct FilterExpression {
    std::vector<FilterCondition> conditions;  // empty: every row passes
    bool empty() const { return conditions.empty(); }
};

// Resolves a field name to the index of a numeric data field, or -1 when the table has none by that name.
using FilterFieldResolver = std::function<int(std::string_view)>;

// Throws TableError "Filter expression incorrect: <text>" for anything outside the grammar.
FilterExpression ParseFilter(std::string_view text, const FilterFieldResolver& resolve);
