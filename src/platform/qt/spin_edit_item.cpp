#include "spin_edit_item.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/value.h"
#include "qt_messages.h"

namespace {

// Leaves out as it was when the text is not a 32-bit integer. The callers rely on this: an emptied
// or half-typed box keeps the last number.
bool ParseNumber(const QString& text, double& out)
{
    int32_t n = 0;
    if (!TryStrToInt(text.toStdString(), n)) return false;
    out = n;
    return true;
}

// An arrow button of a spin box: half the edit box's height, flush against it.
QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow, const QString& name, int height)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(16, height);
    return b;
}

}  // namespace

SpinEditItem::SpinEditItem(QWidget* parent) : SpinEditItem(QString(), parent) {}

SpinEditItem::SpinEditItem(const QString& name, QWidget* parent)
    : QWidget(parent), editor_(new QLineEdit(this))
{
    setObjectName(name);
    editor_->setObjectName(name.isEmpty() ? QString() : name + QStringLiteral("_Edit"));
    // A spin box of its natural size: the edit box and its two arrows side by side, no gap, never
    // stretched by the toolbar holding it.
    editor_->setFixedWidth(56);
    const int height = editor_->sizeHint().height();
    editor_->setFixedHeight(height);
    up_ = MakeArrow(this, Qt::UpArrow, name.isEmpty() ? QString() : name + QStringLiteral("_Up"), height / 2);
    down_ = MakeArrow(this, Qt::DownArrow, name.isEmpty() ? QString() : name + QStringLiteral("_Down"),
                      height - height / 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setSizeConstraint(QLayout::SetFixedSize);
    row->addWidget(editor_);
    row->addLayout(arrows);
    setFocusProxy(editor_);

    editor_->setText(Format(value_));
    editor_->installEventFilter(this);
    // textEdited comes for the user's changes only (typing, deleting, pasting, undo), not for setText.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) { RunGuarded([&] { UserEdited(text); }); });
    connect(up_, &QToolButton::clicked, this, [this] { RunGuarded([this] { Step(+1, false); }); });
    connect(down_, &QToolButton::clicked, this, [this] { RunGuarded([this] { Step(-1, false); }); });
}

double SpinEditItem::Bounded(double v) const
{
    if (min_ == 0 && max_ == 0) return v;
    // std::clamp requires min_ not to exceed max_, so SetRange must be given an ordered pair.
    return std::clamp(v, min_, max_);
}

QString SpinEditItem::Format(double v) const
{
    // A handler may hand back any double; keep the conversion to an integer defined.
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    // With a range of 1 to 100, 250 becomes "100" and infinity also ends at 100. The fraction is
    // cut toward zero, so 2.9 shows as "2" and -2.9 as "-2".
    v = Bounded(v);
    if (!std::isfinite(v)) v = std::isnan(v) ? 0 : std::copysign(kLimit, v);
    return QString::number(static_cast<long long>(std::trunc(std::clamp(v, -kLimit, kLimit))));
}

void SpinEditItem::ShowText(const QString& text)
{
    // Setting the same text again would only move the cursor to the end while the user types.
    if (editor_->text() != text) editor_->setText(text);
}

void SpinEditItem::SetText(const QString& text)
{
    ++programSets_;
    // The user's typing stays in the box: a rule mirroring the current row would otherwise replace
    // the digits typed so far, and the next keystroke would add to the rule's number.
    if (editor_->hasFocus() && !inStep_) {
        waiting_ = text;
        return;
    }
    ShowProgramText(text);
}

void SpinEditItem::ShowProgramText(QString text)
{
    waiting_.reset();
    ShowText(text);
    ParseNumber(text, value_);
}

void SpinEditItem::SetValue(double value)
{
    ++programSets_;
    waiting_.reset();
    value_ = value;
    ShowText(Format(value));
}

void SpinEditItem::SetRange(double min, double max)
{
    min_ = min;
    max_ = max;
}

void SpinEditItem::RaiseChange(const QString& text)
{
    if (OnChange) OnChange(this, text);
}

void SpinEditItem::UserEdited(const QString& text)
{
    // Stored without the range, so that a number can be typed digit by digit; the range is applied
    // when the value is shown.
    ParseNumber(text, value_);
    RaiseChange(text);
}

void SpinEditItem::Step(int step, bool fromKey)
{
    double shown = value_;
    ParseNumber(editor_->text(), shown);
    double next = shown + step;
    const unsigned setsBefore = programSets_;
    {
        QScopedValueRollback<bool> stepping(inStep_, true);
        if (OnStep) OnStep(this, step, shown, next);
    }
    if (fromKey) {
        value_ = Bounded(next);
        const QString text = Format(value_);
        ShowText(text);
        RaiseChange(text);
    } else if (programSets_ == setsBefore) {
        value_ = Bounded(next);
    }
}

void SpinEditItem::PutValueBack()
{
    const QString text = Format(value_);
    // With nothing to correct, Enter and Tab raise no OnChange.
    if (editor_->text() == text) return;
    editor_->setText(text);
    RaiseChange(text);
}

bool SpinEditItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor_ && event->type() == QEvent::FocusOut && waiting_) ShowProgramText(*waiting_);
    if (watched != editor_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
        RunGuarded([this] { Step(+1, true); });
        return true;
    case Qt::Key_Down:
        RunGuarded([this] { Step(-1, true); });
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        RunGuarded([this] { PutValueBack(); });
        return false;  // the key goes on (focus moves on Tab)
    default:
        return false;
    }
}
