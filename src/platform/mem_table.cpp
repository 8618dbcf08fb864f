/*
 * Holds typed rows in memory and serves them as a dataset with a cursor, edits, a numeric filter,
 * a sort order and change events. Rows live in arena_, are owned by storage_ and are listed in
 * rowOrder_ and, when sorted, in sortOrder_; curIdx_ indexes the order in force. Field writes go
 * to the pending row or to editRow_, and Post brings them into the table together with the Code
 * index, visible flags and sort place. Cursor moves first call Settle, which posts or cancels an
 * open edit. The places cached in rows are hints that are checked before use.
 */
#include "mem_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "data_source.h"

namespace {

// Orders two values of one field: null first, numbers numerically, texts by their bytes.
int CompareValues(const Value& a, const Value& b)
{
    const bool an = IsNullValue(a), bn = IsNullValue(b);
    // Two nulls are equal, and one null sorts before any other value.
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    if (const auto* sa = std::get_if<std::string>(&a)) {
        const auto* sb = std::get_if<std::string>(&b);
        // Text sorts after every non-text value. The mirrored case below returns -1, so swapping
        // the arguments flips the sign, which the sorts and binary searches depend on.
        if (!sb) return 1;
        const int c = sa->compare(*sb);  // std::string compares as unsigned char
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // A double holds every int32_t exactly, so integers, doubles and booleans (as 0 or 1) can be
    // compared with each other without loss.
    auto num = [](const Value& v) -> double {
        if (const auto* i = std::get_if<int32_t>(&v)) return *i;
        if (const auto* d = std::get_if<double>(&v)) return *d;
        if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
        return 0;
    };
    if (std::holds_alternative<std::string>(b)) return -1;
    const double x = num(a), y = num(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The room a text block of a row's cell is given: a short text field's whole size, so that any
// later text of the field fits in the same block; otherwise the text's own length.
size_t TextRoom(const Field& f, std::string_view v)
{
    constexpr int kWholeFieldUpTo = 64;
    // A field of size 20 gets 20 bytes even for a text of 9, so a later text of 15 needs no new
    // block. A field of size 200 gets only the text's length.
    if (f.DataType() == FieldType::String && f.Size() > 0 && f.Size() <= kWholeFieldUpTo)
        return static_cast<size_t>(f.Size());
    return v.size();
}

}  // namespace

// ---------------------------------------------------------------- Cell

std::string_view Cell::Text() const
{
    if (Tag() == kShortText) {
        // A short text sits in the cell's own word: the low byte has the tag in bits 0 to 2 and
        // the length in bits 3 to 5, and the text follows from byte 1. This needs the low byte to
        // come first in memory. The view returned points into the cell and is good only while the
        // cell stays unchanged and in place.
        const size_t n = (bits_ >> 3) & 7u;
        return {reinterpret_cast<const char*>(&bits_) + 1, n};
    }
    if (Tag() == kLongText || Tag() == kArenaText) {
        auto* b = static_cast<TextBlock*>(Pointer());
        return {b->Bytes(), b->size};
    }
    return {};
}

// Gives the filter a whole number for the cell, and false for null or text. A double is rounded
// with halves away from zero, so 2.5 counts as 3 and 2.4 as 2.
bool Cell::Numeric(int64_t& out) const
{
    switch (Tag()) {
    case kInt: out = Int(); return true;
    case kBool: out = (bits_ >> 32) & 1u; return true;
    case kDouble: out = static_cast<int64_t>(std::llround(*static_cast<const double*>(Pointer()))); return true;
    default: return false;
    }
}

Value Cell::Get() const
{
    switch (Tag()) {
    case kInt: return Int();
    // A boolean is kept in bit 32, clear of the tag in the low bits.
    case kBool: return ((bits_ >> 32) & 1u) != 0;
    case kDouble: return *static_cast<const double*>(Pointer());
    case kShortText:
    case kLongText:
    case kArenaText: return std::string(Text());
    default: return Value();
    }
}

void Cell::SetDouble(double v)
{
    if (Tag() == kDouble) {
        *static_cast<double*>(Pointer()) = v;
        return;
    }
    // The new block is filled before the old content is freed, so a failed allocation leaves the
    // cell as it was. The alignment of the block leaves the low three bits of its address free for
    // the tag.
    void* p = std::malloc(sizeof(double));
    if (!p) throw std::bad_alloc();
    *static_cast<double*>(p) = v;
    Free();
    bits_ = reinterpret_cast<uint64_t>(p) | kDouble;
}

// Stores up to seven bytes inside the cell, the eight bytes of its word less the one for tag and
// length. Returns false and changes nothing for a longer text.
bool Cell::SetShortText(std::string_view v)
{
    if (v.size() > 7) return false;
    uint64_t bits = kShortText | (static_cast<uint64_t>(v.size()) << 3);
    // The word is put together in a local first because v may view this very cell's text; freeing
    // or overwriting the cell earlier would destroy the source.
    std::memcpy(reinterpret_cast<char*>(&bits) + 1, v.data(), v.size());
    Free();
    bits_ = bits;
    return true;
}

bool Cell::ReuseBlock(std::string_view v)
{
    if (Tag() != kLongText && Tag() != kArenaText) return false;
    auto* b = static_cast<TextBlock*>(Pointer());
    if (b->capacity < v.size()) return false;
    // The ranges may overlap when v is a part of this block's own text, hence memmove and not
    // memcpy. The capacity stays as it was, so a block that held a short text for a while can take
    // a longer one again.
    std::memmove(b->Bytes(), v.data(), v.size());
    b->size = static_cast<uint32_t>(v.size());
    return true;
}

void Cell::SetText(std::string_view v)
{
    // A text over a text keeps its block when the new one fits.
    if (SetShortText(v) || ReuseBlock(v)) return;
    if (v.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long");
    // The header and the bytes share one allocation. As in SetDouble, the copy is finished before
    // Free, both for a failed allocation and for a v that views the old text.
    auto* b = static_cast<TextBlock*>(std::malloc(sizeof(TextBlock) + v.size()));
    if (!b) throw std::bad_alloc();
    b->size = b->capacity = static_cast<uint32_t>(v.size());
    std::memcpy(b->Bytes(), v.data(), v.size());
    Free();
    bits_ = reinterpret_cast<uint64_t>(b) | kLongText;
}

void Cell::SetText(std::string_view v, std::pmr::memory_resource& arena, size_t room)
{
    if (SetShortText(v) || ReuseBlock(v)) return;
    // The room asked for is only a minimum: a text longer than the room still gets a block of its
    // full length.
    const size_t capacity = std::max(room, v.size());
    if (capacity > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long");
    // The tag lives in the pointer's low three bits.
    auto* b = static_cast<TextBlock*>(arena.allocate(sizeof(TextBlock) + capacity, alignof(uint64_t)));
    b->size = static_cast<uint32_t>(v.size());
    b->capacity = static_cast<uint32_t>(capacity);
    std::memcpy(b->Bytes(), v.data(), v.size());
    Free();
    // The tag differs from that of a malloc'd block, so the two kinds of ownership can be told
    // apart later, while Text, Get and ReuseBlock treat both alike.
    bits_ = reinterpret_cast<uint64_t>(b) | kArenaText;
}

void Cell::Set(const Value& v)
{
    if (const auto* i = std::get_if<int32_t>(&v)) SetInt(*i);
    else if (const auto* s = std::get_if<std::string>(&v)) SetText(*s);
    else if (const auto* b = std::get_if<bool>(&v)) SetBool(*b);
    else if (const auto* d = std::get_if<double>(&v)) SetDouble(*d);
    else SetNull();
}

void Cell::CopyFrom(const Cell& other)
{
    // The old bits are dropped without being freed, so the cell must not own a block when it is
    // copied into. Clearing them first also keeps SetDouble and SetText from taking leftover bits
    // for a block to reuse.
    bits_ = 0;
    switch (other.Tag()) {
    case kDouble: SetDouble(*static_cast<const double*>(other.Pointer())); break;
    case kLongText:
    case kArenaText: SetText(other.Text()); break;  // a copy has a block of its own
    // Null, integer, boolean and short text are held in the word itself, so copying the word
    // copies the value.
    default: bits_ = other.bits_;
    }
}

// ---------------------------------------------------------------- Field

Field::Field(MemTable& table, const FieldDef& def, int index)
    : table_(table), def_(def), index_(index), ownStores_(OwnStores())
{
    if (def_.label.empty()) def_.label = def_.name;
}

// Tells which kind of value the field can store as it is, without conversion. Time and Date give 0
// because values written to them must pass through TimeOf or DateOf, and fields that are not data
// fields have no stored value to write directly.
uint8_t Field::OwnStores() const
{
    if (def_.kind != FieldKind::Data) return 0;
    if (IsIntegral()) return kStoreInt;
    if (IsText()) return kStoreText;
    if (def_.type == FieldType::Boolean) return kStoreBool;
    return def_.type == FieldType::Float ? kStoreFloat : 0;
}

// SetFilter uses this to decide which fields a filter may name. Time and Date are left out
// although their values are doubles.
bool Field::IsNumeric() const
{
    switch (def_.type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::Boolean:
        return true;
    default:
        return false;
    }
}

void Field::SetDisplayLabel(std::string label)
{
    def_.label = std::move(label);
    table_.Notify(DataEvent::LayoutChanged, this);
}

void Field::SetDisplayWidth(int width)
{
    def_.width = width;
    table_.Notify(DataEvent::LayoutChanged, this);
}

void Field::SetVisible(bool visible)
{
    def_.visible = visible;
    table_.Notify(DataEvent::LayoutChanged, this);
}

Value Field::AsValue() const { return table_.ReadCell(*this); }

namespace {

int32_t IntegerOf(const Value& v)
{
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return static_cast<int32_t>(std::llround(*d));
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    // Empty text reads as 0 and never gets to StrToInt. On the write side, ConvertInPlace turns
    // empty text into null instead.
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : StrToInt(*s);
    return 0;
}

double FloatOf(const Value& v)
{
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : StrToFloat(*s);
    return 0;
}

bool BooleanOf(const Value& v)
{
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<int32_t>(&v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    // Text other than these spellings reads as false and raises no error, whereas writing unknown
    // text to a Boolean field throws.
    if (const auto* s = std::get_if<std::string>(&v)) return SameText(*s, "True") || SameText(*s, "T") || *s == "1";
    return false;
}

const Value kNullValue;

}  // namespace

// The typed reads of a data field look at its stored cell instead of a copy of it; calculated
// and lookup fields are computed through AsValue.
template <class Conv>
auto Field::ReadAs(Conv conv) const
{
    if (def_.kind != FieldKind::Data) return conv(AsValue());
    const Cell* cell = table_.DataCell(*this);
    // Without a row to read there is no cell, and the converter is given a null, so the typed
    // reads return 0, false or an empty text instead of failing.
    return cell ? conv(cell->Get()) : conv(kNullValue);
}

bool Field::IsNull() const
{
    if (def_.kind != FieldKind::Data) return IsNullValue(AsValue());
    const Cell* cell = table_.DataCell(*this);
    return !cell || cell->IsNull();
}

int32_t Field::AsIntegerConverted() const { return ReadAs(IntegerOf); }

std::string Field::ValueToString(const Value& v) const
{
    if (IsNullValue(v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int32_t>(&v)) return IntToStr(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    // Only a double is left here, and the field's type, not the value, decides whether it is
    // printed as a time, a date or a number.
    const double d = std::get<double>(v);
    switch (def_.type) {
    case FieldType::Time:
        return TimeToStr(d);
    case FieldType::Date:
        return DateToStr(d);
    default:
        return FloatToStr(d);
    }
}

std::string Field::AsString() const
{
    if (def_.kind != FieldKind::Data) {  // a computed value is a copy already: its text is moved out
        Value v = AsValue();
        if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
        return ValueToString(v);
    }
    const Cell* cell = table_.DataCell(*this);
    if (cell && cell->IsText()) return std::string(cell->Text());
    return ReadAs([this](const Value& v) { return ValueToString(v); });
}

double Field::AsFloat() const { return ReadAs(FloatOf); }

bool Field::AsBoolean() const { return ReadAs(BooleanOf); }

// Dates and times are stored as plain doubles, so the float read returns them unchanged.
double Field::AsDateTime() const { return AsFloat(); }

// Converts a copy and leaves the caller's value alone. FindByKey uses it to bring a search value
// into the key field's type before comparing.
Value Field::Coerce(const Value& v) const
{
    Value r = v;
    CoerceInPlace(r);
    return r;
}

void Field::ConvertInPlace(Value& v) const
{
    // A conversion that fails throws before v changes.
    if (IsNullValue(v)) return;
    switch (def_.type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
        if (std::holds_alternative<int32_t>(v)) return;
        // Empty text means no value, so it becomes null and not 0. The new value is complete
        // before it replaces v, which s still points into.
        if (const auto* s = std::get_if<std::string>(&v)) v = s->empty() ? Value() : Value(StrToInt(*s));
        else if (const auto* d = std::get_if<double>(&v)) v = static_cast<int32_t>(std::llround(*d));
        else if (const auto* b = std::get_if<bool>(&v)) v = int32_t(*b ? 1 : 0);
        return;
    case FieldType::Float:
    case FieldType::Time:
    case FieldType::Date: {
        double d = 0;
        if (const auto* s = std::get_if<std::string>(&v)) {
            if (s->empty()) {
                v = Value();
                return;
            }
            d = def_.type == FieldType::Time ? StrToTime(*s) : def_.type == FieldType::Date ? StrToDate(*s) : StrToFloat(*s);
        } else if (const auto* i = std::get_if<int32_t>(&v)) {
            d = *i;
        } else if (const auto* x = std::get_if<double>(&v)) {
            d = *x;
        } else {
            // Null, text, integer and double are dealt with above, so only a boolean can get here.
            d = std::get<bool>(v) ? 1 : 0;
        }
        // This applies to numbers as well as to parsed text, so a double written to a Time or Date
        // field is reduced in the same way.
        if (def_.type == FieldType::Time) d = TimeOf(d);
        if (def_.type == FieldType::Date) d = DateOf(d);
        v = d;
        return;
    }
    case FieldType::Boolean:
        if (const auto* s = std::get_if<std::string>(&v)) {
            if (s->empty()) {
                v = Value();
            } else if (SameText(*s, "True") || SameText(*s, "T") || SameText(*s, "Y") || SameText(*s, "Yes") || *s == "1") {
                v = true;
            } else if (SameText(*s, "False") || SameText(*s, "F") || SameText(*s, "N") || SameText(*s, "No") || *s == "0") {
                v = false;
            } else {
                throw ConvertError("'" + *s + "' is not a valid boolean value");
            }
        } else if (const auto* i = std::get_if<int32_t>(&v)) {
            v = *i != 0;
        } else if (const auto* d = std::get_if<double>(&v)) {
            v = *d != 0;
        }
        return;
    case FieldType::String:
    case FieldType::Memo: {
        if (!std::holds_alternative<std::string>(v)) v = ValueToString(v);
        std::string& s = std::get<std::string>(v);
        // Only the length of the fitted text is used, so Fitted has to return a leading part of s.
        // Cutting in place avoids a second string.
        s.resize(Fitted(s).size());
        return;
    }
    }
}

// A text field is written straight from the view, with no Value built in between; for other types
// the text is parsed on its way through WriteCell.
void Field::SetAsString(std::string_view v)
{
    if (IsText()) {
        table_.WriteText(*this, Fitted(v));
    } else {
        SetValue(Value(std::string(v)));  // converted into the field's type
    }
}

void Field::SetValue(const Value& v) { table_.WriteCell(*this, Value(v)); }

void Field::SetValue(Value&& v) { table_.WriteCell(*this, std::move(v)); }

// The typed writes store a value of the field's own type directly (SetAsInteger is inline); any
// other goes through the conversion of SetValue.
void Field::SetAsIntegerConverted(int32_t v) { SetValue(Value(v)); }

void Field::SetAsBoolean(bool v)
{
    if (def_.type == FieldType::Boolean) table_.WriteOwn(*this, v);
    else SetValue(Value(v));
}

// Only a Float field takes the double directly. Time and Date fields need the reduction in
// ConvertInPlace, and the other types need a change of type.
void Field::SetAsFloat(double v)
{
    if (def_.type == FieldType::Float) table_.WriteOwn(*this, v);
    else SetValue(Value(v));
}

// ---------------------------------------------------------------- MemTable: structure

MemTable::MemTable(std::string name) : name_(std::move(name)) {}

MemTable::~MemTable()
{
    // Data sources may outlive the table, so each is unlinked here and does not keep a pointer to
    // a destroyed object.
    for (DataSource* ds : sources_) ds->table_ = nullptr;
    // The rows end before the arena that holds them.
    pending_.reset();
    spare_.reset();
    storage_.clear();
}

// Hands out a row with one null cell per field. The row is not yet in storage_ or in an order;
// that happens when Post accepts it.
MemTable::RowPtr MemTable::NewRow()
{
    RowPtr row;
    if (spare_) {  // a cancelled new row: its block is reused, its values start empty again
        row = std::move(spare_);
        for (Cell& c : row->cells) c.SetNull();
        row->ownBlocks = false;
        row->pos = row->natPos = 0;
        row->viewPos = -1;
        row->visible = row->dead = false;
        row->sortKey.clear();
    } else {
        row.reset(new (arena_.allocate(sizeof(TableRow), alignof(TableRow))) TableRow(&arena_));
        // Fields cannot be added to an open table, so this size stays right for as long as the row
        // exists.
        row->cells.resize(fields_.size());
    }
    // The owner lets RowReader and IndexInOrder recognise a row of another table.
    row->owner = this;
    return row;
}

Field& MemTable::AddField(const FieldDef& def)
{
    if (active_) throw TableError(name_ + ": fields cannot be added to an open table");
    if (FindField(def.name)) throw TableError(name_ + ": duplicate field name " + def.name);
    auto f = std::make_unique<Field>(*this, def, static_cast<int>(fields_.size()));
    // The first AutoInc field holds the table's Code. Later ones are not numbered by StartInsert
    // and take no part in the unique index.
    if (def.type == FieldType::AutoInc && autoIncIndex_ < 0) autoIncIndex_ = f->index_;
    if (def.kind == FieldKind::Calculated) {
        hasCalcFields_ = true;
        calcFieldIndices_.push_back(f->index_);
    }
    fields_.push_back(std::move(f));
    // The edit row and its stamps grow with the fields, so that a field's index addresses the same
    // cell here as in a stored row.
    editRow_.cells.resize(fields_.size());
    editStamp_.resize(fields_.size());
    return *fields_.back();
}

void MemTable::AddUniqueIndex(std::string indexName)
{
    if (autoIncIndex_ < 0) throw TableError(name_ + ": a unique index needs an AutoInc field");
    uniqueIndexName_ = std::move(indexName);
}

Field* MemTable::FindField(std::string_view name) const
{
    for (const auto& f : fields_)
        if (SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

Field& MemTable::FieldByName(std::string_view name) const
{
    Field* f = FindField(name);
    if (!f) throw TableError(name_ + ": Field '" + std::string(name) + "' not found");
    return *f;
}

// ---------------------------------------------------------------- the unique index

// Codes are mostly small and dense (0, 1, 2 ... or record indexes): those live in a slot array
// indexed by the Code itself, the others in a hash map. A Code is in exactly one of the two.
TableRow* MemTable::CodeLookup(int32_t code) const
{
    // An empty slot does not settle the question: a Code stored while the limit in CodeInsert was
    // lower may still be in the hash map.
    if (code >= 0 && static_cast<size_t>(code) < codeSlots_.size() && codeSlots_[static_cast<size_t>(code)])
        return codeSlots_[static_cast<size_t>(code)];
    if (codeIndex_.empty()) return nullptr;
    auto it = codeIndex_.find(code);
    return it != codeIndex_.end() ? it->second : nullptr;
}

void MemTable::CodeInsert(int32_t code, TableRow* row)
{
    // With 10 rows the limit is 4096, so Code 5000 goes to the map; with 2000 rows it is 4 * 2001
    // = 8004 and the same Code would get a slot. The limit keeps one huge Code from making the
    // array huge.
    const size_t limit = std::max<size_t>(4096, 4 * (rowOrder_.size() + 1));
    if (code >= 0 && static_cast<size_t>(code) < limit) {
        // The array at least doubles when it grows, so Codes arriving as 0, 1, 2 and so on do not
        // cause a reallocation each.
        if (static_cast<size_t>(code) >= codeSlots_.size())
            codeSlots_.resize(std::max(static_cast<size_t>(code) + 1, codeSlots_.size() * 2), nullptr);
        codeSlots_[static_cast<size_t>(code)] = row;
    } else {
        codeIndex_[code] = row;
    }
}

// The entry goes only if it belongs to this row, so erasing an old Code cannot remove another
// row's entry.
void MemTable::CodeErase(int32_t code, const TableRow* row)
{
    if (code >= 0 && static_cast<size_t>(code) < codeSlots_.size() && codeSlots_[static_cast<size_t>(code)] == row) {
        codeSlots_[static_cast<size_t>(code)] = nullptr;
        return;
    }
    auto it = codeIndex_.find(code);
    if (it != codeIndex_.end() && it->second == row) codeIndex_.erase(it);
}

// ---------------------------------------------------------------- open / close

void MemTable::Open()
{
    if (active_) return;
    active_ = true;
    state_ = TableState::Browse;
    // StartInsert proposes maxCode_ + 1, so the first row of a newly opened table gets Code 0.
    maxCode_ = -1;
    curIdx_ = -1;
    eof_ = bof_ = true;
    visibleCount_ = 0;
    viewDirty_ = true;
    Notify(DataEvent::ActiveChanged);
}

void MemTable::Close()
{
    if (!active_) return;
    // The rows lie inside the arena, so pending_, spare_ and storage_ must all let go of theirs
    // before release below gives the memory back.
    pending_.reset();
    spare_.reset();
    insertBefore_ = nullptr;
    modified_ = false;
    rowOrder_.clear();
    sortOrder_.clear();
    codeIndex_.clear();
    codeSlots_.clear();
    storage_.clear();
    arena_.release();
    view_.clear();
    viewDirty_ = true;
    sorted_ = false;  // the sort index goes; SortFields and the direction stay
    // Bookmarks carry the generation they were made in. Raising it invalidates the old ones, whose
    // row pointers must not be followed any more.
    ++generation_;
    curIdx_ = -1;
    eof_ = bof_ = true;
    visibleCount_ = 0;
    active_ = false;
    state_ = TableState::Inactive;
    Notify(DataEvent::ActiveChanged);
}

void MemTable::ThrowClosed() const
{
    throw TableError(name_ + ": Cannot perform this operation on a closed dataset");
}

// ---------------------------------------------------------------- positions

size_t MemTable::IndexInOrder(const TableRow* row) const
{
    const auto& order = Order();
    // The place kept in the row is only a hint, since inserts and erasures shift other rows
    // without renumbering them. It counts only if the order really has this row there.
    if (row->pos < order.size() && order[row->pos] == row) return row->pos;
    if (sorted_ && row->owner == this && !row->dead && row->sortKey.size() == sortKeyFields_.size()) {
        // The sort order is ordered by the rows' keys (ties by row order), so a row whose place
        // went stale is found again by a binary search instead of renumbering every row.
        auto it = std::lower_bound(order.begin(), order.end(), row,
                                   [this](const TableRow* a, const TableRow* b) { return SortLess(a, b); });
        // The place is corrected through the pointer in the order because the row parameter is
        // const.
        if (it != order.end() && *it == row) return (*it)->pos = static_cast<size_t>(it - order.begin());
    }
    // The last resort renumbers the whole order, which makes the hints of all its rows right
    // again. The row must be in the order, or its old place is returned.
    for (size_t i = 0; i < order.size(); ++i) order[i]->pos = i;
    return row->pos;
}

size_t MemTable::IndexInRowOrder(const TableRow* row) const
{
    if (row->natPos < rowOrder_.size() && rowOrder_[row->natPos] == row) return row->natPos;
    // The same approach as in IndexInOrder, but for natPos, the place in rowOrder_. That place
    // also settles ties between equal sort keys.
    for (size_t i = 0; i < rowOrder_.size(); ++i) rowOrder_[i]->natPos = i;
    return row->natPos;
}

// A row passes when every condition holds. The stored cells are read, not the values of an open
// edit, so Post calls this only after moving the edited cells into the row.
bool MemTable::Passes(const TableRow& row) const
{
    if (!filtered_) return true;
    for (const FilterCondition& c : filter_.conditions) {
        int64_t v = 0;
        if (!row.cells[c.fieldIndex].Numeric(v)) return false;  // no value: the comparison is false
        // Any operator other than '=' means "greater than": for a condition above 3, the value 3
        // fails and 4 passes.
        if (c.op == '=' ? v != c.value : v <= c.value) return false;
    }
    return true;
}

void MemTable::ReevaluateFilter()
{
    visibleCount_ = 0;
    for (TableRow* r : rowOrder_) {
        // Flags and count are renewed together, since visibleCount_ must equal the number of rows
        // flagged visible. The cursor is left alone and may be on a hidden row afterwards, so the
        // callers follow up with First.
        r->visible = Passes(*r);
        visibleCount_ += r->visible;
    }
    viewDirty_ = true;
}

// Finds the first visible row at from or after it, or returns -1. A negative from starts at 0, so
// callers may pass curIdx_ + 1 without a range check.
int MemTable::NextShown(long from) const
{
    const auto& order = Order();
    for (long i = std::max(0L, from); i < static_cast<long>(order.size()); ++i)
        if (order[i]->visible) return static_cast<int>(i);
    return -1;
}

// The mirror of NextShown: from itself is included, and a from past the end starts at the last
// row.
int MemTable::PriorShown(long from) const
{
    const auto& order = Order();
    for (long i = std::min(from, static_cast<long>(order.size()) - 1); i >= 0; --i)
        if (order[i]->visible) return static_cast<int>(i);
    return -1;
}

void MemTable::BuildViewIfDirty() const
{
    if (!viewDirty_) return;
    view_.clear();
    view_.reserve(static_cast<size_t>(visibleCount_));
    const auto& order = Order();
    for (size_t i = 0; i < order.size(); ++i) {
        TableRow* r = order[i];
        // Every row's place is renewed here, hidden rows included. PendingViewIndex relies on
        // that, as it searches the view by these places.
        r->pos = i;
        if (r->visible) {
            r->viewPos = static_cast<int>(view_.size());
            view_.push_back(r);
        } else {
            r->viewPos = -1;
        }
    }
    viewDirty_ = false;
}

// ---------------------------------------------------------------- pending rows

void MemTable::Settle()
{
    if (state_ != TableState::Edit && state_ != TableState::Insert) return;
    // An edit in which nothing was written is cancelled, so merely passing over a row in edit
    // state does not run BeforePost. If Post throws, the error reaches the caller and the move
    // that asked for settling does not take place.
    if (modified_) Post();
    else Cancel();
}

void MemTable::StartInsert(bool append)
{
    CheckActive();
    // The open edit has to be finished first, because posting it can raise maxCode_ and move the
    // cursor, and both are used below.
    Settle();
    RowPtr row = NewRow();
    // The place is remembered as a row and not as an index, so it stays right if rows are inserted
    // or deleted before the post.
    insertBefore_ = (!append && curIdx_ >= 0) ? Order()[curIdx_] : nullptr;
    // The number is only proposed: maxCode_ rises in Post, so a cancelled insert does not use it
    // up. With maxCode_ at 7, the new row shows 8, and so does the next one after a cancel.
    if (autoIncIndex_ >= 0) row->cells[autoIncIndex_].SetInt(static_cast<int32_t>(maxCode_ + 1));
    pending_ = std::move(row);
    state_ = TableState::Insert;
    modified_ = false;
    eof_ = bof_ = false;
    Notify(DataEvent::StateChanged);
    Notify(DataEvent::DataSetChanged);
    if (AfterInsert && !quietRules_) AfterInsert(*this);
    Scrolled();
}

void MemTable::Append() { StartInsert(true); }

void MemTable::Insert() { StartInsert(false); }

void MemTable::Edit()
{
    CheckActive();
    if (state_ == TableState::Edit || state_ == TableState::Insert) return;
    if (curIdx_ < 0) {  // nothing shown: editing starts a new row
        Insert();
        return;
    }
    // Nothing is copied: the cells written from here on are the edit's own (see CellAt).
    editSource_ = Order()[curIdx_];
    // Forgetting the list of written cells and raising the generation makes the cells left in
    // editRow_ stale at once, without clearing each of them.
    editWritten_.clear();
    if (++editGen_ == 0) {  // the stamps wrapped round: clear them so that none matches by chance
        std::fill(editStamp_.begin(), editStamp_.end(), 0);
        editGen_ = 1;
    }
    state_ = TableState::Edit;
    modified_ = false;
    Notify(DataEvent::StateChanged);
}

void MemTable::Cancel()
{
    CheckActive();
    if (state_ == TableState::Insert) {
        // The row is kept for NewRow to use again, so starting and cancelling inserts repeatedly
        // does not take more of the arena each time.
        spare_ = std::move(pending_);
        insertBefore_ = nullptr;
        state_ = TableState::Browse;
        modified_ = false;
        // An insert does not move curIdx_, so the row that was current before it is current again.
        eof_ = bof_ = curIdx_ < 0;
        Notify(DataEvent::StateChanged);
        Notify(DataEvent::DataSetChanged);
    } else if (state_ == TableState::Edit) {
        // Nothing has to be undone: the edit's values were written to editRow_, and the stored row
        // was never touched.
        state_ = TableState::Browse;
        modified_ = false;
        Notify(DataEvent::StateChanged);
        Notify(DataEvent::RecordChanged);
    }
}

void MemTable::Post()
{
    CheckActive();
    if (state_ != TableState::Edit && state_ != TableState::Insert) return;
    // The handler runs while the edit is still open, so it can change fields, or throw to stop the
    // post.
    if (BeforePost) BeforePost(*this);
    if (state_ != TableState::Edit && state_ != TableState::Insert) return;  // the handler settled it

    const bool inserting = state_ == TableState::Insert;
    TableRow* row = inserting ? pending_.get() : Order()[curIdx_];

    bool hasCode = false;
    int32_t code = 0;
    if (autoIncIndex_ >= 0) {
        const size_t at = static_cast<size_t>(autoIncIndex_);
        // For an edit, CellAt gives the newly written Code if there is one and otherwise the
        // stored one.
        if (const Cell& c = inserting ? row->cells[at] : CellAt(&editRow_, at); c.IsInt()) {
            hasCode = true;
            code = c.Int();
        }
    }
    if (HasUniqueIndex() && hasCode) {
        const TableRow* holder = CodeLookup(code);
        // The check comes before any change to the table, so on a violation the edit stays open
        // with its values. A row that keeps its own Code finds itself as the holder and passes.
        if (holder && holder != row)
            throw TableError("Key violation: duplicate Code " + std::to_string(code) + " in " + name_);
    }

    if (HasUniqueIndex() && !inserting && autoIncIndex_ >= 0) {
        // The old Code is taken out while the row still holds it. Once the edited cells are moved
        // in, the old number would be lost and its entry would stay in the index.
        if (const Cell& old = row->cells[autoIncIndex_]; old.IsInt()) CodeErase(old.Int(), row);
    }
    if (hasCode && code > maxCode_) maxCode_ = code;

    if (inserting) {
        TableRow* r = pending_.release();
        storage_.emplace_back(r);
        row = r;
        // If the row that marked the place was deleted meanwhile, the new row goes to the end.
        const size_t at = insertBefore_ && !insertBefore_->dead ? IndexInRowOrder(insertBefore_) : rowOrder_.size();
        if (at == rowOrder_.size()) rowOrder_.push_back(row);  // an append, the load's case
        else rowOrder_.insert(rowOrder_.begin() + static_cast<long>(at), row);
        row->natPos = at;
        // Without a sort both places are the same. In a sorted table, PlaceInSortOrder sets pos
        // further down.
        if (!sorted_) row->pos = at;
        insertBefore_ = nullptr;
    } else {
        // Only the cells written in this edit differ from the row's own. A walk that edits
        // every row writes the same fields: the next rows' cells are asked for early too.
        if (!editWritten_.empty()) row->ownBlocks = true;
        for (size_t i : editWritten_) {
            row->cells[i] = std::move(editRow_.cells[i]);
            // Notes the written field for PrefetchAhead; the mask has one bit for each of the
            // first 64 fields.
            if (i < 64) readFields_ |= uint64_t{1} << i;
        }
        // The row leaves the count under its old flag and is counted again below under the new
        // one. A new row has not been counted yet.
        if (row->visible) --visibleCount_;
    }
    if (HasUniqueIndex() && hasCode) CodeInsert(code, row);
    row->visible = !filtered_ || Passes(*row);
    visibleCount_ += row->visible;
    // The key is computed from the stored cells, so this has to follow the move of the edited
    // values. A new row must also be in rowOrder_ already, because ties are settled by its place
    // there.
    if (sorted_) PlaceInSortOrder(row, inserting);
    viewDirty_ = true;

    state_ = TableState::Browse;
    modified_ = false;
    // A row posted in row order is at its place already: asked for without a call.
    const auto& order = Order();
    const size_t idx = row->pos < order.size() && order[row->pos] == row ? row->pos : IndexInOrder(row);
    if (row->visible) {
        curIdx_ = static_cast<int>(idx);
        eof_ = bof_ = false;
    } else {
        // The posted values no longer pass the filter, so the cursor cannot stay on this row.
        CursorAfterLeaving(idx);
    }
    Notify(DataEvent::StateChanged);
    Notify(DataEvent::DataSetChanged);
}

// A row at `index` of the current order is no longer shown: the next shown row becomes
// current, or else the previous one; with neither, the view is empty.
void MemTable::CursorAfterLeaving(size_t index)
{
    int next = NextShown(static_cast<long>(index) + 1);
    if (next < 0) next = PriorShown(static_cast<long>(index) - 1);
    curIdx_ = next;
    eof_ = bof_ = next < 0;
}

void MemTable::Delete()
{
    CheckActive();
    if (state_ == TableState::Insert) {  // a row not yet posted is just dropped
        Cancel();
        return;
    }
    // Posting the edit could take the row out of the view and put the cursor on another one.
    if (state_ == TableState::Edit) Cancel();
    if (curIdx_ < 0) throw TableError(kEmptyDataSetText);
    TableRow* row = Order()[static_cast<size_t>(curIdx_)];
    if (BeforeDelete) BeforeDelete(*this);
    Settle();  // the handler may have edited the row
    if (row->dead) return;  // the handler deleted it itself

    auto& order = Order();
    // The place is looked up only now, because the handler and Settle above may have shifted the
    // rows.
    const size_t idx = IndexInOrder(row);
    order.erase(order.begin() + static_cast<long>(idx));
    // In a sorted table the erase above took the row out of the sort order only, so it has to
    // leave the row order separately.
    if (sorted_) rowOrder_.erase(rowOrder_.begin() + static_cast<long>(IndexInRowOrder(row)));
    if (HasUniqueIndex() && autoIncIndex_ >= 0) {
        if (const Cell& c = row->cells[autoIncIndex_]; c.IsInt()) CodeErase(c.Int(), row);
    }
    if (row->visible) --visibleCount_;
    // The row object stays in storage_ until the table is closed, so handles and bookmarks to it
    // can still be checked by this flag.
    row->dead = true;
    row->visible = false;
    viewDirty_ = true;

    // The row is already erased, so its follower now has the index idx itself. CursorAfterLeaving
    // starts at index + 1 because there the row is still in the order.
    int next = NextShown(static_cast<long>(idx));
    if (next < 0) next = PriorShown(static_cast<long>(idx) - 1);
    curIdx_ = next;
    eof_ = bof_ = next < 0;
    Notify(DataEvent::DataSetChanged);
    if (AfterScroll) AfterScroll(*this);
}

size_t MemTable::DeleteRows(const std::function<bool(RowHandle)>& doomed)
{
    CheckActive();
    Settle();
    size_t removed = 0;
    // The first pass only marks rows, so doomed is asked about each row, hidden ones included,
    // while both orders are still complete.
    for (TableRow* r : rowOrder_)
        if (doomed(r)) {
            r->dead = true;
            ++removed;
        }
    if (removed == 0) return 0;

    // Where the cursor goes, found in the order as it stands before the rows leave it.
    const auto& order = Order();
    TableRow* current = curIdx_ >= 0 ? order[static_cast<size_t>(curIdx_)] : nullptr;
    if (current && current->dead) {
        TableRow* next = nullptr;
        for (size_t i = static_cast<size_t>(curIdx_) + 1; i < order.size() && !next; ++i)
            if (order[i]->visible && !order[i]->dead) next = order[i];
        // Counts down without going below zero: from a cursor at 3 it visits 2, 1 and 0. It finds
        // something only when no shown row is left after the cursor.
        for (size_t i = static_cast<size_t>(curIdx_); i-- > 0 && !next;)
            if (order[i]->visible && !order[i]->dead) next = order[i];
        current = next;
    }

    for (TableRow* r : rowOrder_) {
        if (!r->dead) continue;
        if (HasUniqueIndex() && autoIncIndex_ >= 0) {
            if (const Cell& c = r->cells[autoIncIndex_]; c.IsInt()) CodeErase(c.Int(), r);
        }
        if (r->visible) --visibleCount_;
        r->visible = false;
    }
    const auto gone = [](const TableRow* r) { return r->dead; };
    // One pass over the order removes all the marked rows, where Delete called for each would
    // shift the remaining rows every time.
    std::erase_if(rowOrder_, gone);
    if (sorted_) std::erase_if(sortOrder_, gone);
    viewDirty_ = true;

    // The surviving current row has moved up by the number of rows removed before it, so its index
    // is looked up afresh.
    curIdx_ = current ? static_cast<int>(IndexInOrder(current)) : -1;
    eof_ = bof_ = curIdx_ < 0;
    Notify(DataEvent::DataSetChanged);
    if (AfterScroll) AfterScroll(*this);
    return removed;
}

// ---------------------------------------------------------------- navigation

void MemTable::Scrolled()
{
    Notify(DataEvent::Scrolled);
    // quietRules_ silences the table's own handler only; the data sources have been told above in
    // either case.
    if (AfterScroll && !quietRules_) AfterScroll(*this);
}

void MemTable::MoveTo(int index)
{
    curIdx_ = index;
    Scrolled();
}

void MemTable::First()
{
    CheckActive();
    Settle();
    curIdx_ = NextShown(0);
    // bof_ is set even when a row is found; together with a valid curIdx_ it means that the cursor
    // is at the first row. eof_ is set as well only when nothing is shown.
    bof_ = true;
    eof_ = curIdx_ < 0;
    Scrolled();
}

void MemTable::Last()
{
    CheckActive();
    Settle();
    curIdx_ = PriorShown(static_cast<long>(Order().size()) - 1);
    eof_ = true;
    bof_ = curIdx_ < 0;
    Scrolled();
}

void MemTable::Next()
{
    CheckActive();
    Settle();
    if (eof_) return;
    const int next = curIdx_ < 0 ? -1 : NextShown(curIdx_ + 1);
    bof_ = false;
    // At the end the cursor stays on the last shown row and only the flag changes. With three
    // shown rows, the third Next from the first row sets eof_ and leaves curIdx_ where it was.
    if (next < 0) eof_ = true;
    else curIdx_ = next;
    PrefetchAhead();
    Scrolled();
}

// A walk reads the same few fields of every row: ask the memory early for those cells of a row a
// few places ahead, and for the record of a row further on (which holds where its cells are).
void MemTable::PrefetchAhead() const
{
    constexpr size_t kAhead = 4;
    // Taking the mask also clears it, so each step goes by the fields used since the last one and
    // follows a change in what the walk reads.
    const uint64_t fields = std::exchange(readFields_, 0);
    const auto& order = Order();
    const size_t i = static_cast<size_t>(curIdx_);
    if (curIdx_ < 0) return;
    // The record asked for here is eight places ahead. Four steps later it is the row whose cells
    // are requested below, and its cell pointer should then be in the cache.
    if (i + 2 * kAhead < order.size()) __builtin_prefetch(order[i + 2 * kAhead]);
    if (i + kAhead >= order.size()) return;
    const Cell* cells = order[i + kAhead]->cells.data();
    // m & (m - 1) drops the lowest set bit, so a mask of binary 1010 asks for fields 1 and 3 and
    // then stops.
    for (uint64_t m = fields; m; m &= m - 1) __builtin_prefetch(cells + __builtin_ctzll(m));
}

void MemTable::Prior()
{
    CheckActive();
    Settle();
    if (bof_) return;
    const int prior = curIdx_ < 0 ? -1 : PriorShown(curIdx_ - 1);
    eof_ = false;
    if (prior < 0) bof_ = true;
    else curIdx_ = prior;
    Scrolled();
}

bool MemTable::IsEmpty() const
{
    if (!active_) return true;
    // A row being inserted counts as content although visibleCount_ does not include it yet.
    return visibleCount_ == 0 && state_ != TableState::Insert;
}

int MemTable::RecNo() const
{
    CheckActive();
    if (state_ == TableState::Insert) {
        // A pending row reports the number it would get in the current order: that of the row it
        // goes in front of, or one past the end.
        if (insertBefore_ && !insertBefore_->dead) return static_cast<int>(IndexInOrder(insertBefore_)) + 1;
        return static_cast<int>(Order().size()) + 1;
    }
    // The number is the place in the whole order, hidden rows included, so under a filter it can
    // be greater than RecordCount.
    return curIdx_ < 0 ? -1 : curIdx_ + 1;
}

int MemTable::RecordCount() const
{
    CheckActive();
    return visibleCount_;
}

int MemTable::OrderCount() const { return active_ ? static_cast<int>(Order().size()) : 0; }

RowHandle MemTable::OrderRow(int recNo) const
{
    // Row numbers start at 1 as in RecNo. Hidden rows can be returned too, so the caller has to
    // look at visibility if it matters.
    if (recNo < 1 || recNo > OrderCount()) return nullptr;
    return Order()[static_cast<size_t>(recNo - 1)];
}

// Finds a shown row by key value, through the Code index when the key is that field and by a walk
// over the order otherwise. Stored cells are compared, so the key must be a data field and values
// of an open edit are not seen unless settle is set.
RowHandle MemTable::FindByKey(const Field& key, const Value& v, bool settle) const
{
    if (settle) const_cast<MemTable*>(this)->Settle();
    const bool byCode = key.Index() == autoIncIndex_ && HasUniqueIndex();
    if (const auto* c = std::get_if<int32_t>(&v); c && byCode) {  // the usual search: no conversion needed
        const TableRow* r = CodeLookup(*c);
        return r && r->visible ? r : nullptr;
    }
    const Value want = IsNullValue(v) ? v : key.Coerce(v);
    // Null matches nothing, and that includes text which became null in the conversion.
    if (IsNullValue(want)) return nullptr;
    if (byCode) {
        const auto* c = std::get_if<int32_t>(&want);
        if (!c) return nullptr;
        const TableRow* r = CodeLookup(*c);
        return r && r->visible ? r : nullptr;
    }
    // With duplicate keys, the first shown row in the current order is the one found.
    for (const TableRow* r : Order())
        if (r->visible && CompareValues(r->cells[key.Index()].Get(), want) == 0) return r;
    return nullptr;
}

bool MemTable::Locate(std::string_view field, const Value& value)
{
    CheckActive();
    return Locate(FieldByName(field), value);
}

bool MemTable::Locate(const Field& f, const Value& value)
{
    CheckActive();
    // A field's index means something only in its own table; used here, a foreign field would
    // address an unrelated cell.
    if (&f.DataSet() != this) throw TableError(name_ + ": Field '" + f.FieldName() + "' not found");
    if (f.Kind() != FieldKind::Data) throw TableError(name_ + ": cannot locate on field " + f.FieldName());
    const TableRow* r = FindByKey(f, value, true);
    if (!r) return false;
    eof_ = bof_ = false;
    MoveTo(static_cast<int>(IndexInOrder(r)));
    return true;
}

MemTable::Bookmark MemTable::GetBookmark() const
{
    if (!active_ || curIdx_ < 0) return {};
    return {Order()[curIdx_], generation_};
}

bool MemTable::BookmarkValid(const Bookmark& b) const
{
    // The generation is compared before dead is read, because a bookmark from before a Close
    // points to memory that has been released.
    return active_ && b.row && b.generation == generation_ && !b.row->dead;
}

void MemTable::GotoBookmark(const Bookmark& b)
{
    CheckActive();
    if (!BookmarkValid(b)) throw TableError(name_ + ": Record not found");
    Settle();
    // Visibility is tested after Settle, since posting the open edit may have hidden the row or
    // shown it.
    if (!b.row->visible) throw TableError(name_ + ": Record not found");
    eof_ = bof_ = false;
    MoveTo(static_cast<int>(IndexInOrder(b.row)));
}

void MemTable::Refresh()
{
    CheckActive();
    Settle();
    // Brings the cursor back into range first, so that the visibility test can index the order.
    if (curIdx_ >= static_cast<int>(Order().size())) curIdx_ = static_cast<int>(Order().size()) - 1;
    if (curIdx_ >= 0 && !Order()[curIdx_]->visible) {
        int next = NextShown(curIdx_ + 1);
        if (next < 0) next = PriorShown(curIdx_ - 1);
        curIdx_ = next;
    }
    eof_ = bof_ = curIdx_ < 0;
    viewDirty_ = true;
    Notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- filters

void MemTable::SetFilter(std::string text)
{
    if (active_ && filtered_ && text == filterText_) {
        // The filter in force again: every Post keeps its row's flag up to date, so the rows
        // shown stay the same and only the refresh and the move to the first row remain.
        Settle();
        Notify(DataEvent::DataSetChanged);
        First();
        return;
    }
    // The text is parsed before anything is stored, so an error there leaves the old filter in
    // force. The callback returns -1 for a name that is unknown or is not a numeric data field.
    FilterExpression parsed = ParseFilter(text, [this](std::string_view n) {
        const Field* f = FindField(n);
        return f && f->Kind() == FieldKind::Data && f->IsNumeric() ? f->Index() : -1;
    });
    // The open edit is posted under the old filter, before filter_ is replaced.
    if (active_ && filtered_) Settle();
    filterText_ = std::move(text);
    filter_ = std::move(parsed);
    if (!active_ || !filtered_) return;  // stored only
    ReevaluateFilter();
    Notify(DataEvent::DataSetChanged);
    First();
}

void MemTable::SetFiltered(bool on)
{
    if (filtered_ == on) return;
    // Settling comes before the switch so that Post still works with the filter state under which
    // the edit began.
    if (active_) Settle();
    filtered_ = on;
    if (!active_) return;
    ReevaluateFilter();
    Notify(DataEvent::DataSetChanged);
    First();
}

// ---------------------------------------------------------------- sorting and moves

void MemTable::ComputeSortKey(TableRow& row)
{
    if (hasCalcFields_) {
        // One run of the handler fills all the calculated fields, so it is called at most once,
        // and only if a calculated field is among the keys.
        for (int k : sortKeyFields_)
            if (fields_[k]->Kind() == FieldKind::Calculated) {
                Calculate(&row);
                break;
            }
    }
    row.sortKey.resize(sortKeyFields_.size());
    for (size_t i = 0; i < sortKeyFields_.size(); ++i) {
        const Field& f = *fields_[sortKeyFields_[i]];
        // The key is a copy of the values. Comparisons then need no lookups, and the row keeps the
        // key it was placed by until this function runs for it again.
        row.sortKey[i] = f.Kind() == FieldKind::Lookup ? LookupValue(f, &row) : row.cells[f.Index()].Get();
    }
}

bool MemTable::SortLess(const TableRow* a, const TableRow* b) const
{
    for (size_t i = 0; i < sortKeyFields_.size(); ++i) {
        int c = CompareValues(a->sortKey[i], b->sortKey[i]);
        // The direction applies to the keys only, so rows with equal keys stay in row order in a
        // descending sort too.
        if (c != 0) return sortDescending_ ? c > 0 : c < 0;
    }
    return IndexInRowOrder(a) < IndexInRowOrder(b);  // ties keep row order
}

// The sort order is the rows ordered by key, ties by row order: a total order, so a row posted
// anywhere ends where a full sort would put it. A row whose key keeps it between its neighbours
// stays; one that moves is found by a binary search and shifted there in one block move. The
// rows shifted past keep stale places, which IndexInOrder finds again by a binary search.
void MemTable::PlaceInSortOrder(TableRow* row, bool isNew)
{
    auto less = [this](const TableRow* a, const TableRow* b) { return SortLess(a, b); };
    if (isNew) {
        ComputeSortKey(*row);
        auto at = std::lower_bound(sortOrder_.begin(), sortOrder_.end(), row, less);
        row->pos = static_cast<size_t>(at - sortOrder_.begin());
        sortOrder_.insert(at, row);
        return;
    }
    // The place must be found before ComputeSortKey, since the binary search in IndexInOrder works
    // only with the key that the order was built with.
    const size_t from = IndexInOrder(row);  // by the key it was placed with
    ComputeSortKey(*row);
    const auto begin = sortOrder_.begin();
    const auto here = begin + static_cast<long>(from);
    if (from > 0 && !SortLess(*(here - 1), row)) {
        const auto to = std::lower_bound(begin, here, row, less);
        // With rows a, b, c, d and d moving to index 1, the rotation gives a, d, b, c.
        std::rotate(to, here, here + 1);
        row->pos = static_cast<size_t>(to - begin);
    } else if (from + 1 < sortOrder_.size() && !SortLess(row, *(here + 1))) {
        const auto to = std::lower_bound(here + 1, sortOrder_.end(), row, less);
        std::rotate(here, here + 1, to);
        // The row leaves a gap in front of the target, hence the minus one: going from index 0
        // with to at 3, the two rows in between shift down and the row ends at 2.
        row->pos = static_cast<size_t>(to - begin) - 1;
    } else {
        row->pos = from;
    }
}

// Rebuilds the sort order from the field names in sortFields_, separated by semicolons. An empty
// list returns the table to row order.
void MemTable::SortDefault()
{
    CheckActive();
    Settle();
    std::vector<int> keys;
    size_t start = 0;
    while (start <= sortFields_.size()) {
        size_t end = sortFields_.find(';', start);
        if (end == std::string::npos) end = sortFields_.size();
        const std::string name = Trim(std::string_view(sortFields_).substr(start, end - start));
        // An unknown name throws here, while the previous sort is still untouched.
        if (!name.empty()) keys.push_back(FieldByName(name).Index());
        start = end + 1;
    }
    // The current row is held by pointer across the sort, because its index in the new order will
    // usually be another one.
    TableRow* current = curIdx_ >= 0 ? Order()[curIdx_] : nullptr;
    sortKeyFields_ = std::move(keys);
    sorted_ = !sortKeyFields_.empty();
    sortOrder_.clear();
    if (sorted_) {
        for (size_t i = 0; i < rowOrder_.size(); ++i) {
            // The places in row order are set for all rows beforehand, so a tie during the sort
            // reads them directly instead of renumbering.
            rowOrder_[i]->natPos = i;
            ComputeSortKey(*rowOrder_[i]);
        }
        sortOrder_ = rowOrder_;
        std::stable_sort(sortOrder_.begin(), sortOrder_.end(),
                         [this](const TableRow* a, const TableRow* b) { return SortLess(a, b); });
    }
    viewDirty_ = true;
    curIdx_ = current ? static_cast<int>(IndexInOrder(current)) : -1;
    Notify(DataEvent::DataSetChanged);
}

void MemTable::MoveRecord(int from, int to)
{
    CheckActive();
    Settle();
    const int count = static_cast<int>(rowOrder_.size());
    // Both numbers start at 1, and to may be count + 1, meaning the end. A sorted table ignores
    // the call, as its order follows from the keys.
    if (sorted_ || from == to || from < 1 || from > count || to < 1 || to > count + 1) return;
    TableRow* row = rowOrder_[from - 1];
    rowOrder_.erase(rowOrder_.begin() + (from - 1));
    // The row goes in front of the row that had number to. Moving 2 to 5 inserts at index 3,
    // because the removal shifted the later rows down by one; moving 4 to 2 inserts at index 1.
    const int at = from < to ? to - 2 : to - 1;
    rowOrder_.insert(rowOrder_.begin() + at, row);
    viewDirty_ = true;
    // The cursor keeps its place in the order; a hidden row there gives way as Refresh does.
    if (curIdx_ >= 0 && !rowOrder_[curIdx_]->visible) {
        int next = NextShown(curIdx_ + 1);
        if (next < 0) next = PriorShown(curIdx_ - 1);
        curIdx_ = next;
    }
    Notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- controls

void MemTable::EnableControls()
{
    // Calls nest, so only the one that brings the count to zero refreshes, and a surplus call does
    // nothing.
    if (disableCount_ == 0 || --disableCount_ > 0) return;
    // The one refresh: sources attached while suspended, and links of a table opened, closed or
    // relaid meanwhile, learn it as an activation; the others read the view again.
    const DataEvent ev = structureChanged_ ? DataEvent::ActiveChanged : DataEvent::DataSetChanged;
    structureChanged_ = false;
    // A source may detach others or itself while it is told, so the loop runs over a copy and
    // checks that each source is still attached.
    const auto sources = sources_;
    for (DataSource* ds : sources) {
        if (std::find(sources_.begin(), sources_.end(), ds) == sources_.end()) continue;
        const bool attached = std::exchange(ds->attachPending_, false);
        ds->Notify(attached ? DataEvent::ActiveChanged : ev, nullptr);
    }
}

void MemTable::NotifySources(DataEvent ev, const Field* field)
{
    const auto sources = sources_;  // a link may detach its source while told
    for (DataSource* ds : sources)
        if (std::find(sources_.begin(), sources_.end(), ds) != sources_.end()) ds->Notify(ev, field);
}

// ---------------------------------------------------------------- the view

int MemTable::ViewCount() const
{
    if (!active_) return 0;
    return visibleCount_ + (state_ == TableState::Insert ? 1 : 0);
}

namespace {
// Gives the view index for the pending row: in front of the first shown row whose place is not
// before the anchor's. For shown rows at places 0, 2 and 5 and an anchor at 3 the answer is 2, so
// a hidden anchor works as well.
int PendingViewIndex(const std::vector<TableRow*>& view, size_t anchorPos, bool hasAnchor)
{
    if (!hasAnchor) return static_cast<int>(view.size());
    auto it = std::lower_bound(view.begin(), view.end(), anchorPos,
                               [](const TableRow* r, size_t p) { return r->pos < p; });
    return static_cast<int>(it - view.begin());
}
}  // namespace

RowHandle MemTable::ViewRow(int index) const
{
    if (!active_ || index < 0) return nullptr;
    BuildViewIfDirty();
    if (state_ == TableState::Insert) {
        const bool anchored = insertBefore_ && !insertBefore_->dead;
        const int p = PendingViewIndex(view_, anchored ? IndexInOrder(insertBefore_) : 0, anchored);
        if (index == p) return pending_.get();
        // The pending row takes one index in the view, and the rows after it are one lower in
        // view_: with p at 2, index 3 means view_[2].
        if (index > p) --index;
    }
    return index < static_cast<int>(view_.size()) ? view_[index] : nullptr;
}

int MemTable::ViewIndexOf(RowHandle row) const
{
    if (!active_ || !row) return -1;
    BuildViewIfDirty();
    int pendingAt = -1;
    if (state_ == TableState::Insert) {
        const bool anchored = insertBefore_ && !insertBefore_->dead;
        pendingAt = PendingViewIndex(view_, anchored ? IndexInOrder(insertBefore_) : 0, anchored);
        if (row == pending_.get()) return pendingAt;
    }
    if (!RowAlive(row) || !row->visible) return -1;
    const int v = row->viewPos;
    // The cached index is believed only if the view really has this row there.
    if (v < 0 || v >= static_cast<int>(view_.size()) || view_[v] != row) return -1;
    return pendingAt >= 0 && v >= pendingAt ? v + 1 : v;
}

RowHandle MemTable::CurrentRow() const
{
    if (!active_) return nullptr;
    if (state_ == TableState::Insert) return pending_.get();
    return curIdx_ >= 0 ? Order()[curIdx_] : nullptr;
}

int MemTable::CurrentViewIndex() const { return ViewIndexOf(CurrentRow()); }

void MemTable::GotoRow(RowHandle row)
{
    CheckActive();
    // Going to the current row returns before Settle, so an open edit or insert on it goes on
    // undisturbed.
    if (row && row == CurrentRow()) return;
    Settle();
    // Tested after Settle, which may have hidden or deleted the row. A row that cannot be shown
    // leaves the cursor where it is, without an error.
    if (!RowAlive(row) || !row->visible) return;
    eof_ = bof_ = false;
    curIdx_ = static_cast<int>(IndexInOrder(row));
    PrefetchAhead();  // walkers of a Snapshot go to the rows in order, as Next does
    Scrolled();
}

// Returns the shown rows in the current order as a separate list, so the caller can edit, sort or
// delete while walking it. A row deleted meanwhile stays in the list, and GotoRow skips it.
std::vector<RowHandle> MemTable::Snapshot()
{
    CheckActive();
    Settle();
    const auto& order = Order();
    // With every row shown the order is the answer, and no row need be looked at.
    if (static_cast<size_t>(visibleCount_) == order.size()) return {order.begin(), order.end()};
    std::vector<RowHandle> rows;
    rows.reserve(static_cast<size_t>(visibleCount_));
    for (const TableRow* r : order)
        if (r->visible) rows.push_back(r);
    return rows;
}

namespace {
// What a reader of no row (or of another table's row) reads: nothing.
TableRow kNoRow;
}  // namespace

MemTable::RowReader::RowReader(const MemTable& table, RowHandle row)
    : table_(const_cast<MemTable&>(table)), saved_(table.readRow_), savedNoSettle_(table.noSettle_)
{
    // A null or foreign row is replaced by kNoRow and not by a null pointer, so that it can be
    // told apart from having no reader at all.
    table_.readRow_ = row && row->owner == &table ? const_cast<TableRow*>(row) : &kNoRow;
    // While a reader is alive, lookups do not settle the table they search, so reading a row does
    // not post someone's open edit.
    table_.noSettle_ = true;
}

// Puts back what was there before and not plain defaults, so readers may be nested as long as they
// end in reverse order.
MemTable::RowReader::~RowReader()
{
    table_.readRow_ = saved_;
    table_.noSettle_ = savedNoSettle_;
}

// ---------------------------------------------------------------- field access

TableRow* MemTable::ReaderRow() const
{
    if (readRow_ == &kNoRow) return nullptr;
    // The row being edited is read through its edited copy.
    if (state_ == TableState::Edit && curIdx_ >= 0 && readRow_ == Order()[curIdx_])
        return const_cast<TableRow*>(&editRow_);
    return readRow_;
}

// Runs OnCalcFields with readRow_ set to the given row, so that the handler's field reads and
// writes go to that row and not to the cursor's.
void MemTable::Calculate(TableRow* row) const
{
    // A calculation already under way is not started again, so a handler that reads a calculated
    // field does not recurse.
    if (!OnCalcFields || inCalc_) return;
    // Every calculation starts from empty calculated fields, so a value the handler does not
    // write this time reads empty rather than left over from an earlier row or edit.
    for (int i : calcFieldIndices_) CellToWrite(row, static_cast<size_t>(i)).SetNull();
    TableRow* savedRow = readRow_;
    const bool savedCalc = inCalc_;
    readRow_ = row;
    inCalc_ = true;
    // Restores through a destructor so that readRow_ and inCalc_ are put back even if the handler
    // throws.
    struct Restore {
        const MemTable* t;
        TableRow* r;
        bool c;
        ~Restore()
        {
            t->readRow_ = r;
            t->inCalc_ = c;
        }
    } restore{this, savedRow, savedCalc};
    OnCalcFields(const_cast<MemTable&>(*this));
}

// Takes the key value from the given row, finds the matching shown row in the other table and
// returns its result field. Anything that cannot be resolved, such as a closed table, a missing
// field or no match, gives null and no error.
Value MemTable::LookupValue(const Field& f, const TableRow* row) const
{
    MemTable* other = f.LookupDataSet();
    if (f.keyFieldIndex_ < 0) {  // the key field may be declared after the lookup field
        const Field* keyField = FindField(f.KeyFields());
        if (!keyField) return Value();
        const_cast<Field&>(f).keyFieldIndex_ = keyField->Index();
    }
    if (!other || !other->active_) return Value();
    const Field* key = other->FindField(f.LookupKeyFields());
    const Field* result = other->FindField(f.LookupResultField());
    if (!key || !result) return Value();
    const TableRow* hit =
        other->FindByKey(*key, CellAt(row, static_cast<size_t>(f.keyFieldIndex_)).Get(), !noSettle_ && other != this);
    if (!hit) return Value();
    if (result->Kind() == FieldKind::Data) return hit->cells[result->Index()].Get();
    // A result field that is itself computed needs a row to work on, so the other table is pointed
    // at the match for this read; its cursor does not move.
    MemTable::RowReader reader(*other, hit);
    return result->AsValue();
}

Value MemTable::ReadCell(const Field& f) const
{
    TableRow* row = ActiveRow();
    if (!row) return Value();
    switch (f.Kind()) {
    case FieldKind::Data:
        return DataCell(f)->Get();
    case FieldKind::Calculated:
        // Outside a handler the row is calculated at each read. Inside one, the value written so
        // far is returned.
        if (!inCalc_) Calculate(row);
        return CellAt(row, static_cast<size_t>(f.Index())).Get();
    case FieldKind::Lookup:
        return LookupValue(f, row);
    }
    return Value();
}

TableRow* MemTable::RowToWriteChecked(const Field& f)
{
    CheckActive();
    if (f.Kind() == FieldKind::Calculated) {
        // A calculated field can be written only while OnCalcFields runs, and the value goes to
        // the row being calculated.
        if (!inCalc_ || !readRow_) throw TableError(name_ + ": Field '" + f.FieldName() + "' cannot be modified");
        return readRow_;
    }
    if (f.Kind() == FieldKind::Lookup) throw TableError(name_ + ": Field '" + f.FieldName() + "' cannot be modified");
    if (state_ != TableState::Edit && state_ != TableState::Insert)
        throw TableError(name_ + ": Dataset not in edit or insert mode");
    // An edit writes to editRow_, so the stored row, its sort key and its Code entry stay
    // consistent until Post.
    return state_ == TableState::Insert ? pending_.get() : &editRow_;
}

void MemTable::WriteText(Field& f, std::string_view v)
{
    TableRow* row = RowToWrite(f);
    const size_t i = static_cast<size_t>(f.Index());
    // A text over a text reuses the cell's block. The store leaves the cell as it was if it
    // fails, and only a completed store makes the cell the edit's own. A new row's data cells
    // take their blocks from the arena that holds the row.
    if (row == pending_.get() && f.Kind() == FieldKind::Data) {
        row->cells[i].SetText(v, arena_, TextRoom(f, v));
    } else {
        // ownBlocks is raised wherever a cell may get a malloc'd block. The arena path above
        // leaves it alone.
        row->ownBlocks = true;
        row->cells[i].SetText(v);
    }
    MarkWritten(row, i);
    // Calculated cells are filled in the course of reading, so they are not passed to Written as
    // changes to the row.
    if (f.Kind() != FieldKind::Calculated) Written(f);
}

void MemTable::WriteCell(Field& f, Value&& v)
{
    TableRow* row = RowToWrite(f);
    f.CoerceInPlace(v);  // before the cell is taken, so that a failed conversion changes nothing
    const size_t i = static_cast<size_t>(f.Index());
    row->ownBlocks = true;
    row->cells[i].Set(v);
    MarkWritten(row, i);
    if (f.Kind() != FieldKind::Calculated) Written(f);
}


// ---------------------------------------------------------------- bulk writes

int32_t MemTable::StoredInteger(RowHandle row, const Field& f) const
{
    if (const Cell* c = StoredCell(row, f)) {
        if (c->IsInt()) return c->Int();
        // Answers a null directly with 0, the same result that the integer read of a null gives.
        // Anything else goes through a reader for conversion or computation.
        if (c->IsNull()) return 0;
    }
    const RowReader reader(*this, row);
    return f.AsInteger();
}

// Writes go directly into the pending row only while the table is inserting and its controls are
// suspended; otherwise row_ or direct_ sends them through the ordinary field setters.
MemTable::NewRowWriter::NewRowWriter(MemTable& table)
    : table_(table),
      row_(table.state_ == TableState::Insert ? table.pending_.get() : nullptr),
      direct_(row_ != nullptr && QuietRules::Allowed && table.disableCount_ > 0)
{
}

// The value must hold an integer, a boolean or a double: std::get throws for null or text.
void MemTable::NewRowWriter::ThroughField(Field& f, const Value& v)
{
    if (const auto* i = std::get_if<int32_t>(&v)) f.SetAsInteger(*i);
    else if (const auto* b = std::get_if<bool>(&v)) f.SetAsBoolean(*b);
    else f.SetAsFloat(std::get<double>(v));
}

void MemTable::NewRowWriter::Text(Field& f, std::string_view v)
{
    if (!Direct(f, Field::kStoreText)) {
        f.SetAsString(v);
        return;
    }
    // The direct path skips SetAsString, so the text has to be fitted to the field here.
    v = f.Fitted(v);
    Store(f).SetText(v, table_.arena_, TextRoom(f, v));
}

MemTable::RowUpdate::RowUpdate(MemTable& table, RowHandle row) : table_(table), row_(const_cast<TableRow*>(row))
{
    table.CheckActive();
    // An update in place neither filters nor sorts the row again and sends no events. It is
    // therefore refused where a changed value could alter what is shown, or its order, or where
    // controls would miss the change.
    if (table.state_ != TableState::Browse || !table.RowAlive(row) || !table.PlainOrder() || !table.ControlsDisabled())
        throw TableError(table.name_ +
                         ": a row is updated in place only in browse state, every row shown in row order, the "
                         "controls suspended");
}

// Hands out the stored cell itself. There is no conversion on this path, so the caller passes in
// ownType whether its value is of the field's own type.
Cell& MemTable::RowUpdate::At(const Field& f, bool ownType)
{
    if (!ownType || &f.DataSet() != &table_ || f.Kind() != FieldKind::Data)
        throw TableError(table_.name_ + ": Field '" + f.FieldName() + "' cannot be updated in place");
    return row_->cells[static_cast<size_t>(f.Index())];
}

void MemTable::RowUpdate::Text(Field& f, std::string_view v)
{
    Cell& cell = At(f, f.IsText());
    v = f.Fitted(v);
    cell.SetText(v, table_.arena_, TextRoom(f, v));
}

void MemTable::RowUpdate::Commit()
{
    if (!table_.BeforePost) return;
    // The cells have been changed already; the reader makes BeforePost see this row although the
    // cursor may be elsewhere. The table stays in browse state, so ordinary field writes from the
    // handler are refused.
    const RowReader reader(table_, row_);
    table_.BeforePost(table_);
}
