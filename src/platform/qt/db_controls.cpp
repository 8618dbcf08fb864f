#include "platform/qt/db_controls.h"

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableView>

#include "platform/messages.h"

// ---------------------------------------------------------------- list combo boxes

namespace {

// A combo box's list: filled again in place under one reset, so a refresh neither makes a new model
// nor has the combo box and its drop-down attach to one (that costs more than the rows themselves).
class ListItemModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    template <typename Fill>
    void Refill(Fill&& fill)
    {
        beginResetModel();
        {
            const QSignalBlocker quiet(this);  // the reset tells the views; row by row news would not
            setRowCount(0);
            fill(*this);
        }
        endResetModel();
    }
};

// Fits a drop-down's columns to their texts when it is shown: measuring every row at each refill
// of a list that is seldom opened costs more than the refill itself.
class FitColumnsWhenShown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* view = qobject_cast<QTableView*>(watched)) view->resizeColumnsToContents();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void FillListComboBox(QComboBox& combo, const MemTable& list, const std::string& keyField, const std::string& listField,
                      const std::vector<std::string>& dropDownFields, int dropDownWidth)
{
    const QSignalBlocker block(combo);
    const Field* key = list.FindField(keyField);
    const Field* shown = list.FindField(listField);
    // Column 0 is the shown field; the other drop-down fields follow in their order.
    std::vector<const Field*> columns{shown};
    for (const std::string& name : dropDownFields)
        if (const Field* f = list.FindField(name); f && f != shown) columns.push_back(f);

    auto fill = [&](QStandardItemModel& model) {
        model.setColumnCount(static_cast<int>(columns.size()));
        for (size_t c = 0; c < columns.size(); ++c) {
            const int section = static_cast<int>(c);
            if (columns[c]) model.setHeaderData(section, Qt::Horizontal, Utf8ToQString(columns[c]->DisplayLabel()));
            else delete model.takeHorizontalHeaderItem(section);  // as a new list: no title there
        }
        if (!key || !shown || !list.Active()) return;
        for (int i = 0, n = list.ViewCount(); i < n; ++i) {
            const RowHandle row = list.ViewRow(i);
            if (!row) continue;
            MemTable::RowReader reader(list, row);
            QList<QStandardItem*> items;
            for (const Field* f : columns) items << new QStandardItem(Cp1251ToDisplayText(f->AsString()));
            items[0]->setData(Cp1251ToQString(key->AsString()), Qt::UserRole);
            model.appendRow(items);
        }
    };
    auto* model = dynamic_cast<ListItemModel*>(combo.model());
    if (model && model->parent() == &combo) {
        model->Refill(fill);
    } else {
        model = new ListItemModel(&combo);
        fill(*model);
        // The old list goes once the combo box has let go of it.
        QAbstractItemModel* old = combo.model();
        const bool ownedOld = old && old->parent() == &combo;
        if (ownedOld) old->setParent(nullptr);
        combo.setModel(model);
        if (ownedOld) old->deleteLater();
    }
    // Setting the column makes the combo box build its drop-down at once: only when it differs.
    if (combo.modelColumn() != 0) combo.setModelColumn(0);

    if (columns.size() > 1) {
        auto* view = qobject_cast<QTableView*>(combo.view());
        if (!view) {
            view = new QTableView(&combo);
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
            view->verticalHeader()->hide();
            view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
            view->horizontalHeader()->setStretchLastSection(true);
            view->setShowGrid(false);
            view->installEventFilter(new FitColumnsWhenShown(view));
            combo.setView(view);
        }
        if (view->model() != model) view->setModel(model);
        if (view->isVisible()) view->resizeColumnsToContents();
        if (dropDownWidth > 0) view->setMinimumWidth(dropDownWidth);
    }
}

int FindComboKey(const QComboBox& combo, const QString& key)
{
    // A blank key counts as no selection, even if a list row has a blank key too.
    if (key.isEmpty()) return -1;
    return combo.findData(key, Qt::UserRole, Qt::MatchExactly);
}

Field* FieldLink::GetField() const
{
    MemTable* t = DataSet();
    return t && t->Active() ? t->FindField(fieldName_) : nullptr;
}

namespace {

// Runs a user's change, showing an escaping exception through the message seam.
template <typename F>
bool ShowErrors(F&& work)
{
    // Returns false once the error has been shown, which tells the caller to put the stored value
    // back into its widget.
    try {
        work();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- DBLookupComboBox

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QComboBox(parent), data_([this](DataEvent) { RefreshValue(); }), list_([this](DataEvent ev) {
          if (ev != DataEvent::Scrolled && ev != DataEvent::StateChanged) Refresh();
      })
{
    laidOutFont_ = font();
    connect(this, &QComboBox::activated, this, &DBLookupComboBox::OnActivated);
    RefreshList();
}

void DBLookupComboBox::changeEvent(QEvent* event)
{
    // A toolbar takes the widgets it is given out of their parent for a moment: the font goes to
    // the application's and comes back, and the combo box would build its drop-down at the first
    // change. A hidden combo box follows its font when it is next measured or shown.
    if (event->type() == QEvent::FontChange) {
        if (!isVisible()) {
            fontPending_ = true;
            return;
        }
        fontPending_ = false;
        laidOutFont_ = font();
    }
    QComboBox::changeEvent(event);
}

void DBLookupComboBox::FollowFont() const
{
    if (!fontPending_) return;
    fontPending_ = false;
    if (font() == laidOutFont_) return;
    laidOutFont_ = font();
    QEvent change(QEvent::FontChange);
    const_cast<DBLookupComboBox*>(this)->QComboBox::changeEvent(&change);
}

QSize DBLookupComboBox::sizeHint() const
{
    FollowFont();
    return QComboBox::sizeHint();
}

QSize DBLookupComboBox::minimumSizeHint() const
{
    FollowFont();
    return QComboBox::minimumSizeHint();
}

void DBLookupComboBox::showPopup()
{
    FollowFont();
    QComboBox::showPopup();
}

void DBLookupComboBox::showEvent(QShowEvent* event)
{
    FollowFont();
    QComboBox::showEvent(event);
}

void DBLookupComboBox::SetDataSource(DataSource* source)
{
    data_.SetDataSource(source);
    RefreshValue();
}

void DBLookupComboBox::SetDataField(std::string fieldName)
{
    data_.SetFieldName(std::move(fieldName));
    RefreshValue();
}

void DBLookupComboBox::SetListSource(DataSource* source)
{
    // Another source is told to the list link, which reads the list again; the same one changes nothing.
    list_.SetDataSource(source);
}

void DBLookupComboBox::SetKeyField(std::string fieldName)
{
    if (fieldName == keyField_) return;  // the list would be read again as it stands
    keyField_ = std::move(fieldName);
    Refresh();
}

void DBLookupComboBox::SetListField(std::string fieldName)
{
    if (fieldName == listField_) return;
    listField_ = std::move(fieldName);
    Refresh();
}

void DBLookupComboBox::SetDropDownColumns(std::vector<std::string> fieldNames, int width)
{
    dropDownFields_ = std::move(fieldNames);
    dropDownWidth_ = width;
    Refresh();
}

void DBLookupComboBox::Bind(DataSource* data, std::string dataField, DataSource* list, std::string keyField,
                            std::string listField)
{
    data_.SetFieldName(std::move(dataField));
    keyField_ = std::move(keyField);
    listField_ = std::move(listField);
    data_.SetDataSource(data);
    // A new list source tells its link, which reads the list; the same one is read here.
    if (list != list_.GetDataSource()) list_.SetDataSource(list);
    else Refresh();
}

void DBLookupComboBox::Refresh()
{
    RefreshList();
    RefreshValue();
}

void DBLookupComboBox::RefreshList()
{
    MemTable* list = list_.DataSet();
    static const MemTable kNoList("");
    // A missing or closed list is replaced by an empty table, so the same call clears the items
    // left from before.
    FillListComboBox(*this, list && list->Active() ? *list : kNoList, keyField_, listField_, dropDownFields_, dropDownWidth_);
}

void DBLookupComboBox::RefreshValue()
{
    const QSignalBlocker block(this);
    const Field* f = data_.GetField();
    // Nothing is shown while either source is detached, or its table closed, or no list row matches.
    if (!f || !list_.Active()) {
        setCurrentIndex(-1);
        return;
    }
    setCurrentIndex(f->IsNull() ? -1 : FindComboKey(*this, Cp1251ToQString(f->AsString())));
}

void DBLookupComboBox::OnActivated(int index)
{
    MemTable* t = data_.DataSet();
    Field* f = data_.GetField();
    // Nothing can be stored here, so the choice just made is undone on screen.
    if (!t || !f || index < 0) {
        RefreshValue();
        return;
    }
    const std::string key = QStringToCp1251(itemData(index, Qt::UserRole).toString());
    // Edit on an empty view inserts a new row; the key stays pending until the table settles.
    if (!ShowErrors([&] {
            t->Edit();
            f->SetAsString(key);
        }))
        RefreshValue();
}

// ---------------------------------------------------------------- DBCheckBox

DBCheckBox::DBCheckBox(QWidget* parent) : DBCheckBox(QString(), parent) {}

DBCheckBox::DBCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent), link_([this](DataEvent) { Refresh(); })
{
    // clicked, unlike toggled, is not emitted by setChecked, so Refresh does not come back as a
    // user's change.
    connect(this, &QCheckBox::clicked, this, &DBCheckBox::OnClicked);
}

void DBCheckBox::SetDataSource(DataSource* source)
{
    link_.SetDataSource(source);
    Refresh();
}

void DBCheckBox::SetDataField(std::string fieldName)
{
    link_.SetFieldName(std::move(fieldName));
    Refresh();
}

void DBCheckBox::Refresh()
{
    const QSignalBlocker block(this);
    const Field* f = link_.GetField();
    // Without a bound field the box is unchecked.
    setChecked(f && f->AsBoolean());
}

void DBCheckBox::OnClicked(bool checked)
{
    MemTable* t = link_.DataSet();
    Field* f = link_.GetField();
    if (!t || !f) {
        Refresh();
        return;
    }
    if (!ShowErrors([&] {
            t->Edit();
            f->SetAsBoolean(checked);
        }))
        Refresh();
}

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(QWidget* parent)
    : QLineEdit(parent), link_([this](DataEvent ev) {
          // The mask comes first, because Refresh sets a text that has to fit it. While
          // OnTextEdited writes, the events of its own write must not call setText, which would
          // move the cursor in the middle of typing.
          if (ev == DataEvent::ActiveChanged) ApplyMask();
          if (!writing_) Refresh();
      })
{
    connect(this, &QLineEdit::textEdited, this, &DBEdit::OnTextEdited);
}

void DBEdit::SetDataSource(DataSource* source)
{
    link_.SetDataSource(source);
    ApplyMask();
    Refresh();
}

void DBEdit::SetDataField(std::string fieldName)
{
    link_.SetFieldName(std::move(fieldName));
    ApplyMask();
    Refresh();
}

void DBEdit::SetMaxChars(int n)
{
    maxChars_ = n;
    ApplyMask();
}

// Finds the field directly instead of through GetField, so a table that is not open can still
// supply its mask and size.
void DBEdit::ApplyMask()
{
    const MemTable* t = link_.DataSet();
    const Field* f = t ? t->FindField(link_.FieldName()) : nullptr;
    const InputMask mask = EditMaskToInputMask(f ? f->EditMask() : std::string());
    // Setting an input mask reworks the text and the cursor, so an unchanged mask is left alone.
    if (mask.mask != mask_.mask) {
        const QSignalBlocker block(this);
        mask_ = mask;
        setInputMask(mask_.mask);
    }
    // Without a mask the typed length is bounded by the control, and by the field's size.
    if (mask_.mask.isEmpty()) {
        // The smaller limit wins: 50 characters here and a field size of 20 give 20, while 10 and
        // 20 give 10. A limit of 0 or less means none was set, and 32767 is QLineEdit's own
        // default.
        int n = maxChars_ > 0 ? maxChars_ : 32767;
        if (f && f->DataType() == FieldType::String && f->Size() > 0) n = std::min(n, f->Size());
        setMaxLength(n);
    }
}

void DBEdit::Refresh()
{
    const QSignalBlocker block(this);
    const Field* f = link_.GetField();
    setText(f ? Cp1251ToQString(f->AsString()) : QString());
}

void DBEdit::OnTextEdited()
{
    // Each change is written at once, as typed: an incomplete mask stores the characters typed so far.
    MemTable* t = link_.DataSet();
    Field* f = link_.GetField();
    if (!t || !f) {
        Refresh();
        return;
    }
    // displayText keeps the blanks of unfilled mask positions, which text() would drop, so
    // characters keep their places for StoredMaskText.
    const std::string value = QStringToCp1251(StoredMaskText(displayText(), mask_));
    writing_ = true;
    const bool ok = ShowErrors([&] {
        t->Edit();
        f->SetAsString(value);
    });
    // Reached after a failed write as well, because ShowErrors turns the exception into false.
    writing_ = false;
    if (!ok) Refresh();
}
