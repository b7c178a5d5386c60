#pragma once

#include "../Export.h"

#include <QWidget>

class QLineEdit;

namespace platform {

// An up-down control bound to an edit: its arrows (and the arrow keys in the edit) step the
// position by Increment within Min..Max without wrapping and write it into the edit as a plain
// whole number. Text typed into the edit that is a whole number within Min..Max becomes the
// position; any other text leaves the position as it was, and a step then starts from the
// position, not from the text. Binding an edit takes its text as the position when it is such a
// number. The design size is 15 x 19.
class PLATFORM_API TUpDown : public QWidget {
    Q_OBJECT
  public:
    explicit TUpDown(QWidget* parent = nullptr);

    void setAssociate(QLineEdit* edit);
    QLineEdit* associate() const { return edit_; }
    // Throws platform::Error when min > max. Clamps the position, but leaves the edit alone.
    void setRange(int min, int max);
    void setIncrement(int increment) { increment_ = increment; }
    int min() const { return min_; }
    int max() const { return max_; }
    int increment() const { return increment_; }

    int position() const { return position_; }
    // Clamped into Min..Max; the edit shows it at once.
    void setPosition(int position);
    void stepUp() { step(+1); }
    void stepDown() { step(-1); }

    QSize sizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void step(int direction);
    void followText(const QString& text);
    QLineEdit* edit_ = nullptr;
    int min_ = 0, max_ = 100, increment_ = 1, position_ = 0;
    int pressed_ = 0; // +1 upper arrow held, -1 lower, 0 none
};

} // namespace platform
