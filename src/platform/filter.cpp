/*
 * Parses conditions of the form field, "=" or ">", integer, joined by "and", into a
 * FilterExpression. The parser keeps the unread rest of the text in s_ and trims each piece from
 * its front once it is accepted. Bad syntax, an unresolved field or too large a number throws a
 * TableError quoting the whole text, while blank text gives an expression without conditions.
 */
#include "filter.h"

#include "table_error.h"
#include "value.h"

namespace {

class Parser {
public:
    Parser(std::string_view text, const FilterFieldResolver& resolve) : text_(text), s_(text), resolve_(resolve) {}

    FilterExpression Parse()
    {
        FilterExpression e;
        SkipBlanks();
        if (s_.empty()) return e;
        e.conditions.push_back(Condition());
        for (;;) {
            const bool blanks = SkipBlanks();
            if (s_.empty()) break;
            if (!blanks || !Keyword("and")) Fail();
            if (!SkipBlanks()) Fail();
            e.conditions.push_back(Condition());
        }
        return e;
    }

private:
    [[noreturn]] void Fail() const { throw TableError("Filter expression incorrect: " + std::string(text_)); }

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsIdent(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    bool SkipBlanks()
    {
        bool any = false;
        while (!s_.empty() && IsBlank(s_.front())) {
            s_.remove_prefix(1);
            any = true;
        }
        return any;
    }

    bool Keyword(std::string_view kw)
    {
        if (s_.size() < kw.size() || !SameText(s_.substr(0, kw.size()), kw)) return false;
        // The keyword must end here, so a longer word that starts with "and" is not taken for it.
        if (s_.size() > kw.size() && IsIdent(s_[kw.size()])) return false;
        s_.remove_prefix(kw.size());
        return true;
    }

    FilterCondition Condition()
    {
        size_t n = 0;
        while (n < s_.size() && IsIdent(s_[n])) ++n;
        if (n == 0) Fail();
        FilterCondition c;
        // The resolver reports an unknown name with a negative index.
        c.fieldIndex = resolve_(s_.substr(0, n));
        if (c.fieldIndex < 0) Fail();
        s_.remove_prefix(n);
        SkipBlanks();
        if (s_.empty() || (s_.front() != '=' && s_.front() != '>')) Fail();
        c.op = s_.front();
        s_.remove_prefix(1);
        SkipBlanks();
        bool neg = false;
        if (!s_.empty() && s_.front() == '-') {
            neg = true;
            s_.remove_prefix(1);
        }
        size_t d = 0;
        int64_t v = 0;
        while (d < s_.size() && s_[d] >= '0' && s_[d] <= '9') {
            // Tested before the multiplication, so v never passes 1000000000009 and cannot
            // overflow.
            if (v > 100000000000LL) Fail();
            v = v * 10 + (s_[d] - '0');
            ++d;
        }
        if (d == 0) Fail();
        // Rejects a number that runs into a name, such as "12a".
        if (d < s_.size() && IsIdent(s_[d])) Fail();
        s_.remove_prefix(d);
        c.value = neg ? -v : v;
        return c;
    }

    std::string_view text_;
    std::string_view s_;
    // Held by reference, so the resolver must outlive the parser; ParseFilter uses the parser up
    // within one expression.
    const FilterFieldResolver& resolve_;
};

}  // namespace

FilterExpression ParseFilter(std::string_view text, const FilterFieldResolver& resolve)
{
    return Parser(text, resolve).Parse();
}
