#pragma once

#include "../Export.h"
#include "TextLines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <vector>

class QTextLayout;

namespace platform {

// A multi-line plain-text view for texts of any length (a history of a million lines): one
// buffer of the text and an index of its lines (TextLines), of which only the visible ones are
// laid out and drawn, all of one height, without word wrap. It has what the design's plain-text
// views let the user do: scroll by bars, wheel and keys; select with the mouse or Shift and the
// movement keys; select all, copy, cut and paste by key or context menu; type, delete and undo
// unless it is read-only. Tab moves the focus. A line far longer than the view is laid out only
// where it is seen, assuming the font's advance for the characters before (exact for the
// fixed-pitch fonts these views use).
class PLATFORM_API PlainTextView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit PlainTextView(QWidget* parent = nullptr);
    ~PlainTextView() override;

    // The whole text at once, shown from its top: nothing selected, not modified, nothing to
    // undo.
    void setPlainText(const QString& text) { setLines(TextLines(text)); }
    void setLines(TextLines lines);
    void clear() { setLines(TextLines()); }
    // The view's own buffer, shared rather than copied.
    QString toPlainText() const { return lines_.text(); }
    const TextLines& lines() const { return lines_; }
    qsizetype blockCount() const { return lines_.lineCount(); }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    // Set by every edit through the view, cleared by setLines.
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    bool isUndoAvailable() const { return !undo_.empty(); }

    // Positions count characters (UTF-16 units) from the start of the text; the selection lies
    // between the anchor and the cursor.
    qsizetype cursorPosition() const { return cursor_; }
    qsizetype anchor() const { return anchor_; }
    void setCursorPosition(qsizetype position, bool keepAnchor = false);
    void moveCursorToEnd() { setCursorPosition(lines_.size()); }
    bool hasSelection() const { return cursor_ != anchor_; }
    QString selectedText() const;
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    // At the cursor, in place of the selection; also into a read-only view.
    void insertPlainText(const QString& text);
    void undo();
    void redo();

    // The line at the top of the view and the number of lines it shows whole.
    qsizetype firstVisibleLine() const;
    qsizetype visibleLines() const;
    int lineHeight() const { return lineHeight_; }
    // The position nearest to a point of the viewport.
    qsizetype positionAt(const QPoint& point) const;

  Q_SIGNALS:
    void textChanged();
    void selectionChanged();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    struct Segment;
    struct Edit {
        qsizetype at;
        QString removed;
        QString inserted;
        bool typed; // a run of typed characters, which more typing joins
    };

    Segment segment(qsizetype line, qreal fromX, qreal toX) const;
    Segment around(qsizetype line, qreal x) const;
    qreal xOf(qsizetype position) const;
    QRect caretRect() const;
    void replace(qsizetype from, qsizetype to, const QString& text, bool typed);
    void revert(std::vector<Edit>& from, std::vector<Edit>& to);
    void moveTo(qsizetype position, bool keepAnchor);
    bool navigate(QKeyEvent* event);
    bool edit(QKeyEvent* event);
    void dragTo(const QPoint& point);
    void fontChanged();
    void updateScrollBars();
    void ensureCursorVisible();
    void restartBlink();

    TextLines lines_;
    bool readOnly_ = false;
    bool modified_ = false;
    qsizetype cursor_ = 0;
    qsizetype anchor_ = 0;
    qsizetype column_ = -1; // kept by Up and Down across shorter lines
    std::vector<Edit> undo_, redo_;
    int lineHeight_ = 1;
    qreal ascent_ = 0;
    qreal advance_ = 1;
    qreal widest_ = 0; // the widest line laid out so far
    bool caretOn_ = false;
    bool dragging_ = false;
    QPoint dragPoint_;
    QBasicTimer blink_, dragScroll_;
};

} // namespace platform
