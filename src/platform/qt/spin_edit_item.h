#pragma once
// A spin edit for toolbars: an edit box with up and down buttons (put it on a toolbar with
// QToolBar::addWidget). Events:
// - OnChange(sender, text) at every change of the text the user makes (each keystroke, deletion,
//   paste), never when the program sets the text;
// - OnStep(sender, step, old value, new value by reference) for every click of a spin button
//   (repeating while it is held) and for the Up and Down keys; old value is the number shown, new value
//   old value + step. After a key the item puts the new value into the box, and OnChange follows with
//   that text; after a button the text is left to the handler.
// - Enter or Tab puts the item's own value back into the box: the last number typed or stepped to (or
//   set by the program), brought into the range and written as a plain integer; when that changes the
//   text, OnChange comes once more.
// While the user edits (the edit box has the focus), a text the program sets changes neither the box
// nor the own value: the last one is shown when the focus leaves. What a step handler sets is shown
// at once, so the next step starts from it.
// The range (min = max = 0: none) bounds only what the item shows of itself. A handler's exception
// is shown by the default handler; the rest of that event is skipped.

#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class SpinEditItem : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(SpinEditItem* sender, const QString& text)>;
    using StepHandler = std::function<void(SpinEditItem* sender, int step, double oldValue, double& newValue)>;

    explicit SpinEditItem(QWidget* parent = nullptr);
    explicit SpinEditItem(const QString& name, QWidget* parent = nullptr);

    QString Text() const { return editor_->text(); }
    // Sets the text as the program does: no OnChange. The own value becomes the number shown, when the
    // text is one. While the user edits, the text waits until the focus leaves.
    void SetText(const QString& text);
    // The own value.
    double Value() const { return value_; }
    // Sets the own value and shows it (in the range, as an integer); no OnChange.
    void SetValue(double value);

    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    void SetRange(double min, double max);

    ChangeHandler OnChange;
    StepHandler OnStep;

    QLineEdit* Editor() const { return editor_; }
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UserEdited(const QString& text);
    void Step(int step, bool fromKey);
    void PutValueBack();
    double Bounded(double v) const;
    QString Format(double v) const;
    void ShowText(const QString& text);
    void ShowProgramText(QString text);  // by value: it may be the waiting text, which it drops
    void RaiseChange(const QString& text);

    QLineEdit* editor_;
    QToolButton* up_;
    QToolButton* down_;
    double value_ = 0;
    double min_ = 0;
    double max_ = 0;
    unsigned programSets_ = 0;  // counts SetText/SetValue calls, so a step sees whether its handler set the text
    bool inStep_ = false;       // a step handler runs
    std::optional<QString> waiting_;  // set by the program while the user edits
};
