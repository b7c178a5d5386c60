#include "UpDown.h"

#include "../Error.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace platform {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    resize(15, 19);
    setFocusPolicy(Qt::NoFocus); // the edit keeps the focus; its arrow keys step
}

QSize TUpDown::sizeHint() const {
    return {15, 19};
}

void TUpDown::setAssociate(QLineEdit* edit) {
    if (edit_ == edit)
        return;
    if (edit_) {
        edit_->removeEventFilter(this);
        disconnect(edit_, nullptr, this, nullptr);
    }
    edit_ = edit;
    if (!edit_)
        return;
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &TUpDown::followText);
    connect(edit_, &QObject::destroyed, this, [this] { edit_ = nullptr; });
    followText(edit_->text());
}

void TUpDown::setRange(int min, int max) {
    if (min > max)
        throw Error(QCoreApplication::translate("UpDown", "Up-down range %1..%2 is empty")
                        .arg(min)
                        .arg(max));
    min_ = min;
    max_ = max;
    // Only the number is kept in range here; the edit is written by the next setPosition.
    position_ = qBound(min_, position_, max_);
}

void TUpDown::setPosition(int position) {
    position_ = qBound(min_, position, max_);
    // Plain decimal, never the locale's digit grouping. Writing the same text again emits no
    // textChanged, so a step at a limit is no change of the edit.
    if (edit_)
        edit_->setText(QString::number(position_));
}

void TUpDown::step(int direction) {
    // 64 bits: a large increment near INT_MAX must clamp, not wrap.
    const qint64 target = qint64(position_) + qint64(direction) * increment_;
    setPosition(int(qBound<qint64>(qint64(min_), target, qint64(max_))));
}

void TUpDown::followText(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok && value >= min_ && value <= max_)
        position_ = value;
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = halves[i];
        const bool down = pressed_ == (i == 0 ? +1 : -1);
        option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
        option.rect = halves[i].adjusted(3, 2, -3, -2);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &option, &painter, this);
    }
}

void TUpDown::mousePressEvent(QMouseEvent* event) {
    // A disabled widget receives no mouse events, so a disabled up-down never steps.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int middle = height() / 2;
    pressed_ = event->position().y() < middle ? +1 : -1;
    update();
    step(pressed_);
}

void TUpDown::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = 0;
    update();
    QWidget::mouseReleaseEvent(event);
}

} // namespace platform
