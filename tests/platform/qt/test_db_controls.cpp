// Lookup combo boxes, DB check boxes and DB edits bound to a field of the current row.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QToolBar>
#include <QTest>
#include <memory>

#include "platform/data_source.h"
#include "platform/mem_table.h"
#include "platform/messages.h"
#include "platform/qt/db_controls.h"

namespace {

// Types text that QTest's ASCII key table cannot express, one key event per character.
void TypeText(QWidget* widget, const QString& text)
{
    // Each event carries key code 0 and the character as its text alone, so nothing depends on a
    // key table that lacks Cyrillic letters. sendEvent delivers at once, so the widget has dealt
    // with one character before the next is sent.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// A channel-like table with a sound mode, a flag and a card-sharing id, and a list of sound modes.
class DbControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Codes run from 0 to 3 in row order, so a row's key equals its index in an unfiltered
        // list. Extra is ten times the code (0, 10, 20, 30), which keeps the second column
        // distinguishable from the key.
        modes.AddField({.name = "Code", .type = FieldType::Integer});
        modes.AddField({.name = "Name", .type = FieldType::String, .size = 10});
        modes.AddField({.name = "Extra", .type = FieldType::Integer});
        modes.Open();
        const char* names[] = {"Stereo", "Mono", "Left", "\xCB\xE5\xE2"};  // the last is "Лев"
        // There is no Post in this loop: the next Append, or First after the last row, settles the
        // pending row.
        for (int c = 0; c < 4; ++c) {
            modes.Append();
            modes.FieldByName("Code").SetAsInteger(c);
            modes.FieldByName("Name").SetAsString(names[c]);
            modes.FieldByName("Extra").SetAsInteger(10 * c);
        }
        modes.First();
        // Hooked up after the fill, so modesScrolled starts at 0 and counts just the cursor moves
        // made by a test or by a control.
        modes.AfterScroll = [this](MemTable&) { ++modesScrolled; };

        table.AddField({.name = "Code", .type = FieldType::AutoInc});
        table.AddField({.name = "SoundMode", .type = FieldType::Integer});
        table.AddField({.name = "IsAc3", .type = FieldType::Boolean});
        table.AddField({.name = "csCaSysId", .type = FieldType::String, .size = 8, .editMask = "AA AA AA AA;0;_"});
        table.AddUniqueIndex("ServiceTableIndex2");
        table.AfterInsert = [this](MemTable&) { ++inserted; };
        table.Open();
        // The three rows hold sound modes 0, 1 and 255. The list has no code 255, which gives the
        // tests a key without a match. The middle row alone has IsAc3 set and an id, so moving by
        // one row changes what each control shows.
        for (int i = 0; i < 3; ++i) {
            table.Append();
            table.FieldByName("SoundMode").SetAsInteger(i == 2 ? 255 : i);
            table.FieldByName("IsAc3").SetAsBoolean(i == 1);
            table.FieldByName("csCaSysId").SetAsString(i == 1 ? "00000B00" : "");
            table.Post();
        }
        table.First();
        // The three appends above have fired AfterInsert, so the count is cleared for the tests.
        inserted = 0;
    }

    // The tables are declared before the sources that point at them, so they are constructed first
    // and destroyed last.
    MemTable modes{"SoundMode"};
    MemTable table{"ServiceTable"};
    DataSource source{"ServiceTable_DataSource", &table};
    DataSource modesSource{"SoundMode_DataSource", &modes};
    int modesScrolled = 0;
    int inserted = 0;
};

// Binds the combo box one property at a time, then takes away the data set, the list and the open
// table in turn. Each of these must leave index -1, not the text that was shown before.
TEST_F(DbControlsTest, LookupComboShowsTheListRowOfTheKeyAndNothingWithoutOne)
{
    DBLookupComboBox combo;
    combo.SetDataSource(&source);
    combo.SetDataField("SoundMode");
    combo.SetListSource(&modesSource);
    combo.SetKeyField("Code");
    combo.SetListField("Name");
    ASSERT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.itemText(3), QString::fromUtf8("Лев"));
    EXPECT_EQ(combo.currentText(), "Stereo");
    table.Next();
    EXPECT_EQ(combo.currentText(), "Mono");
    table.Next();  // 255: no list row
    EXPECT_EQ(combo.currentIndex(), -1);
    // Moving through rows refreshes the combo box, and a refresh must not be taken for a pick,
    // which would put the table into Edit.
    EXPECT_EQ(table.State(), TableState::Browse);

    source.SetDataSet(nullptr);
    EXPECT_EQ(combo.currentIndex(), -1);
    source.SetDataSet(&table);
    table.First();
    EXPECT_EQ(combo.currentText(), "Stereo");
    // The current row still holds key 0 here; without a list there is just no row to find it in.
    modesSource.SetDataSet(nullptr);
    EXPECT_EQ(combo.currentIndex(), -1);
    modesSource.SetDataSet(&modes);
    table.Close();
    EXPECT_EQ(combo.currentIndex(), -1);
    // The combo box looked keys up throughout the test, yet the list's own cursor never moved.
    EXPECT_EQ(modesScrolled, 0);
}

// Neither the key field nor the list field is named here, so the test also covers the combo box
// finding Code and Name by itself.
TEST_F(DbControlsTest, PickingWritesTheKeyPendingAndLeavesTheListCursorAlone)
{
    DBLookupComboBox combo;
    combo.SetDataSource(&source);
    combo.SetDataField("SoundMode");
    combo.SetListSource(&modesSource);
    // The list cursor is parked on the last row, code 3, so a pick that moved it to Mono would be
    // seen. Last scrolls too, hence the reset after it.
    modes.Last();
    modesScrolled = 0;
    QTest::keyClick(&combo, Qt::Key_Down);  // Stereo -> Mono, as a user picks
    EXPECT_EQ(table.State(), TableState::Edit);
    EXPECT_EQ(table.FieldByName("SoundMode").AsInteger(), 1);
    EXPECT_EQ(combo.currentText(), "Mono");
    EXPECT_EQ(modesScrolled, 0);
    EXPECT_EQ(modes.FieldByName("Code").AsInteger(), 3);
    // Next posts the pending edit before it moves. Coming back to the first row therefore reads
    // the stored 1, not the edit buffer.
    table.Next();  // settles
    table.First();
    EXPECT_EQ(table.FieldByName("SoundMode").AsInteger(), 1);

    // On an empty view the pick starts a new row.
    table.Close();
    // The reopened table has no rows, so the pick has no row to edit and must insert one; inserted
    // was 0 until then.
    table.Open();
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(table.State(), TableState::Insert);
    // Codes equal list positions in this fixture, so the index picked is also the key expected in
    // the new row.
    EXPECT_EQ(table.FieldByName("SoundMode").AsInteger(), combo.currentIndex());
}

// The combo box bound step by step serves as the reference for two others bound with one call, one
// with a plain list and one with a two-column drop-down.
TEST_F(DbControlsTest, ABindingInOneStepShowsWhatTheStepsShowAndReadsTheListOnce)
{
    DBLookupComboBox steps;
    steps.SetDataSource(&source);
    steps.SetDataField("SoundMode");
    steps.SetListSource(&modesSource);
    steps.SetKeyField("Code");
    steps.SetListField("Name");

    // A list of two columns, so its drop-down is made as well.
    for (const bool dropDown : {false, true}) {
        DBLookupComboBox once;
        if (dropDown) once.SetDropDownColumns({"Name", "Extra"}, 300);
        int reads = 0;
        // A reset of the model stands for one reading of the list. The connection is made after
        // SetDropDownColumns, so resets caused by that call are not counted.
        QObject::connect(once.model(), &QAbstractItemModel::modelReset, [&] { ++reads; });
        once.Bind(&source, "SoundMode", &modesSource, "Code", "Name");
        EXPECT_EQ(reads, 1) << dropDown;
        ASSERT_EQ(once.count(), steps.count()) << dropDown;
        for (int i = 0; i < once.count(); ++i) {
            EXPECT_EQ(once.itemText(i), steps.itemText(i)) << dropDown;
            // Equal texts alone would not reveal a wrong value behind an item, so the UserRole
            // data is compared as well.
            EXPECT_EQ(once.itemData(i, Qt::UserRole), steps.itemData(i, Qt::UserRole)) << dropDown;
        }
        EXPECT_EQ(once.model()->columnCount(), dropDown ? 2 : 1);
        // The table view is expected just with several columns; a single-column list keeps another
        // kind of view, for which the cast gives null.
        EXPECT_EQ(qobject_cast<QTableView*>(once.view()) != nullptr, dropDown);
        EXPECT_EQ(once.currentText(), "Stereo") << dropDown;

        // Bound, it follows its row as one bound step by step does.
        table.Next();
        EXPECT_EQ(once.currentText(), "Mono") << dropDown;
        EXPECT_EQ(steps.currentText(), "Mono");
        // Back to the first row, so that the second pass also starts at "Stereo".
        table.First();
    }

    // Bound again to the list it has, it reads the list again.
    int reads = 0;
    QObject::connect(steps.model(), &QAbstractItemModel::modelReset, [&] { ++reads; });
    steps.Bind(&source, "SoundMode", &modesSource, "Code", "Name");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(steps.currentText(), "Stereo");
}

TEST_F(DbControlsTest, LookupDropDownShowsSeveralTitledColumns)
{
    // The label is set before the list is attached and becomes the column's title. Without one the
    // title is the field name, as the list-following test expects with "Extra".
    modes.FieldByName("Extra").SetDisplayLabel("Extra value");
    DBLookupComboBox combo;
    combo.SetListSource(&modesSource);
    combo.SetDropDownColumns({"Name", "Extra"}, 400);
    // The data side is bound after the list here, the reverse of the first test, and the current
    // row's text must still appear.
    combo.SetDataSource(&source);
    combo.SetDataField("SoundMode");
    QAbstractItemModel* m = combo.model();
    ASSERT_EQ(m->columnCount(), 2);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Extra value");
    // Row 2 has code 2, so its Extra is 10 * 2 = 20.
    EXPECT_EQ(m->index(2, 1).data().toString(), "20");
    EXPECT_EQ(combo.currentText(), "Stereo");
    EXPECT_GE(combo.view()->minimumWidth(), 400);

    // Opened, the drop-down's columns fit their titles and texts, also those of rows added since.
    modes.Append();
    modes.FieldByName("Code").SetAsInteger(9);
    modes.FieldByName("Name").SetAsString("WWWWWWWWWW");  // the widest the field holds
    modes.Post();
    // The box is narrower than the texts' drop-down needs to be, so column widths taken from the
    // box would not do.
    combo.resize(150, combo.sizeHint().height());
    combo.show();
    combo.showPopup();
    auto* view = qobject_cast<QTableView*>(combo.view());
    // The view is dereferenced below, so a wrong view type has to end the test here.
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    const QFontMetrics fm(view->font());
    EXPECT_GE(view->columnWidth(0), fm.horizontalAdvance("WWWWWWWWWW"));
    EXPECT_GE(view->columnWidth(1), fm.horizontalAdvance("Extra value"));
    combo.hidePopup();
}

// A combo box may remember its measured size and its drop-down's font. The test changes the font
// before and after the first show, since Qt may deliver such a change along different paths.
TEST_F(DbControlsTest, AComboBoxFollowsANewFontHiddenOrShownAndKeepsItsOwnOnAToolbar)
{
    for (const bool shown : {false, true}) {
        // A new combo box for each pass, so nothing measured in the hidden case carries over to
        // the shown one.
        DBLookupComboBox combo;
        combo.SetListSource(&modesSource);
        combo.SetDataSource(&source);
        combo.SetDataField("SoundMode");
        if (shown) combo.show();
        // Asking for the size before the change matters: a remembered size that is not dropped
        // would come back unchanged below.
        const QSize before = combo.sizeHint();
        QFont big = combo.font();
        big.setPointSizeF(big.pointSizeF() * 2);
        combo.setFont(big);
        const QSize after = combo.sizeHint();
        EXPECT_GT(after.width(), before.width()) << shown;
        EXPECT_GT(after.height(), before.height()) << shown;
        combo.show();
        combo.showPopup();
        EXPECT_EQ(combo.view()->font(), big) << shown;
        combo.hidePopup();
    }

    // On a toolbar the combo box has the toolbar's font and measures as one made with it.
    QToolBar bar;
    QFont small = bar.font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    bar.setFont(small);
    // The toolbar is the parent, so it passes its font on and deletes the combo box.
    auto* onBar = new DBLookupComboBox(&bar);
    onBar->SetListSource(&modesSource);
    bar.addWidget(onBar);
    bar.show();
    DBLookupComboBox alone;
    alone.SetListSource(&modesSource);
    // This one gets the same font set directly. Equal size hints then show that it does not matter
    // how the font arrived.
    alone.setFont(small);
    EXPECT_EQ(onBar->font(), small);
    EXPECT_EQ(onBar->sizeHint(), alone.sizeHint());
}

// Changes the list table while the combo box is bound and checks two readings of it after most
// steps: the item texts and the drop-down's second column. The data table's row keeps its key
// throughout, so the current index must be found again whenever list rows come, go or shift.
TEST_F(DbControlsTest, ListFollowsRowsAppendedDeletedFilteredAndTheListClosing)
{
    DBLookupComboBox combo;
    combo.SetListSource(&modesSource);
    combo.SetDropDownColumns({"Name", "Extra"}, 0);
    combo.SetDataSource(&source);
    combo.SetDataField("SoundMode");
    auto texts = [&] {
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i) shown << combo.itemText(i);
        return shown;
    };
    // What the drop-down shows, row by row, in its second column.
    auto dropDownExtras = [&] {
        QStringList shown;
        QAbstractItemModel* m = combo.view()->model();
        for (int i = 0; i < m->rowCount(); ++i) shown << m->index(i, 1).data().toString();
        return shown;
    };
    ASSERT_EQ(texts(), QStringList({"Stereo", "Mono", "Left", QString::fromUtf8("Лев")}));

    modes.Append();
    modes.FieldByName("Code").SetAsInteger(9);
    modes.FieldByName("Name").SetAsString("Surround");
    modes.FieldByName("Extra").SetAsInteger(90);
    modes.Post();
    EXPECT_EQ(texts(), QStringList({"Stereo", "Mono", "Left", QString::fromUtf8("Лев"), "Surround"}));
    EXPECT_EQ(dropDownExtras(), QStringList({"0", "10", "20", "30", "90"}));
    // The append moved the list cursor to the new row, but the combo box follows the data row's
    // key, still 0.
    EXPECT_EQ(combo.currentText(), "Stereo");

    modes.First();
    modes.Delete();  // Stereo: the current row's key has no list row now
    EXPECT_EQ(texts(), QStringList({"Mono", "Left", QString::fromUtf8("Лев"), "Surround"}));
    EXPECT_EQ(combo.currentIndex(), -1);
    // The second data row has key 1, which now stands at index 0; the match goes by key and not by
    // the former position.
    table.Next();
    EXPECT_EQ(combo.currentText(), "Mono");

    // The filter keeps Extra 20, 30 and 90 and hides Mono with 10. Mono is the current row's
    // value, so the index drops to -1 until the filter is off again.
    modes.SetFilter("Extra>15");
    modes.SetFiltered(true);
    EXPECT_EQ(texts(), QStringList({"Left", QString::fromUtf8("Лев"), "Surround"}));
    EXPECT_EQ(dropDownExtras(), QStringList({"20", "30", "90"}));
    EXPECT_EQ(combo.currentIndex(), -1);
    modes.SetFiltered(false);
    EXPECT_EQ(combo.currentText(), "Mono");
    EXPECT_EQ(combo.model()->headerData(1, Qt::Horizontal).toString(), "Extra");

    modes.Close();
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(combo.view()->model()->rowCount(), 0);
    EXPECT_EQ(combo.currentIndex(), -1);
    modes.Open();
    EXPECT_EQ(combo.count(), 0);  // reopened empty
}

TEST_F(DbControlsTest, ListTextsDropTheirControlBytesAndPickingStillWritesTheKey)
{
    modes.First();
    modes.Edit();
    // The escape ends after 05 because S is no hexadecimal digit. The field holds seven
    // characters, the first of them a control byte.
    modes.FieldByName("Name").SetAsString("\x05Stereo");
    modes.Post();
    DBLookupComboBox combo;
    combo.SetListSource(&modesSource);
    combo.SetDropDownColumns({"Name", "Extra"}, 0);
    combo.SetDataSource(&source);
    combo.SetDataField("SoundMode");
    // On Mono the combo box stands at index 1, so Key_Up has one row to climb, to the altered one.
    table.Next();  // Mono
    EXPECT_EQ(combo.itemText(0), "Stereo");
    EXPECT_EQ(combo.model()->index(0, 0).data().toString(), "Stereo");
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(table.FieldByName("SoundMode").AsInteger(), 0);
    EXPECT_EQ(combo.currentText(), "Stereo");
    // The control byte is dropped for display alone; the list table keeps its text as stored.
    EXPECT_EQ(modes.FieldByName("Name").AsString(), "\x05Stereo");
}

TEST_F(DbControlsTest, CheckBoxWritesOnAClickAndOnlyFollowsTheTableOtherwise)
{
    DBCheckBox box("Ac3");
    // mouseClick aims at the widget's centre. At its size hint the centre lies on the box or its
    // text, whereas a much larger default size would put it beside them.
    box.resize(box.sizeHint());
    box.SetDataSource(&source);
    box.SetDataField("IsAc3");
    EXPECT_FALSE(box.isChecked());
    table.Next();
    EXPECT_TRUE(box.isChecked());
    table.Prior();
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(table.State(), TableState::Browse);  // a refresh writes nothing back

    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(table.State(), TableState::Edit);
    EXPECT_TRUE(table.FieldByName("IsAc3").AsBoolean());
    // Cancel brings the stored False back, and the box must follow although the last change to it
    // was the user's click.
    table.Cancel();
    EXPECT_FALSE(box.isChecked());

    source.SetDataSet(nullptr);
    EXPECT_FALSE(box.isChecked());
}

TEST_F(DbControlsTest, EditMaskStoresTheEightCharactersWithoutBlanks)
{
    DBEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField("csCaSysId");
    // The field's mask is translated to Qt's syntax: A, a required letter or digit, becomes N,
    // since Qt's own A takes letters alone. The middle part, 0, keeps the spaces out of the stored
    // text and does not appear in Qt's mask.
    EXPECT_EQ(edit.inputMask(), "NN NN NN NN;_");
    table.Next();
    EXPECT_EQ(edit.displayText(), "00 00 0B 00");
    EXPECT_EQ(table.State(), TableState::Browse);

    edit.clear();
    // Ten characters are typed into eight places, so the final 99 finds no room and "12ab34CD" is
    // stored, in the case it was typed.
    QTest::keyClicks(&edit, "12ab34CD99");  // the mask takes eight characters
    EXPECT_EQ(table.State(), TableState::Edit);
    EXPECT_EQ(table.FieldByName("csCaSysId").AsString(), "12ab34CD");
    EXPECT_EQ(edit.displayText(), "12 ab 34 CD");
    // Posted, so that the Cancel further down has this value to return to.
    table.Post();

    // An incomplete mask stores what was typed.
    edit.clear();
    QTest::keyClicks(&edit, "0A1");
    EXPECT_EQ(table.FieldByName("csCaSysId").AsString(), "0A1");
    table.Cancel();
    EXPECT_EQ(edit.displayText(), "12 ab 34 CD");

    source.SetDataSet(nullptr);
    // An empty masked edit still displays blanks and spaces, so emptiness is checked on the text
    // that would be stored.
    EXPECT_EQ(StoredMaskText(edit.displayText(), edit.Mask()), "");
}

TEST_F(DbControlsTest, EditWithoutMaskTakesAtMostTheCharactersAllowed)
{
    // A table of its own with an unmasked field of size 20, wider than the limit of 11, so the cut
    // must come from SetMaxChars and not from the field.
    MemTable plain("Plain");
    plain.AddField({.name = "Text", .type = FieldType::String, .size = 20});
    plain.Open();
    DataSource plainSource("Plain_DataSource", &plain);
    DBEdit edit;
    edit.SetDataSource(&plainSource);
    edit.SetDataField("Text");
    edit.SetMaxChars(11);
    // Sixteen characters are typed and the first eleven stay: five, a space and five. The limit
    // counts characters, which take one byte each in the Windows-1251 text stored and two for each
    // Cyrillic letter in UTF-8.
    TypeText(&edit, QString::fromUtf8("Канал номер один"));
    EXPECT_EQ(plain.State(), TableState::Insert);  // the empty view started a new row
    EXPECT_EQ(plain.FieldByName("Text").AsString(), "\xCA\xE0\xED\xE0\xEB \xED\xEE\xEC\xE5\xF0");  // "Канал номер"
    EXPECT_EQ(edit.text().size(), 11);
}

TEST_F(DbControlsTest, AnErrorWhileWritingIsShownAndTheControlShowsTheFieldAgain)
{
    // Declared before the scope that refers to it, so the recorder outlives its use as message
    // handler.
    RecordingMessages messages;
    ScopedMessageHandler scope(messages);
    DBEdit edit;
    edit.SetDataSource(&source);
    edit.SetDataField("SoundMode");  // an Integer field
    table.Next();
    EXPECT_EQ(edit.text(), "1");
    // The cursor goes behind the "1" without selecting it, so the key makes "1x" and does not
    // replace the digit.
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_X);
    EXPECT_EQ(messages.Texts(RecordingMessages::Kind::Error), (std::vector<std::string>{"'1x' is not a valid integer value."}));
    // The rejected text is gone from the control too; leaving "1x" there would show something the
    // row does not hold.
    EXPECT_EQ(edit.text(), "1");
    EXPECT_EQ(table.FieldByName("SoundMode").AsInteger(), 1);
}

}  // namespace
