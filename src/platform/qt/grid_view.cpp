#include "platform/qt/grid_view.h"

#include <cmath>
#include <unordered_set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>

#include "platform/messages.h"
#include "platform/qt/design_font.h"
#include "platform/qt/grid_delegate.h"

namespace {

// The row indicator's width, the framework's own.
constexpr int kIndicatorWidth = 11;

// The question of the grid's own deletion.
const char* const kDeleteQuestion = "Delete record?";

int TypeDefaultChars(const Field& f)
{
    switch (f.DataType()) {
    case FieldType::String: return f.Size() > 0 ? f.Size() : 20;
    case FieldType::Boolean: return 5;
    case FieldType::Date:
    case FieldType::Time: return 10;
    case FieldType::Float: return 10;
    case FieldType::Memo: return 10;
    default: return 10;
    }
}

}  // namespace

// ---------------------------------------------------------------- GridHeader

GridHeader::GridHeader(GridModel& model, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), model_(model) {}

void GridHeader::SetWrapping(bool on)
{
    wrapping_ = on;
    setTextElideMode(on ? Qt::ElideNone : Qt::ElideRight);
    updateGeometry();
    viewport()->update();
}

GridHeader::Measured& GridHeader::MeasuredOf(int logicalIndex, const QString& title) const
{
    if (logicalIndex >= static_cast<int>(measured_.size())) measured_.resize(static_cast<size_t>(logicalIndex) + 1);
    Measured& m = measured_[static_cast<size_t>(logicalIndex)];
    if (m.title != title || m.font != font()) m = Measured{title, font(), {}, {}, {}, false, {}};
    return m;
}

int GridHeader::TitleMinimum(int logicalIndex, bool sortMarker) const
{
    const GridColumn* c = model_.Column(logicalIndex);
    if (!c || !c->GetField()) return 0;  // the title waits for the field's label
    Measured& m = MeasuredOf(logicalIndex, c->Title());
    if (!m.advance || m.wrapped != wrapping_) {
        const QFontMetricsF fm(font());
        double text = 0;
        if (wrapping_) {
            for (const QString& word : m.title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                text = std::max(text, fm.horizontalAdvance(word));
        } else {
            text = fm.horizontalAdvance(m.title);
        }
        m.advance = text;
        m.wrapped = wrapping_;
    }
    return static_cast<int>(std::ceil(*m.advance)) + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) +
           (sortMarker ? 10 : 0);
}

QSize GridHeader::sectionSizeFromContents(int logicalIndex) const
{
    // The titles carry no font, icon or size of their own: the text, the alignment (word
    // wrapping travels in it) and the header's font and style are what the style measures.
    const QAbstractItemModel* m = model();
    if (!m) return QHeaderView::sectionSizeFromContents(logicalIndex);
    Measured& entry = MeasuredOf(logicalIndex, m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString());
    QVariant alignment = m->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
    if (!entry.size || entry.alignment != alignment) {
        entry.size = QHeaderView::sectionSizeFromContents(logicalIndex);
        entry.alignment = std::move(alignment);
    }
    return *entry.size;
}

bool GridHeader::event(QEvent* e)
{
    // Another font or style measures every title again.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) measured_.clear();
    return QHeaderView::event(e);
}

QSize GridHeader::sizeHint() const
{
    QSize hint = QHeaderView::sizeHint();
    if (!wrapping_) return hint;
    // As tall as the tallest title split into lines at its column's width. The view asks after
    // every change of a column's width: a title is laid out again only at a width of its own.
    const QFontMetrics fm(font());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    int lines = 1;
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i)) continue;
        const GridColumn* c = model_.Column(i);
        if (!c) continue;
        Measured& m = MeasuredOf(i, c->Title());
        const int width = std::max(1, sectionSize(i) - 2 * margin);
        if (!m.lines || m.lines->first != width) {
            const QRect r = fm.boundingRect(QRect(0, 0, width, 10000), Qt::AlignCenter | Qt::TextWordWrap, m.title);
            m.lines = std::pair(width, (r.height() + fm.lineSpacing() - 1) / fm.lineSpacing());
        }
        lines = std::max(lines, m.lines->second);
    }
    hint.setHeight(std::max(hint.height(), lines * fm.lineSpacing() + 2 * margin + 2));
    return hint;
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const GridColumn* c = model_.Column(logicalIndex);
    if (!c || c->GetSortMarker() == smNoneEh) return;
    // A small triangle at the right edge: up for smUpEh, down for smDownEh.
    const int h = 4, w = 8;
    const int cx = rect.right() - w, cy = rect.center().y();
    QPolygon tri;
    if (c->GetSortMarker() == smUpEh) tri << QPoint(cx - w / 2, cy + h / 2) << QPoint(cx + w / 2, cy + h / 2) << QPoint(cx, cy - h / 2);
    else tri << QPoint(cx - w / 2, cy - h / 2) << QPoint(cx + w / 2, cy - h / 2) << QPoint(cx, cy + h / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    painter->drawPolygon(tri);
    painter->restore();
}

// ---------------------------------------------------------------- RowIndicatorHeader

RowIndicatorHeader::RowIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

QSize RowIndicatorHeader::sectionSizeFromContents(int) const
{
    // The width is the indicator's, the heights are the grid's row height: nothing to measure.
    return QSize(minimumWidth(), defaultSectionSize());
}

// ---------------------------------------------------------------- DBGrid

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this)), delegate_(new GridDelegate(*this))
{
    model_->SetGrid(this);
    auto* header = new GridHeader(*model_, this);
    setHorizontalHeader(header);
    auto* indicator = new RowIndicatorHeader(this);
    indicator->setHighlightSections(true);  // as the view's own row header
    setVerticalHeader(indicator);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setTextElideMode(Qt::ElideRight);
    setModel(model_);
    setItemDelegate(delegate_);
    // A press on a title would select that column and so move the current row: titles only click.
    disconnect(header, SIGNAL(sectionPressed(int)), this, nullptr);
    disconnect(header, SIGNAL(sectionEntered(int)), this, nullptr);
    disconnect(verticalHeader(), SIGNAL(sectionPressed(int)), this, nullptr);
    disconnect(verticalHeader(), SIGNAL(sectionEntered(int)), this, nullptr);
    setFrameShape(QFrame::NoFrame);  // flat
    setContextMenuPolicy(Qt::PreventContextMenu);
    setTabKeyNavigation(true);
    setWordWrap(false);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);

    connect(model_, &GridModel::currentRowChanged, this, &DBGrid::SyncCurrent);
    connect(model_, &GridModel::rowsReread, this, &DBGrid::OnRowsReread);
    connect(model_, &GridModel::columnsRebuilt, this, &DBGrid::ApplyColumns);
    connect(model_, &GridModel::activeChanged, this, &DBGrid::ApplyColumns);
    connect(model_, &GridModel::sortMarkersChanged, this, [this] { horizontalHeader()->viewport()->update(); });
    // A new title (a language file's label) may need a wider column to show whole.
    connect(model_, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o, int first, int last) {
        if (o != Qt::Horizontal) return;
        QScopedValueRollback<bool> applying(applyingWidths_, true);
        bool widened = false;
        for (int i = first; i <= last; ++i)
            if (GridColumn* c = model_->Column(i); c && c->width >= 0 && horizontalHeader()->sectionSize(i) < ShownWidth(*c, 0)) {
                horizontalHeader()->resizeSection(i, ShownWidth(*c, c->width));
                widened = true;
            }
        if (widened) RelayoutWrappedTitles();
    });
    connect(header, &QHeaderView::sectionClicked, this, &DBGrid::OnSectionClicked);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // The user's width is the column's own; one widened to show its title is not.
        if (GridColumn* c = model_->Column(logical); c && size > 0 && !applyingWidths_) c->width = size;
        // Widths the grid applies are laid out once, after the last of them.
        if (!applyingWidths_) RelayoutWrappedTitles();
    });
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this, [this] { editRow_ = nullptr; });

    autoScroll_.setInterval(50);
    connect(&autoScroll_, &QTimer::timeout, this, &DBGrid::AutoScrollStep);
    SetOptions(options_);
}

DBGrid::~DBGrid()
{
    // The model outlives this part of the grid (it goes with the children): it tells nothing more.
    model_->SetDataSource(nullptr);
    disconnect(model_, nullptr, this, nullptr);
}

void DBGrid::SetOptions(const GridOptions& options)
{
    options_ = options;
    model_->SetEditable(options_.allowEdit);
    EditTriggers triggers = DoubleClicked | SelectedClicked | EditKeyPressed;
    if (!options_.incrementalSearch) triggers |= AnyKeyPressed;
    setEditTriggers(triggers);
    horizontalHeader()->setSectionsClickable(options_.titleButtons);
    verticalHeader()->setVisible(options_.rowIndicator);
    verticalHeader()->setFixedWidth(options_.rowIndicator ? kIndicatorWidth : 0);
    setSelectionBehavior(options_.rowHighlight ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode(options_.multiSelect || options_.clipboardActions ? QAbstractItemView::ExtendedSelection
                                                                       : QAbstractItemView::SingleSelection);
    InstallClipboardActions(options_.clipboardActions);
    // A size of the design is drawn at the size of the design face's metrics.
    if (options_.fontPointSize) {
        setFont(DesignFont(font(), *options_.fontPointSize));
        // The titles too, also under a parent's style sheet, which would give them the default font.
        horizontalHeader()->setFont(font());
    }
    if (options_.background.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Base, options_.background);
        setPalette(p);
    }
    setWordWrap(options_.rowLines > 1);
    static_cast<GridHeader*>(horizontalHeader())->SetWrapping(options_.multiTitle);
    ApplyRowHeight();
}

void DBGrid::ApplyRowHeight()
{
    const int lines = std::max(1, options_.rowLines);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(lines * fontMetrics().lineSpacing() + 6);
    verticalHeader()->setSectionResizeMode(options_.resizableRows ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void DBGrid::SetDataSource(DataSource* source) { model_->SetDataSource(source); }

MemTable* DBGrid::DataSet() const { return GetDataSource() ? GetDataSource()->DataSet() : nullptr; }

void DBGrid::SetColumns(std::vector<GridColumn> columns) { model_->SetColumns(std::move(columns)); }

int DBGrid::DefaultWidth(const GridColumn& column) const
{
    // The field's display width in digits of the grid's font, with the style's margins beside the
    // text. A number has room for five digits in bold at least, as highlighted rows are drawn: the
    // receiver's frequencies, symbol rates, ids and PIDs are 16-bit numbers. (The title is made
    // to fit where the width is shown.)
    const Field* f = column.GetField();
    const int chars = f ? (f->DisplayWidth() > 0 ? f->DisplayWidth() : TypeDefaultChars(*f)) : 10;
    double text = chars * QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
    if (f && (f->DataType() == FieldType::Integer || f->DataType() == FieldType::Float)) {
        QFont bold = font();
        bold.setBold(true);
        text = std::max(text, 5 * QFontMetricsF(bold).horizontalAdvance(QLatin1Char('0')));
    }
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    return static_cast<int>(std::ceil(text)) + margins;
}

void DBGrid::ApplyColumns()
{
    QScopedValueRollback<bool> applying(applyingWidths_, true);
    QHeaderView* h = horizontalHeader();
    bool changed = false;
    for (int i = 0; i < model_->ColumnCount(); ++i) {
        GridColumn* c = model_->Column(i);
        // A default width waits for the field, which the table brings.
        if (c->width < 0 && c->GetField()) c->width = DefaultWidth(*c);
        const int size = h->sectionSize(i);
        const bool hidden = h->isSectionHidden(i);
        if (c->width >= 0) h->resizeSection(i, ShownWidth(*c, c->width));
        h->setSectionHidden(i, !c->visible);
        changed = changed || h->sectionSize(i) != size || h->isSectionHidden(i) != hidden;
    }
    if (changed) RelayoutWrappedTitles();
}

void DBGrid::RelayoutWrappedTitles()
{
    // Wrapped titles may need another number of lines after a change of widths.
    if (!static_cast<GridHeader*>(horizontalHeader())->Wrapping()) return;
    horizontalHeader()->updateGeometry();
    updateGeometries();
}

int DBGrid::ColumnPosition(const GridColumn& column) const { return horizontalHeader()->visualIndex(column.Index()); }

void DBGrid::MoveColumn(const GridColumn& column, int position)
{
    QHeaderView* h = horizontalHeader();
    const int from = h->visualIndex(column.Index());
    const int to = std::clamp(position, 0, std::max(0, model_->ColumnCount() - 1));
    if (from >= 0 && from != to) h->moveSection(from, to);
}

int DBGrid::ColumnWidth(const GridColumn& column) const
{
    // The column's own width (designed, stored or the user's), not the one widened for its title.
    if (column.width >= 0) return column.width;
    return horizontalHeader()->sectionSize(column.Index());
}

void DBGrid::SetColumnWidth(GridColumn& column, int width)
{
    QScopedValueRollback<bool> applying(applyingWidths_, true);
    column.width = width;
    horizontalHeader()->resizeSection(column.Index(), ShownWidth(column, width));
    RelayoutWrappedTitles();
}

int DBGrid::ShownWidth(const GridColumn& column, int width) const
{
    const auto* header = static_cast<const GridHeader*>(horizontalHeader());
    return std::max(width, header->TitleMinimum(column.Index(), options_.titleButtons));
}

void DBGrid::SetColumnVisible(GridColumn& column, bool visible)
{
    column.visible = visible;
    horizontalHeader()->setSectionHidden(column.Index(), !visible);
}

GridColumn* DBGrid::ColumnAtPosition(int position) const
{
    return model_->Column(horizontalHeader()->logicalIndex(position));
}

void DBGrid::AddShortcutAction(QAction* action)
{
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
}

void DBGrid::SetPopupMenu(QMenu* menu)
{
    popupMenu_ = menu;
    if (!menu) return;
    for (QAction* a : menu->actions())
        if (!a->shortcut().isEmpty()) AddShortcutAction(a);
}

bool DBGrid::ClaimsShortcut(const QKeyEvent& event) const
{
    const QKeySequence pressed(event.keyCombination());
    for (QAction* a : actions()) {
        // The clipboard keys stay the cell editor's own while it is open.
        if (!a->isEnabled() || std::find(clipboard_.begin(), clipboard_.end(), a) != clipboard_.end()) continue;
        for (const QKeySequence& s : a->shortcuts())
            if (s.matches(pressed) == QKeySequence::ExactMatch) return true;
    }
    return false;
}

bool DBGrid::event(QEvent* e)
{
    // The grid itself never claims a key that an owner's action serves.
    if (e->type() == QEvent::ShortcutOverride && ClaimsShortcut(*static_cast<QKeyEvent*>(e))) {
        e->ignore();
        return true;
    }
    return QTableView::event(e);
}

bool DBGrid::Guarded(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

bool DBGrid::DeleteCurrentRecord()
{
    MemTable* t = model_->Table();
    if (!t || t->IsEmpty()) return false;
    if (options_.confirmDelete && !Confirm(kDeleteQuestion)) return false;
    t->Delete();
    return true;
}

void DBGrid::DeleteRecordFromEditor(QWidget* editor)
{
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    editRow_ = nullptr;
    setFocus();
    Guarded([&] { DeleteCurrentRecord(); });
}

// ---------------------------------------------------------------- clipboard

void DBGrid::InstallClipboardActions(bool on)
{
    if (on == !clipboard_.empty()) return;
    if (!on) {
        for (QAction* a : clipboard_) delete a;
        clipboard_.clear();
        return;
    }
    struct Spec {
        const char* name;
        QKeySequence keys;
        void (DBGrid::*run)();
    };
    const Spec specs[] = {{"SelectAllAction", QKeySequence(Qt::CTRL | Qt::Key_A), &DBGrid::SelectAllCells},
                          {"CopyAction", QKeySequence(Qt::CTRL | Qt::Key_C), &DBGrid::CopySelection},
                          {"CutAction", QKeySequence(Qt::CTRL | Qt::Key_X), &DBGrid::CutSelection},
                          {"DeleteAction", QKeySequence(Qt::Key_Delete), nullptr},
                          {"PasteAction", QKeySequence(Qt::CTRL | Qt::Key_V), &DBGrid::PasteFromClipboard}};
    for (const Spec& spec : specs) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(spec.name));
        a->setShortcut(spec.keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const auto run = spec.run;
        connect(a, &QAction::triggered, this, [this, run] {
            if (run) (this->*run)();
            else DeleteSelectedRows();
        });
        addAction(a);
        clipboard_.push_back(a);
    }
}

void DBGrid::SelectAllCells()
{
    if (model_->rowCount() > 0) selectAll();
}

std::vector<RowHandle> DBGrid::SelectedRowHandles() const
{
    std::vector<int> rows;
    if (const QItemSelectionModel* sel = selectionModel()) {
        for (const QModelIndex& i : sel->selectedIndexes()) rows.push_back(i.row());
        if (rows.empty() && currentIndex().isValid()) rows.push_back(currentIndex().row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<RowHandle> handles;
    for (int r : rows)
        if (const RowHandle h = model_->RowAt(r)) handles.push_back(h);
    return handles;
}

QString DBGrid::SelectedText() const
{
    const QItemSelectionModel* sel = selectionModel();
    if (!sel || !model_->Table()) return {};
    const QModelIndexList cells = sel->selectedIndexes();
    std::vector<int> rows;
    std::vector<int> positions;  // shown positions of the selected columns
    for (const QModelIndex& i : cells) {
        rows.push_back(i.row());
        positions.push_back(horizontalHeader()->visualIndex(i.column()));
    }
    for (auto* v : {&rows, &positions}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    QStringList lines;
    for (int r : rows) {
        QStringList values;
        for (int pos : positions) {
            const int column = horizontalHeader()->logicalIndex(pos);
            if (isColumnHidden(column)) continue;
            const QModelIndex index = model_->index(r, column);
            if (!sel->isSelected(index)) {
                values << QString();
                continue;
            }
            const QVariant check = index.data(Qt::CheckStateRole);
            values << (check.isValid() ? (check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False"))
                                       : index.data(Qt::DisplayRole).toString());
        }
        lines << values.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void DBGrid::CopySelection()
{
    const QString text = SelectedText();
    if (!text.isEmpty() || !selectionModel()->selectedIndexes().isEmpty()) QApplication::clipboard()->setText(text);
}

void DBGrid::CutSelection()
{
    CopySelection();
    DeleteSelectedRows();
}

bool DBGrid::DeleteSelectedRows()
{
    MemTable* t = model_->Table();
    if (!t || !options_.allowDelete || t->IsEmpty()) return false;
    const std::vector<RowHandle> rows = SelectedRowHandles();
    if (rows.empty()) return false;
    if (options_.confirmDelete && !Confirm(kDeleteQuestion)) return false;
    ForgetEditor();
    return Guarded([&] {
        // One refresh of the grid at the end. Each row's delete rule runs with the row current, as
        // the table's Delete runs it; then the rows go in one pass, linear in the table's rows.
        ControlsSuspended suspended(*t);
        std::unordered_set<RowHandle> doomed;
        const auto removeDoomed = [&] { t->DeleteRows([&](RowHandle r) { return doomed.count(r) > 0; }); };
        try {
            for (RowHandle h : rows) {
                if (!t->RowShown(h)) continue;  // a rule took it already, or the filter hides it now
                t->GotoRow(h);
                if (t->CurrentRow() != h) continue;
                if (t->BeforeDelete) t->BeforeDelete(*t);
                doomed.insert(h);
            }
        } catch (...) {
            // A rule that fails stops the pass: the rows whose rules ran still go.
            removeDoomed();
            throw;
        }
        removeDoomed();
    });
}

void DBGrid::PasteFromClipboard() { PasteText(QApplication::clipboard()->text()); }

void DBGrid::PasteText(const QString& text)
{
    MemTable* t = model_->Table();
    if (!t || !options_.allowEdit) return;
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalised.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return;
    // The shown columns, leftmost first; the values of columns the grid may not write are skipped.
    std::vector<const GridColumn*> shown;
    for (int pos = 0; pos < model_->ColumnCount(); ++pos) {
        const GridColumn* c = ColumnAtPosition(pos);
        if (c && !isColumnHidden(c->Index())) shown.push_back(c);
    }
    ForgetEditor();
    Guarded([&] {
        ControlsSuspended suspended(*t);
        bool append = t->IsEmpty() || model_->CurrentRow() < 0;
        try {
            for (const QString& line : lines) {
                if (append) {
                    if (!options_.allowAppend && !options_.allowInsert) break;
                    t->Append();
                }
                const QStringList values = line.split(QLatin1Char('\t'));
                for (qsizetype i = 0; i < values.size() && i < static_cast<qsizetype>(shown.size()); ++i) {
                    const GridColumn& column = *shown[static_cast<size_t>(i)];
                    if (!model_->ColumnEditable(column)) continue;
                    // A list column takes the key of the list row showing the text; none: skipped.
                    const QVariant value = model_->ValueOfShownText(column, values[i]);
                    if (value.isValid()) model_->WriteCurrentRow(column, value);
                }
                if (t->State() != TableState::Browse) t->Post();
                if (!append) {
                    t->Next();
                    append = t->Eof();
                }
            }
        } catch (...) {
            // The failing row is dropped; the rows before it stay written.
            if (t->State() != TableState::Browse) t->Cancel();
            throw;
        }
    });
}

void DBGrid::SaveBookmark()
{
    MemTable* t = model_->Table();
    hasBookmark_ = t != nullptr;
    bookmark_ = t ? t->GetBookmark() : MemTable::Bookmark{};
    bookmarkScroll_ = verticalScrollBar()->value();
}

void DBGrid::RestoreBookmark()
{
    if (!hasBookmark_) return;
    MemTable* t = model_->Table();
    if (t && t->BookmarkValid(bookmark_)) {
        try {
            t->GotoBookmark(bookmark_);
        } catch (const TableError&) {
            // The row is no longer shown: the cursor stays where it is.
        }
    }
    verticalScrollBar()->setValue(bookmarkScroll_);
}

int DBGrid::DataRowAt(const QPoint& pos) const
{
    if (!model_->Table() || pos.y() < 0 || pos.y() >= viewport()->height()) return -1;
    const int row = rowAt(pos.y());
    return row >= 0 && row < model_->rowCount() ? row : -1;
}

void DBGrid::SyncCurrent(int row)
{
    // Puts the view's current cell on the table's current row, keeping the column, and the row
    // indicator beside it.
    verticalHeader()->viewport()->update();
    QScopedValueRollback<bool> guard(syncing_, true);
    QItemSelectionModel* sel = selectionModel();
    if (!sel) return;
    if (row < 0 || row >= model_->rowCount()) {
        if (sel->currentIndex().isValid()) sel->clearCurrentIndex();
        sel->clearSelection();
        return;
    }
    int col = currentIndex().isValid() ? currentIndex().column() : -1;
    if (col < 0 || isColumnHidden(col)) {
        col = 0;
        for (int pos = 0; pos < model_->ColumnCount(); ++pos) {
            const int logical = horizontalHeader()->logicalIndex(pos);
            if (!isColumnHidden(logical)) {
                col = logical;
                break;
            }
        }
    }
    if (model_->ColumnCount() == 0) return;
    const QModelIndex idx = model_->index(row, col);
    if (sel->currentIndex() != idx || !sel->isSelected(idx)) {
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (options_.rowHighlight) flags |= QItemSelectionModel::Rows;
        sel->setCurrentIndex(idx, flags);
    }
    // A hidden grid (another tab's) scrolls when shown: scrolling now would lay out all its rows at
    // every change of its table, for nobody to see.
    if (isVisible()) scrollTo(idx);
    else scrollOnShow_ = true;
}

void DBGrid::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (!scrollOnShow_) return;
    scrollOnShow_ = false;
    if (const QModelIndex idx = currentIndex(); idx.isValid()) scrollTo(idx);
}

void DBGrid::ForgetEditor()
{
    if (QWidget* editor = delegate_->CurrentEditor()) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    editRow_ = nullptr;
}

void DBGrid::OnRowsReread()
{
    // An editor whose row moved away or went (a row dropped above it, the table detached) is closed.
    if (state() != QAbstractItemView::EditingState || !editRow_) return;
    const QModelIndex cur = currentIndex();
    if (model_->RowAt(cur.row()) != editRow_) ForgetEditor();
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (!model_->CellEditable(index)) return false;
    // A check box toggles at the first click all the same.
    if (trigger == SelectedClicked && !pressOnCurrentCell_ && !model_->flags(index).testFlag(Qt::ItemIsUserCheckable))
        return false;
    if (model_->RowAt(index.row()) != (model_->Table() ? model_->Table()->CurrentRow() : nullptr)) return false;
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened && state() == QAbstractItemView::EditingState) editRow_ = model_->RowAt(index.row());
    return opened;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (syncing_ || model_->Syncing() || !current.isValid()) return;
    if (current.row() == model_->CurrentRow()) return;
    // The user moved to another row: the table follows (settling its pending row, AfterScroll).
    if (!Guarded([&] { model_->GotoRow(current.row()); })) SyncCurrent(model_->CurrentRow());
}

void DBGrid::OnSectionClicked(int logicalIndex)
{
    if (!options_.titleButtons) return;
    GridColumn* c = model_->Column(logicalIndex);
    if (!c) return;
    const int aCol = horizontalHeader()->visualIndex(logicalIndex);
    Guarded([&] { emit titleBtnClick(this, aCol, c); });
}

void DBGrid::HandlePress(QMouseEvent* e, bool doubleClick)
{
    pressOnDataRow_ = false;
    autoScroll_.stop();
    const QPoint pos = e->position().toPoint();
    const int row = DataRowAt(pos);
    // Only a click on the cell that was already current opens its editor; the press below selects
    // the pressed row before the view sees it, which would otherwise count as a click on a selection.
    pressOnCurrentCell_ = row >= 0 && row == model_->CurrentRow() && indexAt(pos) == currentIndex();
    if (row < 0) {
        // Titles are another widget; an empty area or a detached grid sends no mouse-down.
        QScopedValueRollback<bool> inDouble(inDoubleClick_, doubleClick);
        if (doubleClick) QTableView::mouseDoubleClickEvent(e);
        else QTableView::mousePressEvent(e);
        return;
    }
    // The pressed row becomes current first, then the mouse-down signal goes out.
    if (!Guarded([&] { model_->GotoRow(row); })) {
        SyncCurrent(model_->CurrentRow());
        e->accept();
        return;
    }
    pressOnDataRow_ = true;
    following_ = false;
    pressButton_ = e->button();
    pressPos_ = pos;
    lastMousePos_ = pos;
    {
        // Settling may have dropped a pending row above the pressed one: the view follows the table,
        // not the point.
        QScopedValueRollback<bool> guard(syncing_, true);
        QScopedValueRollback<bool> inDouble(inDoubleClick_, doubleClick);
        if (doubleClick) QTableView::mouseDoubleClickEvent(e);
        else QTableView::mousePressEvent(e);
    }
    if (currentIndex().row() != model_->CurrentRow()) SyncCurrent(model_->CurrentRow());
    Guarded([&] { emit mouseDown(this, e->button(), e->modifiers(), pos); });
}

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    // The double-click handler of the base class may send itself a press: that is the same press.
    if (inDoubleClick_) QTableView::mousePressEvent(e);
    else HandlePress(e, false);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e) { HandlePress(e, true); }

void DBGrid::FollowMouse(const QPoint& pos, bool scrollOutside)
{
    const int rows = model_->rowCount();
    if (rows == 0 || !model_->Table()) return;
    // Until the mouse leaves the pressed row nothing follows: the press may have shifted the rows
    // under a resting mouse (an untouched new row dropped above), and a click must move nothing.
    if (!following_) {
        const bool inside = pos.y() >= 0 && pos.y() < viewport()->height();
        if (inside && rowAt(pos.y()) == rowAt(pressPos_.y())) return;
        following_ = true;
    }
    int row = -1;
    if (pos.y() < 0) {
        if (!scrollOutside) return;
        row = std::max(0, rowAt(0) - 1);
    } else if (pos.y() >= viewport()->height()) {
        if (!scrollOutside) return;
        const int last = rowAt(viewport()->height() - 1);
        row = last < 0 ? rows - 1 : std::min(rows - 1, last + 1);
    } else {
        row = rowAt(pos.y());
    }
    if (row < 0 || row == model_->CurrentRow()) return;
    if (!Guarded([&] { model_->GotoRow(row); })) {
        pressOnDataRow_ = false;
        autoScroll_.stop();
    }
}

void DBGrid::AutoScrollStep()
{
    if (!pressOnDataRow_) {
        autoScroll_.stop();
        return;
    }
    FollowMouse(lastMousePos_, true);
}

void DBGrid::mouseMoveEvent(QMouseEvent* e)
{
    if (pressOnDataRow_ && (e->buttons() & pressButton_)) {
        // While the button is held the current row follows the mouse, scrolling beyond the edges.
        lastMousePos_ = e->position().toPoint();
        const bool outside = lastMousePos_.y() < 0 || lastMousePos_.y() >= viewport()->height();
        FollowMouse(lastMousePos_, false);
        if (outside && !autoScroll_.isActive()) autoScroll_.start();
        if (!outside) autoScroll_.stop();
        e->accept();
        return;
    }
    QTableView::mouseMoveEvent(e);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    autoScroll_.stop();
    if (!pressOnDataRow_ || e->button() != pressButton_) {
        if (!pressOnDataRow_) QTableView::mouseReleaseEvent(e);
        return;
    }
    pressOnDataRow_ = false;
    const QPoint pos = e->position().toPoint();
    FollowMouse(pos, false);
    {
        QScopedValueRollback<bool> guard(syncing_, true);
        QTableView::mouseReleaseEvent(e);
    }
    Guarded([&] { emit mouseUp(this, e->button(), e->modifiers(), pos); });
    if (e->button() == Qt::RightButton) ShowPopup(e->globalPosition().toPoint());
}

void DBGrid::ShowPopup(const QPoint& globalPos)
{
    if (popupMenu_) popupMenu_->popup(globalPos);
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    MemTable* t = model_->Table();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        if (options_.allowDelete) Guarded([&] { DeleteCurrentRecord(); });
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier && t &&
        (t->State() == TableState::Edit || t->State() == TableState::Insert)) {
        Guarded([&] { t->Cancel(); });
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Insert && mods == Qt::NoModifier && options_.allowInsert && t) {
        Guarded([&] { t->Insert(); });
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Down && mods == Qt::NoModifier && options_.allowAppend && t &&
        (model_->CurrentRow() == model_->rowCount() - 1)) {
        // Down on the last row appends, unless that row is an untouched new one.
        if (!(t->State() == TableState::Insert && !t->Modified())) Guarded([&] { t->Append(); });
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
        state() != EditingState && currentIndex().isValid()) {
        // Enter opens the current cell's editor, as F2 does.
        edit(currentIndex(), EditKeyPressed, e);
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Menu) {
        ShowPopup(viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void DBGrid::SendKeyUp(QKeyEvent* e)
{
    // One key-up per key released: the releases of auto-repeat do not count.
    if (e->isAutoRepeat()) return;
    Guarded([&] { emit keyUp(this, e->key(), e->modifiers()); });
}

void DBGrid::keyReleaseEvent(QKeyEvent* e)
{
    // A release in the cell editor was sent by the editor's filter; its propagation here is not sent again.
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this || !isAncestorOf(focus)) SendKeyUp(e);
    QTableView::keyReleaseEvent(e);
}
