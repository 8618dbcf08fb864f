/*
 * Turns the open table of a data source into Qt rows, columns and cells, and carries edits back
 * into that table. Table events come in through link_ to OnDataEvent, which brings the row count
 * up to date, emits Qt's change signals and then announces the current row. Reads run from data
 * through a RowReader to CellData; writes run from setData through WriteCell to WriteCurrentRow.
 * The count in rows_ is what Qt has last been told, so only SyncRows and InstallColumns change it,
 * inside begin/end calls. Columns live on the heap at fixed addresses, which lets sortMarked_ hold
 * plain pointers to them.
 */
#include "platform/qt/grid_model.h"

#include <algorithm>

#include "platform/messages.h"
#include "platform/qt/grid_view.h"
#include "platform/qt/text_codec_qt.h"
#include "platform/value.h"

// ---------------------------------------------------------------- GridColumn

MemTable* GridColumn::DataSet() const
{
    // Unlike GridModel::Table(), this also gives a table that is not open, so titles and default
    // widths can use its fields before the first opening.
    const DataSource* source = model_ ? model_->GetDataSource() : nullptr;
    return source ? source->DataSet() : nullptr;
}

Field* GridColumn::GetField() const
{
    MemTable* t = DataSet();
    // Looked up by name at each call and not kept, so no field pointer outlives a change of table.
    return t ? t->FindField(fieldName) : nullptr;
}

bool GridColumn::IsLookup() const
{
    const Field* f = GetField();
    return f && f->Kind() == FieldKind::Lookup;
}

std::string GridColumn::LookupKeyFields() const
{
    const Field* f = GetField();
    return f && f->Kind() == FieldKind::Lookup ? f->KeyFields() : std::string();
}

QString GridColumn::Title() const
{
    // The column's own title wins, then the field's label; the bare field name serves while no
    // field is found.
    if (!title.empty()) return Utf8ToQString(title);
    if (const Field* f = GetField()) return Utf8ToQString(f->DisplayLabel());
    return Utf8ToQString(fieldName);
}

DBGrid* GridColumn::Grid() const { return model_ ? model_->Grid() : nullptr; }

// ---------------------------------------------------------------- GridModel

namespace {

// Marks a stretch of work as the model applying its table's news, nesting.
struct SyncScope {
    // A counter, not a flag: an event raised while another is applied takes it 0, 1, 2, 1, 0, so
    // Syncing() stays true until the outer one ends.
    int& depth;
    explicit SyncScope(int& d) : depth(d) { ++depth; }
    ~SyncScope() { --depth; }
};

Qt::Alignment ToQt(FieldAlign a)
{
    switch (a) {
    case FieldAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case FieldAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case FieldAlign::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Both conditions count: with checkBoxes set on a field that is not Boolean, the column stays a
// text column. Drawing, flags, writing and pasting all ask here, so they agree.
bool IsCheckColumn(const GridColumn& c, const Field& f) { return c.checkBoxes && f.DataType() == FieldType::Boolean; }

}  // namespace

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

// link_ is the first data member and so is destroyed after columns_; detaching here keeps a table
// event from reaching OnDataEvent when the columns are already gone.
GridModel::~GridModel() { link_.SetDataSource(nullptr); }

void GridModel::SetDataSource(DataSource* source) { link_.SetDataSource(source); }

MemTable* GridModel::Table() const
{
    MemTable* t = link_.DataSet();
    return t && t->Active() ? t : nullptr;
}

void GridModel::SetColumns(std::vector<GridColumn> columns)
{
    std::vector<std::unique_ptr<GridColumn>> list;
    for (GridColumn& c : columns) list.push_back(std::make_unique<GridColumn>(std::move(c)));
    // From now on OnDataEvent builds no columns of its own, even if the given list is empty.
    designed_ = true;
    InstallColumns(std::move(list));
}

void GridModel::BuildOwnColumns(const MemTable& table)
{
    std::vector<std::unique_ptr<GridColumn>> list;
    for (const auto& f : table.Fields())
        if (f->Visible()) list.push_back(std::make_unique<GridColumn>(f->FieldName()));
    InstallColumns(std::move(list));
}

void GridModel::InstallColumns(std::vector<std::unique_ptr<GridColumn>> columns)
{
    beginResetModel();
    // This destroys the old columns, so the pointers in sortMarked_ dangle until the next line
    // clears them; nothing may read that list in between.
    columns_ = std::move(columns);
    sortMarked_.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        columns_[i]->model_ = this;
        // The logical index, equal to the place in columns_. It stays the same when the user drags
        // the column elsewhere; the shown position is the header's visual index.
        columns_[i]->index_ = static_cast<int>(i);
        // A designed column may arrive with a marker set; it must start unmarked to agree with the
        // emptied sortMarked_.
        columns_[i]->marker_ = smNoneEh;
    }
    MemTable* t = Table();
    // Read within the reset, so that a view asking right after endResetModel gets a count that
    // fits the new columns.
    rows_ = t ? t->ViewCount() : 0;
    currentRow_ = t ? t->CurrentViewIndex() : -1;
    endResetModel();
    // Visibility is applied before the current row is announced, because DBGrid::SyncCurrent picks
    // the first column that is not hidden.
    emit columnsRebuilt();
    emit currentRowChanged(currentRow_);
}

GridColumn* GridModel::Column(int index) const
{
    // Accepts any index, including the -1 that a header gives for a position it does not have.
    return index >= 0 && index < ColumnCount() ? columns_[static_cast<size_t>(index)].get() : nullptr;
}

GridColumn* GridModel::ColumnByField(std::string_view fieldName) const
{
    for (const auto& c : columns_)
        if (SameText(c->fieldName, fieldName)) return c.get();
    return nullptr;
}

void GridModel::SetColumnTitle(GridColumn& column, std::string titleUtf8)
{
    column.title = std::move(titleUtf8);
    // The grid listens to this signal and widens the column if the new title no longer fits.
    emit headerDataChanged(Qt::Horizontal, column.index_, column.index_);
}

void GridModel::SetSortMarker(GridColumn& column, SortMarker marker)
{
    if (column.model_ != this || column.marker_ == marker) return;
    // Taken before the marker is overwritten, so that a change of direction does not add the
    // column twice. With A and B marked, turning A from smDownEh to smUpEh keeps A, B; resetting A
    // and marking it again gives B, A.
    const bool wasMarked = column.marker_ != smNoneEh;
    column.marker_ = marker;
    if (marker == smNoneEh) {
        sortMarked_.erase(std::remove(sortMarked_.begin(), sortMarked_.end(), &column), sortMarked_.end());
    } else if (!wasMarked) {
        sortMarked_.push_back(&column);
    }
    emit headerDataChanged(Qt::Horizontal, column.index_, column.index_);
    emit sortMarkersChanged();
}

void GridModel::ClearMarkersOfUnsortedTable()
{
    // A reopened table has lost its sort index: markers left from before would show a sort that is gone.
    MemTable* t = Table();
    // While the table is closed Table() is null and the markers stay; they are judged once it is
    // open again.
    if (!t || t->Sorted() || sortMarked_.empty()) return;
    // A copy, because SetSortMarker erases from sortMarked_ during the loop.
    const auto marked = sortMarked_;
    for (GridColumn* c : marked) SetSortMarker(*c, smNoneEh);
}

RowHandle GridModel::RowAt(int row) const
{
    MemTable* t = Table();
    if (!t || row < 0 || row >= rows_) return nullptr;
    return t->ViewRow(row);
}

int GridModel::CurrentRow() const
{
    MemTable* t = Table();
    return t ? t->CurrentViewIndex() : -1;
}

void GridModel::GotoRow(int row)
{
    MemTable* t = Table();
    // The handle is taken before the table moves: settling a pending row may drop it and shift the
    // view indexes, while the handle still names the row that was asked for.
    const RowHandle h = RowAt(row);
    if (!t || !h) return;
    t->GotoRow(h);
}

void GridModel::OnDataEvent(DataEvent ev, const Field*)
{
    // The signals below make the view change its current cell; with the scope open,
    // DBGrid::currentChanged does not send that change back to the table as a move by the user.
    SyncScope scope(syncing_);
    MemTable* t = Table();
    switch (ev) {
    case DataEvent::ActiveChanged:
        // The fields exist before the table first opens (TrTable waits for the first document), so
        // the own columns, and the layout restored into them at start, are there from the start.
        if (MemTable* source = link_.DataSet(); source && columns_.empty() && !designed_) {
            // InstallColumns reads the rows and the current row itself and announces them, so the
            // event ends here, without activeChanged.
            BuildOwnColumns(*source);
            return;
        }
        SyncRows();
        ClearMarkersOfUnsortedTable();
        // The fields' labels may differ now, so every title is read again.
        if (ColumnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, ColumnCount() - 1);
        emit activeChanged();
        break;
    case DataEvent::DataSetChanged:
        SyncRows();
        break;
    case DataEvent::RecordChanged: {
        const int r = t ? t->CurrentViewIndex() : -1;
        if (r >= 0 && r < rows_ && ColumnCount() > 0) emit dataChanged(index(r, 0), index(r, ColumnCount() - 1));
        return;
    }
    case DataEvent::StateChanged: {
        // Only the current row's indicator shows the state; a change of rows that comes with it
        // (a new row, a posted or cancelled one) follows as its own event and moves the indicator.
        const int r = t ? t->CurrentViewIndex() : -1;
        // The state can change before a new row is announced: with 5 rows known and one appended,
        // r is 5 and is skipped here until SyncRows has added it.
        if (r >= 0 && r < rows_) emit headerDataChanged(Qt::Vertical, r, r);
        return;
    }
    case DataEvent::LayoutChanged:
        if (ColumnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, ColumnCount() - 1);
        return;
    case DataEvent::Scrolled:
        break;
    }
    // The view repaints the row indicator itself: a header data change would have the row header
    // measure its sections again at every move of the cursor.
    currentRow_ = t ? t->CurrentViewIndex() : -1;
    // Has to follow SyncRows: SyncCurrent treats a row at or beyond rowCount() as no row and
    // clears the selection.
    emit currentRowChanged(currentRow_);
}

void GridModel::SyncRows()
{
    // Rows are added or removed at the end and every cell is read again: the column header (order,
    // widths) is never reset by a change of the table. The row indicator is repainted by the view
    // when the current row is set again after this; telling the row header that every section
    // changed would have it walk all rows.
    MemTable* t = Table();
    const int n = t ? t->ViewCount() : 0;
    if (n > rows_) {
        // Both ends are inclusive: going from 3 rows to 5 inserts 3 to 4, going from 5 back to 3
        // removes 3 to 4. Where in the table the row really came or went does not matter, since
        // the dataChanged below covers all cells.
        beginInsertRows(QModelIndex(), rows_, n - 1);
        rows_ = n;
        endInsertRows();
    } else if (n < rows_) {
        beginRemoveRows(QModelIndex(), n, rows_ - 1);
        rows_ = n;
        endRemoveRows();
    }
    if (rows_ > 0 && ColumnCount() > 0) emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount() - 1));
    // Sent once the count is right, because the grid compares RowAt of its current cell with the
    // row being edited and closes the editor if they differ.
    emit rowsReread();
}

void GridModel::SetEditable(bool on) { editable_ = on; }

Field* GridModel::EditField(const GridColumn& column) const
{
    Field* f = column.GetField();
    if (!f) return nullptr;
    // KeyFields() is used as one field name in the lookup field's own table. If no field has that
    // name the result is null and ColumnEditable refuses the column.
    if (f->Kind() == FieldKind::Lookup) return f->DataSet().FindField(f->KeyFields());
    return f;
}

bool GridModel::CellEditable(const QModelIndex& index) const
{
    const GridColumn* c = Column(index.column());
    // An invalid index has column -1, so Column gives null and the cell is not editable.
    return c && RowAt(index.row()) && ColumnEditable(*c);
}

bool GridModel::ColumnEditable(const GridColumn& c) const
{
    if (!editable_ || c.readOnly || !Table()) return false;
    const Field* f = c.GetField();
    if (!f || f->Kind() == FieldKind::Calculated) return false;
    // A lookup cell needs both a key field to write and a list to choose from.
    if (f->Kind() == FieldKind::Lookup && (!EditField(c) || !f->LookupDataSet())) return false;
    return true;
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount(); }

QVariant GridModel::CellData(const GridColumn& column, Field& field, int role) const
{
    // The field is read as it stands, so the caller must have a RowReader on the wanted row, as
    // data does.
    const bool check = IsCheckColumn(column, field);
    switch (role) {
    case Qt::DisplayRole: {
        // Such cells have no text; their content goes out under CheckStateRole or DecorationRole.
        if (check || !column.images.isEmpty()) return {};
        if (field.IsNull()) return QString();
        switch (field.DataType()) {
        case FieldType::Date: return DateText(field.AsDateTime());
        case FieldType::Time: return TimeText(field.AsDateTime());
        case FieldType::Memo: return Cp1251ToDisplayText(field.AsString());
        default: break;
        }
        if (column.pickListTable) {
            // A pick-list column shows the list's text for its value.
            const Field* key = column.pickListTable->FindField(column.pickKeyField);
            const Field* shown = column.pickListTable->FindField(column.pickListField);
            if (key && shown) {
                // Read before any RowReader is placed on the list, so the value stays that of the
                // drawn row even if the list is the field's own table.
                const Value v = field.AsValue();
                // The list is searched from its start for each text asked for, so a long list
                // makes drawing slower.
                for (int i = 0, n = column.pickListTable->ViewCount(); i < n; ++i) {
                    MemTable::RowReader reader(*column.pickListTable, column.pickListTable->ViewRow(i));
                    if (key->AsString() == field.ValueToString(v)) return Cp1251ToDisplayText(shown->AsString());
                }
            }
        }
        // Also reached by a pick-list value without a list row: with keys 1 and 2 in the list, a
        // stored 7 is shown as 7.
        return Cp1251ToDisplayText(field.AsString());
    }
    case Qt::EditRole: {
        if (check) return field.AsBoolean();
        // A lookup cell is edited by its key, not by the text it shows, so that this value can be
        // compared with, and written as, what WriteCell takes.
        if (field.Kind() == FieldKind::Lookup) {
            const Field* key = field.DataSet().FindField(field.KeyFields());
            return key && !key->IsNull() ? QVariant(Cp1251ToQString(key->AsString())) : QVariant(QString());
        }
        if (field.IsNull()) return QString();
        switch (field.DataType()) {
        case FieldType::Date: return DateText(field.AsDateTime());
        case FieldType::Time: return TimeText(field.AsDateTime());
        default: return Cp1251ToDisplayText(field.AsString());
        }
    }
    case Qt::CheckStateRole:
        if (!check) return {};
        return field.AsBoolean() ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: {
        if (column.images.isEmpty() || field.IsNull()) return {};
        const int i = field.AsInteger();
        // The field's number picks the image: with three images 0 to 2 draw one, and -1 or 3 leave
        // the cell empty.
        return i >= 0 && i < column.images.size() ? QVariant(column.images[i]) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ToQt(column.alignment.value_or(field.Alignment())));
    default:
        return {};
    }
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const GridColumn* c = Column(index.column());
    MemTable* t = Table();
    const RowHandle h = RowAt(index.row());
    if (!c || !t || !h) return {};
    Field* f = t->FindField(c->fieldName);
    if (!f) return {};
    try {
        // The reader lives until CellData has returned, so the fields are read from row h and not
        // from the table's current row.
        MemTable::RowReader reader(*t, h);
        return CellData(*c, *f, role);
    } catch (const std::exception&) {
        return {};  // a cell that cannot be read shows nothing; drawing never raises
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const GridColumn* c = Column(section);
        if (!c) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return c->Title();
        if (role == Qt::TextAlignmentRole) {
            // Word wrapping travels in the alignment, as the header reads it.
            int a = Qt::AlignCenter;
            if (grid_ && grid_->Options().multiTitle) a |= Qt::TextWordWrap;
            return QVariant::fromValue(Qt::Alignment(a));
        }
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    // The row indicator: the current row, marked as being inserted or edited.
    MemTable* t = Table();
    if (!t || section != CurrentRow()) return QString();
    switch (t->State()) {
    case TableState::Insert: return QStringLiteral("*");
    case TableState::Edit: return QStringLiteral("I");
    default: return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!CellEditable(index)) return fl;
    // Not null here, as CellEditable has already found the column.
    const GridColumn* c = Column(index.column());
    const Field* f = c->GetField();
    // Without ItemIsEditable no text editor opens; the box is toggled through CheckStateRole in
    // setData.
    if (f && IsCheckColumn(*c, *f)) return fl | Qt::ItemIsUserCheckable;
    return fl | Qt::ItemIsEditable;
}

void GridModel::WriteCell(const QModelIndex& index, const QVariant& value)
{
    MemTable* t = Table();
    const GridColumn* c = Column(index.column());
    const RowHandle h = RowAt(index.row());
    // Checked before the move, so a column with nothing to write does not make the table settle
    // its pending row.
    if (!t || !c || !h || !EditField(*c)) return;
    // Skipped when the row is already current: moving would settle it, while several cells of one
    // pending row should be posted together.
    if (h != t->CurrentRow()) t->GotoRow(h);
    if (t->CurrentRow() != h) return;  // the row went away while settling
    WriteCurrentRow(*c, value);
}

void GridModel::WriteCurrentRow(const GridColumn& column, const QVariant& value)
{
    MemTable* t = Table();
    Field* target = EditField(column);
    if (!t || !target) return;
    Field* f = column.GetField();
    if (f && IsCheckColumn(column, *f)) {
        // A bool comes from editors and pasted text, a Qt::CheckState number from a click on the
        // box. As a number only Qt::Checked (2) means on; 1 is the partial state and means off.
        const bool on = value.typeId() == QMetaType::Bool ? value.toBool() : value.toInt() == Qt::Checked;
        t->Edit();
        target->SetAsBoolean(on);
        return;
    }
    const QString text = value.toString();
    switch (target->DataType()) {
    case FieldType::Date:
    case FieldType::Time: {
        const bool isDate = target->DataType() == FieldType::Date;
        double v = 0;
        // Parsed before Edit(), so that a bad date or time throws without putting the row into
        // edit state. Blank text is not parsed; it clears the field below.
        if (!text.trimmed().isEmpty() && !(isDate ? ParseDateText(text, v) : ParseTimeText(text, v)))
            throw ConvertError("'" + text.toStdString() + (isDate ? "' is not a valid date" : "' is not a valid time"));
        t->Edit();
        if (text.trimmed().isEmpty()) target->Clear();
        else target->SetAsDateTime(v);
        return;
    }
    default: {
        // Control bytes are not drawn, so the editor never shows them: a name keeps its leading one.
        const std::string stored = EditedCp1251(target->AsString(), text);
        t->Edit();
        target->SetAsString(stored);
        return;
    }
    }
}

QVariant GridModel::ValueOfShownText(const GridColumn& column, const QString& text) const
{
    const Field* f = column.GetField();
    if (!f) return {};
    // Any other text gives false, not an invalid value, so pasting it into a check box column
    // unticks the box.
    if (IsCheckColumn(column, *f))
        return text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 || text == QStringLiteral("1");
    MemTable* list = nullptr;
    const Field* key = nullptr;
    const Field* shown = nullptr;
    if (f->Kind() == FieldKind::Lookup && f->LookupDataSet()) {
        list = f->LookupDataSet();
        key = list->FindField(f->LookupKeyFields());
        shown = list->FindField(f->LookupResultField());
    } else if (column.pickListTable) {
        list = column.pickListTable;
        key = list->FindField(column.pickKeyField);
        shown = list->FindField(column.pickListField);
    } else {
        return text;
    }
    // An invalid result tells PasteText to skip the cell, which an empty string would not.
    if (!key || !shown || !list->Active()) return {};
    for (int i = 0, n = list->ViewCount(); i < n; ++i) {
        MemTable::RowReader reader(*list, list->ViewRow(i));
        // The list text is converted just as CellData converts it for display, so text copied from
        // a grid finds its row again. With rows 1 "A" and 2 "B", "B" gives "2" and "C" nothing; of
        // equal texts the first row wins.
        if (Cp1251ToDisplayText(shown->AsString()) == text) return Cp1251ToQString(key->AsString());
    }
    return {};
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole && role != Qt::CheckStateRole) return false;
    if (!CellEditable(index)) return false;
    // Committing an unchanged editor writes nothing, so the row does not go into edit state.
    if (role == Qt::EditRole && data(index, Qt::EditRole) == value) return true;
    try {
        WriteCell(index, value);
        return true;
    } catch (...) {
        // The error ends here, because setData is called from Qt's own code, which exceptions must
        // not pass through.
        ShowCurrentException();
        return false;
    }
}
