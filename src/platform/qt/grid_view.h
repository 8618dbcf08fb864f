#pragma once
// The one grid view of every data-aware grid. What differs between grids is data: options and
// columns. The grid follows its table's cursor and moves it: a press on a data row makes that row
// current before the mouse-down signal, the current row follows the mouse while the button is
// held, and the mouse-up signal comes at the release to the grid where the press began, only for
// a press that began on a data row. Shortcuts of actions the owner installs are served before the
// grid's own keys, also while a cell editor has the focus.

#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/data_source.h"
#include "platform/qt/grid_column.h"
#include "platform/qt/grid_model.h"

#include <QMenu>
class GridDelegate;

struct GridOptions {
    bool allowEdit = true;
    bool allowInsert = false;   // Insert key: a new row before the current one
    bool allowDelete = false;   // Ctrl+Del: the grid's own deletion of the current row
    bool allowAppend = false;   // Down on the last row: a new row at the end
    bool confirmDelete = true;  // ask "Delete record?" before the grid's own deletion
    bool titleButtons = false;  // titles are buttons: a click sends titleBtnClick
    bool rowHighlight = false;  // the whole current row is highlighted
    // Typed text searches the current column (from the current row on, wrapping) instead of
    // opening the cell editor; editing then starts with F2, Enter or a double click.
    bool incrementalSearch = false;
    bool rowIndicator = true;   // the indicator column at the left
    bool multiSelect = false;   // several rows can be selected (visual only)
    // Select all (Ctrl+A), copy (Ctrl+C), cut (Ctrl+X), delete (Del) and paste (Ctrl+V) of the
    // selected cells; cells can then be selected in any number.
    bool clipboardActions = false;
    bool hideSelectionWhenUnfocused = false;
    bool resizableRows = false;
    // Titles are split into lines at word breaks to fit their columns; the title row grows to the
    // tallest.
    bool multiTitle = false;
    int rowLines = 1;                // text lines per row; memo text wraps in taller rows
    std::optional<int> fontPointSize;  // e.g. 9 points
    QColor background;               // invalid: the style's base colour
};

class DBGrid : public QTableView {
    Q_OBJECT

public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void SetOptions(const GridOptions& options);
    const GridOptions& Options() const { return options_; }

    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return model_->GetDataSource(); }
    // The table of the grid's data source (null when unset or detached).
    MemTable* DataSet() const;
    GridModel* Model() const { return model_; }

    // Designed columns; without them the grid shows the table's visible fields (own columns).
    void SetColumns(std::vector<GridColumn> columns);
    int ColumnCount() const { return model_->ColumnCount(); }
    GridColumn* Column(int index) const { return model_->Column(index); }
    GridColumn* ColumnByField(std::string_view fieldName) const { return model_->ColumnByField(fieldName); }
    // The shown position (0 = leftmost) and the width in pixels of a column: its own width (designed,
    // stored or set by the user); it is shown wider where its title would not show whole.
    int ColumnPosition(const GridColumn& column) const;
    void MoveColumn(const GridColumn& column, int position);
    int ColumnWidth(const GridColumn& column) const;
    void SetColumnWidth(GridColumn& column, int width);
    void SetColumnVisible(GridColumn& column, bool visible);
    // The column shown at a position, or null.
    GridColumn* ColumnAtPosition(int position) const;

    void SetSortMarker(GridColumn& column, SortMarker marker) { model_->SetSortMarker(column, marker); }
    const std::vector<GridColumn*>& SortMarkedColumns() const { return model_->SortMarkedColumns(); }

    // Called for every data cell drawn, with the drawn row readable through its table's fields as
    // if it were current (no cursor move, no settling, no AfterScroll). Not called while detached.
    using CellParamsHandler =
        std::function<void(DBGrid& sender, GridColumn& column, QFont& font, QColor& background, GridCellState state)>;
    void SetCellParamsHandler(CellParamsHandler handler) { cellParams_ = std::move(handler); }
    const CellParamsHandler& CellParams() const { return cellParams_; }

    // An action whose shortcut the grid serves before its own keys, also while a cell editor has
    // the focus (Ctrl+Del routed to a popup item instead of the grid's deletion).
    void AddShortcutAction(QAction* action);
    // The popup menu shown when the right button is released (after the mouse-up signal) and on the
    // menu key; its actions' shortcuts are served as AddShortcutAction says.
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return popupMenu_; }
    // True when one of the owner's actions claims the key.
    bool ClaimsShortcut(const QKeyEvent& event) const;

    // The grid's own deletion: asks "Delete record?" when confirmDelete is set, then deletes the
    // current row through the table, so its rules run. False when nothing was deleted.
    bool DeleteCurrentRecord();
    // Ctrl+Del in a cell editor: the editor closes without writing, then the grid's own deletion.
    void DeleteRecordFromEditor(QWidget* editor);

    // The clipboard actions. Copy puts the selected cells on the clipboard as tab-separated text,
    // one line per row, the columns in shown order. Cut copies, then deletes; delete removes the
    // selected rows through the table (its rules run for each), asking first when confirmDelete is
    // set. Paste writes tab-separated lines into the editable columns (the first value into the
    // leftmost column) from the current row down, appending rows past the last, each row posted.
    // Errors are shown through the message seam; a paste stops at the failing row, which is dropped.
    void SelectAllCells();
    QString SelectedText() const;
    void CopySelection();
    void CutSelection();
    bool DeleteSelectedRows();
    void PasteText(const QString& text);
    void PasteFromClipboard();
    // The five actions in the order above, while clipboardActions is set; otherwise empty.
    const std::vector<QAction*>& ClipboardActions() const { return clipboard_; }

    // Remembers the current row and the scroll position, and goes back to both.
    void SaveBookmark();
    void RestoreBookmark();

    // The data row under a point of the viewport, or -1.
    int DataRowAt(const QPoint& viewportPos) const;

    using QTableView::edit;

    // Sent by the grid; the cell editor's key releases are sent as the grid's.
    void SendKeyUp(QKeyEvent* event);

signals:
    void titleBtnClick(DBGrid* sender, int aCol, GridColumn* column);
    void mouseDown(DBGrid* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(DBGrid* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void keyUp(DBGrid* sender, int key, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ApplyColumns();
    void RelayoutWrappedTitles();
    int DefaultWidth(const GridColumn& column) const;
    // A width given by the design or a stored layout, widened where the title would not show.
    int ShownWidth(const GridColumn& column, int width) const;
    void SyncCurrent(int row);
    void OnRowsReread();
    void OnSectionClicked(int logicalIndex);
    void HandlePress(QMouseEvent* event, bool doubleClick);
    void FollowMouse(const QPoint& pos, bool scrollOutside);
    void AutoScrollStep();
    void ApplyRowHeight();
    void ShowPopup(const QPoint& globalPos);
    void ForgetEditor();
    void InstallClipboardActions(bool on);
    std::vector<RowHandle> SelectedRowHandles() const;
    // Runs work, showing an escaping exception through the message seam; false when one escaped.
    bool Guarded(const std::function<void()>& work);

    GridModel* model_;
    GridDelegate* delegate_;
    GridOptions options_;
    CellParamsHandler cellParams_;
    QPointer<QMenu> popupMenu_;
    std::vector<QAction*> clipboard_;
    bool syncing_ = false;
    bool applyingWidths_ = false;  // sections resized by the grid, not by the user
    bool scrollOnShow_ = false;    // the current row moved while hidden: brought into view when shown
    bool pressOnDataRow_ = false;
    bool pressOnCurrentCell_ = false;  // the press began on the cell that was current before it
    bool inDoubleClick_ = false;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    bool following_ = false;  // the mouse has left the pressed row since the press
    QPoint pressPos_;
    QPoint lastMousePos_;
    QTimer autoScroll_;
    RowHandle editRow_ = nullptr;
    MemTable::Bookmark bookmark_;
    int bookmarkScroll_ = 0;
    bool hasBookmark_ = false;
};

// The column titles: several sort markers drawn at once.
class GridHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit GridHeader(GridModel& model, QWidget* parent = nullptr);

    void SetWrapping(bool on);
    bool Wrapping() const { return wrapping_; }
    // The narrowest a column can be for its title to show whole: the whole title, or its longest
    // word when titles wrap, with the margins and the sort marker's room.
    int TitleMinimum(int logicalIndex, bool sortMarker) const;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // The style's size for a title, measured once for each title text, font and alignment: the
    // view asks again after every change of its rows or titles.
    QSize sectionSizeFromContents(int logicalIndex) const override;
    bool event(QEvent* event) override;

private:
    struct Measured {
        QString title;
        QFont font;
        QVariant alignment;
        std::optional<QSize> size;     // the style's size of the section
        std::optional<double> advance;  // the width of the whole title, or of its longest word
        bool wrapped = false;
        std::optional<std::pair<int, int>> lines;  // the wrapped title's lines at a text width: (width, lines)
    };
    // The measures of a section, cleared when its title, the font or the alignment changed.
    Measured& MeasuredOf(int logicalIndex, const QString& title) const;

    GridModel& model_;
    bool wrapping_ = false;
    mutable std::vector<Measured> measured_;
};

// The row indicator: a fixed width and fixed row heights, so its texts need no measuring.
class RowIndicatorHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit RowIndicatorHeader(QWidget* parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
