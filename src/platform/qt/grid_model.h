#pragma once
// The one table model of every grid: the rows of a data source's table as the table's view shows
// them (current order, the pending row at its place), the columns as GridColumn objects. Cells are
// read through a RowReader, so drawing never moves the cursor, settles a row or runs AfterScroll.

#include <QAbstractTableModel>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/data_source.h"
#include "platform/qt/grid_column.h"

class DBGrid;

class GridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return link_.GetDataSource(); }
    // The table when the data source has one and it is open; null otherwise (the grid shows no rows).
    MemTable* Table() const;

    // Designed columns. With none given, the grid shows the table's visible fields in field order,
    // built once, when it first meets a table; the columns then stay whatever happens to the source.
    void SetColumns(std::vector<GridColumn> columns);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    GridColumn* Column(int index) const;
    GridColumn* ColumnByField(std::string_view fieldName) const;
    const std::vector<std::unique_ptr<GridColumn>>& Columns() const { return columns_; }
    void SetColumnTitle(GridColumn& column, std::string titleUtf8);

    // Sort markers and the ordered list of marked columns: a column joins the end when it gets a
    // marker, leaves when it is reset to smNoneEh and keeps its place between smUpEh and smDownEh.
    void SetSortMarker(GridColumn& column, SortMarker marker);
    const std::vector<GridColumn*>& SortMarkedColumns() const { return sortMarked_; }

    // Rows.
    RowHandle RowAt(int row) const;
    // The view index of the table's current row, or -1.
    int CurrentRow() const;
    // Makes the row current (the table settles its pending row first; AfterScroll runs).
    // Throws what the table throws.
    void GotoRow(int row);
    // True while the model applies a notification of its table (the view must not move the table then).
    bool Syncing() const { return syncing_ > 0; }

    void SetEditable(bool on);
    bool CellEditable(const QModelIndex& index) const;
    // Whether the grid may write the column's field at all (any row).
    bool ColumnEditable(const GridColumn& column) const;
    // The field that editing a cell writes: the key field of a lookup column, else the column's field.
    Field* EditField(const GridColumn& column) const;
    // Writes an edited value: the cell's row becomes current, the table goes into edit state (an
    // empty view inserts) and the field is written; the row stays pending until it is settled.
    // For lookup and pick-list columns the value is the key; for check boxes a bool.
    // Throws what the table throws (conversion errors, closed table...).
    void WriteCell(const QModelIndex& index, const QVariant& value);
    // The same for the table's current row, wherever the view is (the table's controls may be
    // suspended): the row goes into edit state and the column's field is written.
    void WriteCurrentRow(const GridColumn& column, const QVariant& value);
    // The value to write for a cell's text as the grid shows it (pasted text): a lookup or
    // pick-list column's key of the list row showing that text (invalid when none does), a check
    // box's bool ("True"/"1"), otherwise the text itself.
    QVariant ValueOfShownText(const GridColumn& column, const QString& text) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Edits through WriteCell; an error is shown through the message seam and false returned.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    DBGrid* Grid() const { return grid_; }
    void SetGrid(DBGrid* grid) { grid_ = grid; }

signals:
    // After the table's cursor moved or its rows were read again: the row to make current (-1: none).
    void currentRowChanged(int row);
    // After the rows were read again (rows added, removed, reordered, refiltered, detached...).
    void rowsReread();
    // The columns were rebuilt; the view applies their widths and visibility.
    void columnsRebuilt();
    void sortMarkersChanged();
    // The data source's table was set, unset, opened or closed.
    void activeChanged();

private:
    class Link : public DataLink {
    public:
        explicit Link(GridModel& model) : model_(model) {}
        void OnDataEvent(DataEvent ev, const Field* field) override { model_.OnDataEvent(ev, field); }

    private:
        GridModel& model_;
    };

    void OnDataEvent(DataEvent ev, const Field* field);
    void BuildOwnColumns(const MemTable& table);
    void InstallColumns(std::vector<std::unique_ptr<GridColumn>> columns);
    void SyncRows();
    void ClearMarkersOfUnsortedTable();
    QVariant CellData(const GridColumn& column, Field& field, int role) const;

    Link link_{*this};
    DBGrid* grid_ = nullptr;
    std::vector<std::unique_ptr<GridColumn>> columns_;
    bool designed_ = false;
    std::vector<GridColumn*> sortMarked_;
    int rows_ = 0;
    int currentRow_ = -1;
    int syncing_ = 0;
    bool editable_ = true;
};
