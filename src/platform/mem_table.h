#pragma once
// The in-memory table engine: persistent fields, rows in a row order of their own, a cursor,
// pending new and edited rows, filters, a live sort, row moves, events and data links.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filter.h"
#include "table_error.h"
#include "value.h"

class MemTable;
class DataSource;

enum class FieldType { AutoInc, Integer, String, Float, Boolean, Time, Date, Memo };
enum class FieldKind { Data, Calculated, Lookup };
enum class FieldAlign { Left, Right, Center };
enum class TableState { Inactive, Browse, Edit, Insert };

// What a data link is told about its table.
enum class DataEvent {
    DataSetChanged,  // rows added, removed, reordered, refiltered or resorted: read the view again
    RecordChanged,   // a field of the current (pending or edited) row changed
    Scrolled,        // the cursor moved
    StateChanged,    // browse / edit / insert
    ActiveChanged,   // opened, closed, or the data source's table was set or unset
    LayoutChanged,   // a field's display label, width or visibility changed
};

// A field as data: the tables are described by lists of these.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::Integer;
    int size = 0;  // String n: at most n bytes
    FieldKind kind = FieldKind::Data;
    std::string label;  // display label; the name when empty
    int width = 0;      // display width in characters; 0 = the type's default
    bool visible = true;
    FieldAlign align = FieldAlign::Left;
    std::string editMask;
    // Lookup fields: the result field of the first shown row of lookupTable whose lookupKey equals keyField.
    MemTable* lookupTable = nullptr;
    std::string lookupKey = "Code";
    std::string lookupResult = "Name";
    std::string keyField;
};

// A stored value in 8 bytes: null, an integer or a Boolean in place, a text of up to 7 bytes in
// place, and a longer text or a float in a block of its own. Read as a Value, written from one.
// A longer text written into a table's row may take its block from the table's arena instead:
// such a block is the arena's, released with it, never freed by the cell.
class Cell {
public:
    Cell() = default;
    ~Cell() { Free(); }
    Cell(const Cell& other) { CopyFrom(other); }
    Cell(Cell&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    Cell& operator=(const Cell& other)
    {
        if (this != &other) {
            Cell copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Cell& operator=(Cell&& other) noexcept
    {
        if (this != &other) {
            Free();
            bits_ = std::exchange(other.bits_, 0);
        }
        return *this;
    }

    bool IsNull() const { return Tag() == kNull; }
    bool IsInt() const { return Tag() == kInt; }
    int32_t Int() const { return static_cast<int32_t>(static_cast<uint32_t>(bits_ >> 32)); }
    bool IsText() const { return Tag() == kShortText || Tag() == kLongText || Tag() == kArenaText; }
    std::string_view Text() const;
    // Integers, floats (rounded) and Booleans as a number; false for null and text.
    bool Numeric(int64_t& out) const;
    Value Get() const;

    // Each store either completes or, failing, leaves the cell as it was.
    void SetNull()
    {
        Free();
        bits_ = 0;
    }
    void SetInt(int32_t v)
    {
        Free();
        bits_ = (static_cast<uint64_t>(static_cast<uint32_t>(v)) << 32) | kInt;
    }
    void SetBool(bool v)
    {
        Free();
        bits_ = (static_cast<uint64_t>(v) << 32) | kBool;
    }
    void SetDouble(double v);
    void SetText(std::string_view v);
    // The same, a new block coming from `arena` with room for at least `room` bytes, so that a
    // later text of up to that many bytes is stored in it again. Only for a cell that lives no
    // longer than the arena.
    void SetText(std::string_view v, std::pmr::memory_resource& arena, size_t room);
    void Set(const Value& v);

private:
    enum : uint64_t {
        kNull = 0,
        kInt = 1,
        kBool = 2,
        kDouble = 3,
        kLongText = 4,
        kShortText = 5,
        kArenaText = 6,
        kTagMask = 7
    };
    // A long text: its length and room, then its bytes.
    struct TextBlock {
        uint32_t size;
        uint32_t capacity;
        char* Bytes() { return reinterpret_cast<char*>(this + 1); }
    };
    uint64_t Tag() const { return bits_ & kTagMask; }
    void* Pointer() const { return reinterpret_cast<void*>(bits_ & ~kTagMask); }
    void Free() noexcept
    {
        if (Tag() == kDouble || Tag() == kLongText) std::free(Pointer());
    }
    void CopyFrom(const Cell& other);
    // A short text in place; false when it does not fit there.
    bool SetShortText(std::string_view v);
    // A longer text into the block the cell holds when it has room; false otherwise.
    bool ReuseBlock(std::string_view v);

    uint64_t bits_ = 0;
};
static_assert(sizeof(Cell) == 8 && std::endian::native == std::endian::little);

// A table row. Opaque to everything but the engine; handed out as RowHandle. A handle stays
// valid until its table closes (a deleted row is only marked dead until then).
struct TableRow {
    TableRow() = default;
    explicit TableRow(std::pmr::memory_resource* mr) : cells(mr) {}
    std::pmr::vector<Cell> cells;  // one per field, calculated fields included
    size_t pos = 0;            // index in the current order (checked before use)
    size_t natPos = 0;         // index in the row order (checked before use)
    int viewPos = -1;          // index in the view cache
    bool visible = false;      // passes the filter
    bool dead = false;         // deleted; kept allocated until the table closes
    bool ownBlocks = false;    // a cell may hold a block of its own (a float, a text not in the arena)
    const MemTable* owner = nullptr;
    std::vector<Value> sortKey;
};
using RowHandle = const TableRow*;

class Field {
public:
    Field(MemTable& table, const FieldDef& def, int index);

    const std::string& FieldName() const { return def_.name; }
    FieldType DataType() const { return def_.type; }
    FieldKind Kind() const { return def_.kind; }
    int Size() const { return def_.size; }
    // A text as the field stores it: cut to a String field's size.
    std::string_view Fitted(std::string_view v) const
    {
        return def_.type == FieldType::String && def_.size > 0 ? v.substr(0, static_cast<size_t>(def_.size)) : v;
    }
    int Index() const { return index_; }
    MemTable& DataSet() const { return table_; }
    bool IsNumeric() const;

    const std::string& DisplayLabel() const { return def_.label; }
    void SetDisplayLabel(std::string label);
    int DisplayWidth() const { return def_.width; }
    void SetDisplayWidth(int width);
    bool Visible() const { return def_.visible; }
    void SetVisible(bool visible);
    FieldAlign Alignment() const { return def_.align; }
    const std::string& EditMask() const { return def_.editMask; }
    void SetEditMask(std::string mask) { def_.editMask = std::move(mask); }

    MemTable* LookupDataSet() const { return def_.lookupTable; }
    const std::string& LookupKeyFields() const { return def_.lookupKey; }
    const std::string& LookupResultField() const { return def_.lookupResult; }
    const std::string& KeyFields() const { return def_.keyField; }

    // Reading: the current row (its pending or edited copy), or the row a RowReader names.
    // A field with no value, or of a table with no current row, reads as 0, "" or false.
    Value AsValue() const;
    bool IsNull() const;
    int32_t AsInteger() const;  // inline below
    std::string AsString() const;
    double AsFloat() const;
    bool AsBoolean() const;
    double AsDateTime() const;

    // Writing: the table must be in edit or insert state (calculated fields: inside OnCalcFields).
    void SetValue(const Value& v);
    void SetValue(Value&& v);
    void SetAsInteger(int32_t v);  // inline below
    void SetAsString(std::string_view v);
    void SetAsFloat(double v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(double v) { SetAsFloat(v); }
    void Clear() { SetValue(Value()); }

    std::function<void(Field&)> OnChange;

    // Brings a value into this field's type (cut to size, time of day, date, ...).
    Value Coerce(const Value& v) const;
    // The same where the value stands: a value that already fits is left untouched, not copied.
    void CoerceInPlace(Value& v) const
    {
        if (!FitsAsIs(v)) ConvertInPlace(v);
    }
    std::string ValueToString(const Value& v) const;

private:
    friend class MemTable;
    template <class Conv>
    auto ReadAs(Conv conv) const;
    int32_t AsIntegerConverted() const;
    void SetAsIntegerConverted(int32_t v);
    bool IsIntegral() const { return def_.type == FieldType::Integer || def_.type == FieldType::AutoInc; }
    bool IsText() const { return def_.type == FieldType::String || def_.type == FieldType::Memo; }
    // Values already in the field's own type, most of all writes, need no conversion.
    bool FitsAsIs(const Value& v) const
    {
        switch (def_.type) {
        case FieldType::AutoInc:
        case FieldType::Integer: return std::holds_alternative<int32_t>(v);
        case FieldType::Boolean: return std::holds_alternative<bool>(v);
        case FieldType::Float: return std::holds_alternative<double>(v);
        case FieldType::String:
            if (const auto* s = std::get_if<std::string>(&v)) return def_.size <= 0 || s->size() <= static_cast<size_t>(def_.size);
            return false;
        case FieldType::Memo: return std::holds_alternative<std::string>(v);
        default: return false;
        }
    }
    void ConvertInPlace(Value& v) const;

    // The stores a new row's writer may make in place: a data field's own type, fixed with the field.
    enum : uint8_t { kStoreInt = 1, kStoreBool = 2, kStoreFloat = 4, kStoreText = 8 };
    uint8_t OwnStores() const;

    MemTable& table_;
    FieldDef def_;
    int index_;
    int keyFieldIndex_ = -1;  // lookup: index of keyField in this table
    uint8_t ownStores_;
};

class MemTable {
public:
    explicit MemTable(std::string name);
    ~MemTable();
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;

    const std::string& Name() const { return name_; }

    // Structure (before the first open).
    Field& AddField(const FieldDef& def);
    // A primary unique index on the AutoInc field: duplicates are refused and Locate by it is a hash lookup.
    void AddUniqueIndex(std::string indexName);
    bool HasUniqueIndex() const { return !uniqueIndexName_.empty(); }
    const std::vector<std::unique_ptr<Field>>& Fields() const { return fields_; }
    Field* FindField(std::string_view name) const;
    Field& FieldByName(std::string_view name) const;

    // Open gives an empty table and restarts the Code counter; Close discards every row and the sort index.
    void Open();
    void Close();
    // State queries work on a closed table too: Active false, State Inactive, Eof, Bof and IsEmpty
    // true, no view rows; fields read empty. Every other operation throws the closed-table error.
    bool Active() const { return active_; }
    TableState State() const { return state_; }

    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    // Deletes the current row. A pending edit of it is dropped first: the row goes as it was, and
    // the edit cannot move the cursor off it. BeforeDelete may edit and post the row; it is that
    // row that is removed all the same, wherever its post put it.
    void Delete();
    // Removes, in one pass, every committed row, shown or hidden, for which `doomed` is true; the
    // predicate sees every row as it was before any goes. No BeforeDelete runs: this is for bulk
    // deletes that do their cascades themselves. A pending change is settled first. The current
    // row stays current if it survives; otherwise the cursor goes to the next shown row after it,
    // or else to the previous one, as Delete does. AfterScroll runs once when any row went.
    // Returns the number of rows removed.
    size_t DeleteRows(const std::function<bool(RowHandle)>& doomed);
    bool Modified() const { return modified_; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;

    int RecNo() const;
    int RecordCount() const;
    // Every committed row in current order, the hidden ones included: the rows that RecNo and
    // MoveRecord number. OrderRow is null outside 1..OrderCount().
    int OrderCount() const;
    RowHandle OrderRow(int recNo) const;

    bool Locate(std::string_view field, const Value& value);
    bool Locate(std::string_view field, int32_t value) { return Locate(field, Value(value)); }
    // The same by a field of this table already at hand (no search by name).
    bool Locate(const Field& field, const Value& value);

    struct Bookmark {
        RowHandle row = nullptr;
        uint64_t generation = 0;
    };
    Bookmark GetBookmark() const;
    bool BookmarkValid(const Bookmark& b) const;
    void GotoBookmark(const Bookmark& b);
    void FreeBookmark(Bookmark&) {}

    void Refresh();

    const std::string& Filter() const { return filterText_; }
    void SetFilter(std::string text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);

    // Sorting by field names separated by ";"; one direction for all of them.
    const std::string& SortFields() const { return sortFields_; }
    void SetSortFields(std::string fields) { sortFields_ = std::move(fields); }
    bool SortDescending() const { return sortDescending_; }
    void SetSortDescending(bool on) { sortDescending_ = on; }
    void SortDefault();
    bool Sorted() const { return sorted_; }

    // Moves the row numbered `from` before the row numbered `to` (to may be the row count + 1).
    void MoveRecord(int from, int to);
    void MoveCurRecord(int to) { MoveRecord(RecNo(), to); }

    // While the count is above zero the data links are told nothing; the EnableControls that
    // brings it back to zero tells each link once. Works on a closed table too.
    void DisableControls() { ++disableCount_; }
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    int DisableCount() const { return disableCount_; }

    std::function<void(MemTable&)> AfterInsert;
    std::function<void(MemTable&)> BeforePost;
    std::function<void(MemTable&)> BeforeDelete;
    std::function<void(MemTable&)> AfterScroll;
    std::function<void(MemTable&)> OnCalcFields;

    // The view as grids see it: shown committed rows in current order, with a pending new row at its place.
    int ViewCount() const;
    RowHandle ViewRow(int index) const;
    int ViewIndexOf(RowHandle row) const;
    int CurrentViewIndex() const;
    RowHandle CurrentRow() const;
    // Makes a shown row current: settles a pending change first, then AfterScroll runs. A row that
    // is already current is left as it is (nothing settled, no AfterScroll), as a click on it does.
    void GotoRow(RowHandle row);
    // The shown committed rows in current order, for walkers that post while they walk.
    std::vector<RowHandle> Snapshot();
    bool RowAlive(RowHandle row) const { return row && !row->dead && row->owner == this; }
    // Whether a committed row of this table passes the filter.
    bool RowShown(RowHandle row) const { return RowAlive(row) && row->visible; }

    // While alive, the insert rule (AfterInsert) and the scroll rule (AfterScroll) of the table do
    // not run on Append, Insert and moves: for a bulk load that writes every field the insert rule
    // would and lets the rules run for its last row, whose effects are the ones that stay. Every
    // other rule and event runs as always. Nests; restores the table however its scope ends.
    class QuietRules {
    public:
        explicit QuietRules(MemTable& table) : table_(table), saved_(table.quietRules_)
        {
            table_.quietRules_ = Allowed;
        }
        ~QuietRules() { table_.quietRules_ = saved_; }
        QuietRules(const QuietRules&) = delete;
        QuietRules& operator=(const QuietRules&) = delete;
        // Off: every rule runs as without the guard (for tests comparing the two roads).
        static inline bool Allowed = true;

    private:
        MemTable& table_;
        bool saved_;
    };

    // The stored cell of a data field in a committed row of this table, for a walk that reads a
    // few fields of many rows: no reader, no calculation, no value copied. Null for another
    // table's row or field and for a field that is not a data field. An open edit of the row is
    // not seen: the cell is the committed one.
    const Cell* StoredCell(RowHandle row, const Field& f) const
    {
        if (!RowAlive(row) || &f.DataSet() != this || f.Kind() != FieldKind::Data) return nullptr;
        return &row->cells[static_cast<size_t>(f.Index())];
    }
    // A field of this table in a committed row, read as Field::AsInteger reads it (0 for nothing);
    // without a reader where the cell holds an integer or nothing.
    int32_t StoredInteger(RowHandle row, const Field& f) const;

    // Every committed row shown, in row order: no filter condition and no sort.
    bool PlainOrder() const { return !sorted_ && (!filtered_ || filter_.empty()); }

    // Writes the fields of the row being inserted for a loader that sets each field once, with a
    // value of the field's own type: what Field::SetAsInteger, SetAsBoolean, SetAsFloat and
    // SetAsString do, with their checks (a data field of this table in insert state, of that
    // type; a text cut to the field's size), without the bookkeeping of an edit or a link told of
    // each field. A field with a change handler, a table whose controls are not suspended when
    // the writer is made and a load told to go row by row (QuietRules::Allowed off) are written
    // through the field.
    class NewRowWriter {
    public:
        explicit NewRowWriter(MemTable& table);
        NewRowWriter(const NewRowWriter&) = delete;
        NewRowWriter& operator=(const NewRowWriter&) = delete;
        void Int(Field& f, int32_t v)
        {
            if (Direct(f, Field::kStoreInt)) Store(f).SetInt(v);
            else ThroughField(f, Value(v));
        }
        void Bool(Field& f, bool v)
        {
            if (Direct(f, Field::kStoreBool)) Store(f).SetBool(v);
            else ThroughField(f, Value(v));
        }
        void Float(Field& f, double v)
        {
            if (Direct(f, Field::kStoreFloat)) {
                row_->ownBlocks = true;
                Store(f).SetDouble(v);
            }
            else ThroughField(f, Value(v));
        }
        void Text(Field& f, std::string_view v);

    private:
        // The typed field write of the value, out of line: the common write stays small.
        [[gnu::noinline]] static void ThroughField(Field& f, const Value& v);
        // One test of the field for its type and kind, which are fixed; its handler and the
        // table's pending row are looked at on every write.
        bool Direct(const Field& f, uint8_t store) const
        {
            return direct_ && (f.ownStores_ & store) != 0 && &f.table_ == &table_ && !f.OnChange &&
                   table_.pending_.get() == row_;
        }
        Cell& Store(const Field& f)
        {
            table_.modified_ = true;
            return row_->cells[static_cast<size_t>(f.Index())];
        }
        MemTable& table_;
        TableRow* row_;
        bool direct_;
    };

    // Writes data fields of a committed row where it stands, for a bulk pass inside a suspension
    // of the controls: the row ends as GotoRow, Edit, the writes and Post would leave it, its
    // BeforePost included, which Commit runs once the values are in, with the row read as if it
    // were current (it may read, not write). The cursor stays where it is, no scroll rule runs and
    // no link is told: the end of the suspension tells them. Only for a table in browse state that
    // shows every row in row order, so that no write hides or moves a row, and never the AutoInc
    // field; anything else raises TableError before a value is written.
    class RowUpdate {
    public:
        RowUpdate(MemTable& table, RowHandle row);
        RowUpdate(const RowUpdate&) = delete;
        RowUpdate& operator=(const RowUpdate&) = delete;
        void Int(Field& f, int32_t v) { At(f, f.DataType() == FieldType::Integer).SetInt(v); }
        void Bool(Field& f, bool v) { At(f, f.DataType() == FieldType::Boolean).SetBool(v); }
        void Text(Field& f, std::string_view v);
        void Commit();

    private:
        Cell& At(const Field& f, bool ownType);
        MemTable& table_;
        TableRow* row_;
    };

    // While alive, fields read the given row instead of the current one (the edited copy for the row
    // in edit state); nothing is settled or moved and AfterScroll does not run, not even for a
    // lookup into another table. A null row, or another table's, reads as no row.
    class RowReader {
    public:
        RowReader(const MemTable& table, RowHandle row);
        ~RowReader();
        RowReader(const RowReader&) = delete;
        RowReader& operator=(const RowReader&) = delete;

    private:
        MemTable& table_;
        TableRow* saved_;
        bool savedNoSettle_;
    };

private:
    friend class Field;
    friend class DataSource;

    void CheckActive() const
    {
        if (!active_) ThrowClosed();
    }
    [[noreturn]] void ThrowClosed() const;
    void CheckBrowse() const;
    // Commits a written pending row, drops an unwritten one.
    void Settle();
    void StartInsert(bool append);
    std::vector<TableRow*>& Order() { return sorted_ ? sortOrder_ : rowOrder_; }
    const std::vector<TableRow*>& Order() const { return sorted_ ? sortOrder_ : rowOrder_; }
    size_t IndexInOrder(const TableRow* row) const;
    size_t IndexInRowOrder(const TableRow* row) const;
    bool Passes(const TableRow& row) const;
    void ReevaluateFilter();
    int NextShown(long from) const;
    int PriorShown(long from) const;
    void MoveTo(int index);
    void PrefetchAhead() const;
    void Scrolled();
    void CursorAfterLeaving(size_t index);
    void BuildViewIfDirty() const;
    void ComputeSortKey(TableRow& row);
    bool SortLess(const TableRow* a, const TableRow* b) const;
    void PlaceInSortOrder(TableRow* row, bool isNew);
    // Inline so that the common cases of a bulk load (controls suspended, nobody listening) cost a test.
    void Notify(DataEvent ev, const Field* field = nullptr)
    {
        if (disableCount_ > 0) {
            if (ev == DataEvent::ActiveChanged || ev == DataEvent::LayoutChanged) structureChanged_ = true;
            return;
        }
        if (!sources_.empty()) NotifySources(ev, field);
    }
    void NotifySources(DataEvent ev, const Field* field);
    // The row fields read: a reader's row, else the pending or edited copy, else the current row.
    TableRow* ActiveRow() const
    {
        if (!active_) return nullptr;
        if (readRow_) return ReaderRow();
        if (state_ == TableState::Insert) return pending_.get();
        if (state_ == TableState::Edit) return const_cast<TableRow*>(&editRow_);
        return curIdx_ >= 0 ? Order()[static_cast<size_t>(curIdx_)] : nullptr;
    }
    TableRow* ReaderRow() const;
    // A cell of a row handed out by ActiveRow: for the edited copy, a cell not yet written in this
    // edit is read from the row being edited (see Edit).
    const Cell& CellAt(const TableRow* row, size_t i) const
    {
        if (row == &editRow_ && editStamp_[i] != editGen_) return editSource_->cells[i];
        return row->cells[i];
    }
    // A cell of the edited copy becomes this edit's own once it is written.
    void MarkWritten(const TableRow* row, size_t i) const
    {
        if (row == &editRow_ && editStamp_[i] != editGen_) {
            editStamp_[i] = editGen_;
            editWritten_.push_back(i);
        }
    }
    // A cell about to be overwritten by a store that cannot fail.
    Cell& CellToWrite(TableRow* row, size_t i) const
    {
        MarkWritten(row, i);
        return row->cells[i];
    }
    // The stored cell a data field reads, or null when there is no row to read.
    const Cell* DataCell(const Field& f) const
    {
        const TableRow* row = ActiveRow();
        if (!row) return nullptr;
        if (!readRow_ && f.Index() < 64) readFields_ |= uint64_t{1} << f.Index();
        return &CellAt(row, static_cast<size_t>(f.Index()));
    }
    Value ReadCell(const Field& f) const;
    void WriteCell(Field& f, Value&& v);
    // A text written into a text field, without a Value in between.
    void WriteText(Field& f, std::string_view v);
    // A value already of the field's own type (int32_t, bool or double) written straight into
    // its cell, without a Value in between.
    template <class T>
    void WriteOwn(Field& f, T v)
    {
        TableRow* row = RowToWrite(f);
        const size_t i = static_cast<size_t>(f.Index());
        Cell& cell = row->cells[i];
        // Only a completed store makes the cell the edit's own (a float may need a block).
        if constexpr (std::is_same_v<T, int32_t>) {
            cell.SetInt(v);
        } else if constexpr (std::is_same_v<T, bool>) {
            cell.SetBool(v);
        } else {
            row->ownBlocks = true;
            cell.SetDouble(v);
        }
        MarkWritten(row, i);
        if (f.Kind() != FieldKind::Calculated) Written(f);
    }
    // The checks of every write; then the row the write goes to.
    TableRow* RowToWrite(const Field& f)
    {
        if (active_ && f.Kind() == FieldKind::Data) {  // the usual write, checked inline
            if (state_ == TableState::Insert) return pending_.get();
            if (state_ == TableState::Edit) return &editRow_;
        }
        return RowToWriteChecked(f);
    }
    TableRow* RowToWriteChecked(const Field& f);
    // What follows a write of a data field.
    void Written(Field& f)
    {
        modified_ = true;
        if (f.OnChange) f.OnChange(f);
        Notify(DataEvent::RecordChanged, &f);
    }
    void Calculate(TableRow* row) const;
    Value LookupValue(const Field& f, const TableRow* row) const;
    RowHandle FindByKey(const Field& key, const Value& v, bool settle) const;
    TableRow* CodeLookup(int32_t code) const;
    void CodeInsert(int32_t code, TableRow* row);
    void CodeErase(int32_t code, const TableRow* row);

    std::string name_;
    std::vector<std::unique_ptr<Field>> fields_;
    int autoIncIndex_ = -1;
    std::string uniqueIndexName_;
    bool hasCalcFields_ = false;
    std::vector<int> calcFieldIndices_;

    bool active_ = false;
    TableState state_ = TableState::Inactive;
    // Rows and their cells are laid out one after the other in an arena released at Close, so a
    // walk reads memory in order. The deleter only ends the row's lifetime, and leaves alone a
    // row that holds nothing but the arena's memory: the arena goes as a whole, and the cells of
    // tens of thousands of loaded rows need not be read once more to find nothing to free.
    struct RowEnd {
        void operator()(TableRow* r) const
        {
            if (r->ownBlocks || r->sortKey.capacity() != 0) r->~TableRow();
        }
    };
    using RowPtr = std::unique_ptr<TableRow, RowEnd>;
    RowPtr NewRow();
    std::pmr::monotonic_buffer_resource arena_{64 * 1024};
    std::vector<RowPtr> storage_;
    std::vector<TableRow*> rowOrder_;
    std::vector<TableRow*> sortOrder_;
    std::vector<TableRow*> codeSlots_;                  // unique index: small non-negative Codes
    std::unordered_map<int32_t, TableRow*> codeIndex_;  // unique index: the other Codes
    int64_t maxCode_ = -1;
    uint64_t generation_ = 1;
    int visibleCount_ = 0;

    int curIdx_ = -1;  // index in the current order of the current committed row
    bool eof_ = true;
    bool bof_ = true;

    RowPtr pending_;                     // a new row in insert state
    RowPtr spare_;                       // a cancelled new row, reused by the next insert
    TableRow* insertBefore_ = nullptr;   // Insert: the row it goes before
    // The edited copy of the current row in edit state. It holds only the cells written during
    // this edit (editStamp_[i] == editGen_); the others are read from editSource_, the row being
    // edited, which cannot change before the edit ends. Post moves the written cells back.
    TableRow editRow_;
    const TableRow* editSource_ = nullptr;
    mutable std::vector<uint32_t> editStamp_;
    mutable std::vector<size_t> editWritten_;  // the indexes stamped in this edit
    uint32_t editGen_ = 0;
    bool modified_ = false;

    mutable TableRow* readRow_ = nullptr;  // RowReader / calculation override
    mutable uint64_t readFields_ = 0;      // data fields (index < 64) read or edited on the current row
    mutable bool noSettle_ = false;
    mutable bool inCalc_ = false;
    bool quietRules_ = false;  // see QuietRules

    std::string filterText_;
    FilterExpression filter_;
    bool filtered_ = false;

    std::string sortFields_;
    bool sortDescending_ = false;
    bool sorted_ = false;
    std::vector<int> sortKeyFields_;

    mutable std::vector<TableRow*> view_;
    mutable bool viewDirty_ = true;

    int disableCount_ = 0;
    bool structureChanged_ = false;  // opened, closed or relaid while controls were suspended
    std::vector<DataSource*> sources_;
};

// A table's controls suspended for as long as the guard lives, resumed however the work ends.
class ControlsSuspended {
public:
    explicit ControlsSuspended(MemTable& table) : table_(table) { table_.DisableControls(); }
    ~ControlsSuspended() { table_.EnableControls(); }
    ControlsSuspended(const ControlsSuspended&) = delete;
    ControlsSuspended& operator=(const ControlsSuspended&) = delete;

private:
    MemTable& table_;
};

// The most frequent reads and writes, inline: an integer read where it is stored, and an integer
// written into an integer field of the row being inserted or edited.
inline int32_t Field::AsInteger() const
{
    if (def_.kind == FieldKind::Data) {
        const Cell* cell = table_.DataCell(*this);
        if (!cell) return 0;
        if (cell->IsInt()) return cell->Int();
    }
    return AsIntegerConverted();
}

inline void Field::SetAsInteger(int32_t v)
{
    if (IsIntegral()) table_.WriteOwn(*this, v);
    else SetAsIntegerConverted(v);
}
