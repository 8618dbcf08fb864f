#pragma once
// Draws a grid's cells (with the owner's cell-parameter hook) and makes its cell editors: a line
// edit with the field's edit mask, or a drop-down list for lookup and pick-list columns.

#include <QPointer>
#include <QStyledItemDelegate>

class DBGrid;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit GridDelegate(DBGrid& grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The cell editor now open, if any.
    QWidget* CurrentEditor() const { return editor_; }

protected:
    // The cell's font and background: the column's or grid's colour, then the owner's hook.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Draws a cell of one text line as the style would, laying the text out once where the style
    // lays it out two or three times; false (nothing drawn) for a cell the style has to draw.
    static bool PaintOneLine(QPainter& painter, const QStyleOptionViewItem& opt, const QStyle& style);

    DBGrid& grid_;
    mutable QPointer<QWidget> editor_;
};
