#include "platform/qt/grid_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <optional>

#include "platform/messages.h"
#include "platform/qt/db_controls.h"
#include "platform/qt/grid_view.h"
#include "platform/qt/text_codec_qt.h"

namespace {

// The list a lookup or pick-list column picks from: table, key field and shown field.
struct ColumnList {
    // Null means the column has no list, and createEditor then makes a line edit.
    MemTable* table = nullptr;
    std::string key;
    std::string shown;
};

// A lookup field's own list wins over the column's pick list. The pick list is also the fallback
// when GetField gives null or the lookup field has no list table.
ColumnList ListOf(const GridColumn& column)
{
    if (const Field* f = column.GetField(); f && f->Kind() == FieldKind::Lookup && f->LookupDataSet())
        return {f->LookupDataSet(), f->LookupKeyFields(), f->LookupResultField()};
    if (column.pickListTable) return {column.pickListTable, column.pickKeyField, column.pickListField};
    return {};
}

// Set only on line edits that have an input mask, so its presence tells setModelData to convert
// the text before storing it.
const char* const kMaskProperty = "tivanoInputMask";

}  // namespace

GridDelegate::GridDelegate(DBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class takes the background and font from the model's roles, which the grid leaves
    // empty; the grid's colours and the owner's hook are applied after it, so the paint keeps them.
    QStyledItemDelegate::initStyleOption(option, index);
    GridModel* model = grid_.Model();
    GridColumn* column = model->Column(index.column());
    MemTable* table = model->Table();
    const RowHandle row = model->RowAt(index.row());
    if (!column || !table || !row) return;
    QFont font = option->font;
    QColor background = column->color.isValid() ? column->color
                        : grid_.Options().background.isValid() ? grid_.Options().background
                                                               : option->palette.color(QPalette::Base);
    GridCellState state;
    state.selected = option->state.testFlag(QStyle::State_Selected);
    state.focused = option->state.testFlag(QStyle::State_HasFocus);
    state.currentRow = index.row() == model->CurrentRow();
    if (grid_.CellParams()) {
        try {
            MemTable::RowReader reader(*table, row);
            grid_.CellParams()(grid_, *column, font, background, state);
        } catch (const std::exception&) {
            // Drawing never raises: a hook that fails leaves the cell as it was.
        }
    }
    if (grid_.Options().hideSelectionWhenUnfocused && !grid_.hasFocus()) option->state &= ~QStyle::State_Selected;
    option->font = font;
    option->fontMetrics = QFontMetrics(font);
    option->backgroundBrush = QBrush(background);
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // In a table the text of a cell without a check box or an icon has the whole cell, whatever its
    // length: the style then need not lay the text out once to measure it before it draws it.
    constexpr auto kBeside = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    const bool textAlone = opt.showDecorationSelected && !(opt.features & kBeside);
    if (textAlone) opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (textAlone && PaintOneLine(*painter, opt, *style)) return;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

bool GridDelegate::PaintOneLine(QPainter& painter, const QStyleOptionViewItem& opt, const QStyle& style)
{
    // Fusion and Windows draw an item as the common style does: clipped to the cell, its panel
    // (background and selection), then its text, laid out once to see whether it fits, elided when
    // not and laid out again to be drawn, then the focus frame over it. A cell of one line, without
    // the focus frame or an editor, is drawn here the same way from the first layout. Wrapped text,
    // line breaks and other styles keep the style's road.
    const char* styleClass = style.metaObject()->className();
    if (qstrcmp(styleClass, "QFusionStyle") != 0 && qstrcmp(styleClass, "QWindowsStyle") != 0) return false;
    if (opt.features.testFlag(QStyleOptionViewItem::WrapText) || (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)))
        return false;
    // Without a check box or an icon beside it, the text of an item whose icon would be beside the
    // text has the whole cell.
    if (opt.decorationPosition != QStyleOptionViewItem::Left && opt.decorationPosition != QStyleOptionViewItem::Right)
        return false;
    for (const QChar c : opt.text)
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\n' || c == u'\r') return false;

    const QWidget* widget = opt.widget;
    painter.save();
    painter.setClipRect(opt.rect, Qt::IntersectClip);
    style.drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &painter, widget);
    if (!opt.text.isEmpty()) {
        const int margin = style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(opt.direction);
        textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
        const auto layOut = [&](std::optional<QTextLayout>& layout, const QString& text) {
            layout.emplace(text, opt.font);
            layout->setTextOption(textOption);
            // The shaped glyphs are kept for the drawing, which would shape the text again.
            layout->setCacheEnabled(true);
            layout->beginLayout();
            QTextLine line = layout->createLine();
            line.setLineWidth(textRect.width());
            line.setPosition(QPointF(0, 0));
            layout->endLayout();
            return line;
        };
        std::optional<QTextLayout> layout;
        const QTextLine line = layOut(layout, opt.text);
        // The line is placed by its height in the vertical alignment, as the style places it.
        const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                                 layout->boundingRect().size().toSize(), textRect);
        if (line.naturalTextWidth() > textRect.width())
            layOut(layout, QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width()));
        QPalette::ColorGroup group = opt.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !opt.state.testFlag(QStyle::State_Active)) group = QPalette::Inactive;
        painter.setPen(opt.palette.color(group, opt.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                          : QPalette::Text));
        layout->draw(&painter, QPointF(textRect.x(), placed.top()));
    }
    painter.restore();
    return true;
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    const int lines = std::max(1, grid_.Options().rowLines);
    // With rowLines 2 and a line spacing of 15 the minimum is 2 * 15 + 4 = 34 pixels; a taller
    // base hint wins. A rowLines of 0 or less counts as 1.
    return QSize(s.width(), std::max(s.height(), lines * option.fontMetrics.lineSpacing() + 4));
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    GridModel* model = grid_.Model();
    const GridColumn* column = model->Column(index.column());
    if (!column) return nullptr;
    QWidget* editor = nullptr;
    if (const ColumnList list = ListOf(*column); list.table) {
        auto* combo = new QComboBox(parent);
        FillListComboBox(*combo, *list.table, list.key, list.shown, column->dropDownFields, column->dropDownWidth);
        combo->setMaxVisibleItems(std::max(1, column->dropDownRows));
        // A pick from the list is written at once, as the lookup list does.
        connect(combo, &QComboBox::activated, this, [this, combo](int) {
            auto* self = const_cast<GridDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
        });
        editor = combo;
    } else {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        if (const Field* f = model->EditField(*column)) {
            const InputMask mask = EditMaskToInputMask(f->EditMask());
            if (!mask.mask.isEmpty()) {
                line->setInputMask(mask.mask);
                line->setProperty(kMaskProperty, QVariant::fromValue(mask.mask));
                line->setProperty("tivanoKeepLiterals", mask.keepLiterals);
                line->setProperty("tivanoBlank", QString(mask.blank));
            } else if (f->DataType() == FieldType::String && f->Size() > 0) {
                // The leading control bytes that the edit keeps take their room in the field.
                int kept = 0;
                if (MemTable* table = model->Table(); table && model->RowAt(index.row())) {
                    MemTable::RowReader reader(*table, model->RowAt(index.row()));
                    kept = LeadingControlBytes(f->AsString());
                }
                line->setMaxLength(std::max(1, f->Size() - kept));
            }
        }
        editor = line;
    }
    editor_ = editor;
    return editor;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setCurrentIndex(FindComboKey(*combo, value.toString()));
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(value.toString());
        line->selectAll();
    }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // With no entry selected nothing is written, so the cell keeps its value.
        if (combo->currentIndex() < 0) return;
        model->setData(index, combo->currentData(Qt::UserRole), Qt::EditRole);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        QString text = line->text();
        const QVariant maskText = line->property(kMaskProperty);
        if (maskText.isValid()) {
            InputMask mask;
            mask.mask = maskText.toString();
            mask.keepLiterals = line->property("tivanoKeepLiterals").toBool();
            const QString blank = line->property("tivanoBlank").toString();
            mask.blank = blank.isEmpty() ? QChar(QLatin1Char('_')) : blank[0];
            // displayText keeps the blanks that text() strips: with the Qt mask 99/99;_ and only
            // 12 typed, it gives 12/__ where text() gives 12/.
            text = StoredMaskText(line->displayText(), mask);
        }
        model->setData(index, text, Qt::EditRole);
    }
}

bool GridDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::ShortcutOverride) {
        // A line edit claims Ctrl+Del and the like for itself; the owner's shortcuts come first.
        if (grid_.ClaimsShortcut(*static_cast<QKeyEvent*>(event))) {
            // Ignoring the override lets the key go on as a shortcut, and returning true keeps the
            // editor from seeing the event and accepting it.
            event->ignore();
            return true;
        }
    }
    if (editor && event->type() == QEvent::KeyPress) {
        // Ctrl+Del in the editor is the grid's deletion, as in the grid itself.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so that Del on the keypad counts too, while Ctrl+Shift+Del
        // does not match. When deletion is not allowed, the key goes on to the base filter.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            grid_.Options().allowDelete) {
            grid_.DeleteRecordFromEditor(editor);
            return true;
        }
    }
    // The grid is told of the release, but the event is not consumed and still reaches the base
    // filter.
    if (editor && event->type() == QEvent::KeyRelease) grid_.SendKeyUp(static_cast<QKeyEvent*>(event));
    return QStyledItemDelegate::eventFilter(object, event);
}
