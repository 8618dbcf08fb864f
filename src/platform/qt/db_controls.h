#pragma once
// Data-aware editors bound to a field of a data source's current row: a lookup combo box (the key
// of a list table's row stored in the field, the list field shown), a check box for a Boolean field
// and a line edit for a text field with the field's edit mask. Each shows nothing while its source
// is detached or its table closed; a user's change edits the current row (an empty view inserts)
// and leaves it pending until the table settles it; a refresh from the table never writes back.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/qt/text_codec_qt.h"

// Fills a combo box with a list table's view rows, in the view's order, without moving the list
// table's cursor: the shown text is listField, the key (keyField as text) is kept in Qt::UserRole.
// With dropDownFields the drop-down is a table of those fields with their display labels as titles.
void FillListComboBox(QComboBox& combo, const MemTable& list, const std::string& keyField, const std::string& listField,
                      const std::vector<std::string>& dropDownFields = {}, int dropDownWidth = 0);
// The item holding the key, or -1.
int FindComboKey(const QComboBox& combo, const QString& key);

// A data link to one field of the current row.
class FieldLink : public DataLink {
public:
    explicit FieldLink(std::function<void(DataEvent)> changed) : changed_(std::move(changed)) {}
    void SetFieldName(std::string name) { fieldName_ = std::move(name); }
    const std::string& FieldName() const { return fieldName_; }
    // The bound field when the source's table is there and open; null otherwise.
    Field* GetField() const;
    void OnDataEvent(DataEvent ev, const Field*) override
    {
        if (changed_) changed_(ev);
    }

private:
    std::string fieldName_;
    std::function<void(DataEvent)> changed_;
};

class DBLookupComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);

    // The bound field.
    void SetDataSource(DataSource* source);
    void SetDataField(std::string fieldName);
    // The list: its key field (stored into the bound field) and the field shown.
    void SetListSource(DataSource* source);
    void SetKeyField(std::string fieldName);
    void SetListField(std::string fieldName);
    // A drop-down of several titled columns (list-table fields) and its width in pixels.
    void SetDropDownColumns(std::vector<std::string> fieldNames, int width);
    // All of the binding at once (the bound field, the list, its key and shown fields), the list
    // read once instead of at every step.
    void Bind(DataSource* data, std::string dataField, DataSource* list, std::string keyField, std::string listField);

    DataSource* GetDataSource() const { return data_.GetDataSource(); }
    DataSource* GetListSource() const { return list_.GetDataSource(); }

    // Reads the list and the bound field again.
    void Refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Follows a font change kept while the combo box was hidden, unless the font came back.
    void FollowFont() const;
    void OnActivated(int index);
    void RefreshList();
    void RefreshValue();

    FieldLink data_;
    FieldLink list_;
    std::string keyField_ = "Code";
    std::string listField_ = "Name";
    std::vector<std::string> dropDownFields_;
    int dropDownWidth_ = 0;
    bool refreshing_ = false;
    mutable QFont laidOutFont_;  // the font the combo box last followed
    mutable bool fontPending_ = false;
};

class DBCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit DBCheckBox(QWidget* parent = nullptr);
    explicit DBCheckBox(const QString& caption, QWidget* parent = nullptr);

    void SetDataSource(DataSource* source);
    void SetDataField(std::string fieldName);
    DataSource* GetDataSource() const { return link_.GetDataSource(); }
    void Refresh();

private:
    void OnClicked(bool checked);

    FieldLink link_;
};

class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DBEdit(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source);
    // Binds the field; the field's edit mask becomes the line edit's input mask.
    void SetDataField(std::string fieldName);
    DataSource* GetDataSource() const { return link_.GetDataSource(); }
    // At most this many characters typed (without a mask).
    void SetMaxChars(int n);
    const InputMask& Mask() const { return mask_; }
    void Refresh();

private:
    void OnTextEdited();
    void ApplyMask();

    FieldLink link_;
    InputMask mask_;
    int maxChars_ = 0;
    bool writing_ = false;
};
