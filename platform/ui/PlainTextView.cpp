/*
 * Shows and edits plain text, laying out lines when they are painted or measured instead of
 * keeping a layout for the whole text. The cursor and the anchor are offsets into the full text,
 * and the selection is what lies between them. Edits by key, clipboard, mouse or input method pass
 * through replace(), which records them for undo; revert() moves the records between the undo and
 * redo stacks. After a change of text the scroll ranges are updated first, then the cursor is set,
 * then textChanged is emitted. Painting and hit testing share segment(), so that a click finds the
 * character drawn there.
 */
#include "PlainTextView.h"

#include "../ini/IniFile.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {

// The room between the frame and the text, as a plain-text editor leaves it.
constexpr int kLeft = 4;
constexpr int kTop = 4;
// A longer line is laid out only around what is seen: laying out a line of a million
// characters would hold up every paint.
constexpr qsizetype kWhole = 4096;
// Characters laid out beyond either side of the wanted stretch. Its ends are estimated from an
// average advance, so narrower or wider characters shift them, and the spare makes up for that.
constexpr qsizetype kSpare = 256;

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Scroll bars and pixel coordinates are int while text offsets are qsizetype; a larger value stops
// at INT_MAX instead of wrapping to a negative one.
int toInt(qsizetype value) {
    return int(std::min<qsizetype>(value, INT_MAX));
}

// The keys that move the cursor, each with its selecting twin.
struct Movement {
    QKeySequence::StandardKey move, select;
};
// The order must match MovementIndex: navigate() uses a row's index in this table as the case of
// its switch.
const Movement kMovements[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
};
// One name per row of kMovements, in the same order; a new movement goes into both at the same
// place.
enum MovementIndex {
    NextChar,
    PreviousChar,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfText,
    EndOfText,
    NextWord,
    PreviousWord
};

const QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,   QKeySequence::Paste,
    QKeySequence::Undo,      QKeySequence::Redo, QKeySequence::Delete};

// Control characters such as a tab or a carriage return are not printable and so do not count as
// typing, nor does a key held with Ctrl or Meta. Shift and Alt are let through, as they may be
// part of entering a character.
bool typesText(const QKeyEvent* event) {
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

} // namespace

// One line's laid-out part: all of it, or for a long line the stretch around what is seen.
struct PlainTextView::Segment {
    qsizetype begin; // in the line
    qsizetype end;
    // Exact when `begin` is 0; further along a long line it is `begin` times the average advance.
    qreal x; // where `begin` stands, from the start of the line
    std::unique_ptr<QTextLayout> layout;
    QTextLine line() const { return layout->lineAt(0); }
};

PlainTextView::PlainTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Sets the line height and the average advance, which later code divides by, so it has to run
    // before anything is measured or painted.
    fontChanged();
}

PlainTextView::~PlainTextView() = default;

// Starts afresh with a new text. The undo and redo records go, because their offsets belong to the
// old text, and so does the widest measured line. The scroll ranges are set before the bars return
// to 0.
void PlainTextView::setLines(TextLines lines) {
    lines_ = std::move(lines);
    cursor_ = anchor_ = 0;
    column_ = -1;
    undo_.clear();
    redo_.clear();
    modified_ = false;
    widest_ = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    Q_EMIT textChanged();
}

void PlainTextView::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// The way nearly every cursor move goes: it clamps the position to the text, scrolls to it and
// shows the caret at once. With keepAnchor the selection stretches from the old anchor, otherwise
// it collapses. selectionChanged is emitted when there was a selection before or is one now, so
// clearing one is reported as well.
void PlainTextView::setCursorPosition(qsizetype position, bool keepAnchor) {
    position = std::clamp<qsizetype>(position, 0, lines_.size());
    const bool hadSelection = hasSelection();
    cursor_ = position;
    if (!keepAnchor)
        anchor_ = position;
    // Forgets the column kept for vertical moves; navigate() puts it back after such a move.
    column_ = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    if (hadSelection || hasSelection())
        Q_EMIT selectionChanged();
}

QString PlainTextView::selectedText() const {
    // The cursor may stand before the anchor, after a selection made backwards. With the cursor at
    // 3 and the anchor at 8, five characters from offset 3 are returned.
    const qsizetype from = std::min(cursor_, anchor_);
    return lines_.text().mid(from, std::max(cursor_, anchor_) - from);
}

// Sets both ends directly, since setCursorPosition would scroll the view to the end of the text.
void PlainTextView::selectAll() {
    anchor_ = 0;
    cursor_ = lines_.size();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void PlainTextView::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void PlainTextView::cut() {
    if (readOnly_ || !hasSelection())
        return;
    // The copy comes first, as the insertion of an empty string then removes the selection.
    copy();
    insertPlainText(QString());
}

void PlainTextView::paste() {
    if (!readOnly_)
        insertPlainText(QGuiApplication::clipboard()->text());
}

// Takes the place of the selection, or goes in at the cursor without one. It works on a read-only
// view too; the read-only test lies with the handlers of the user's input.
void PlainTextView::insertPlainText(const QString& text) {
    replace(std::min(cursor_, anchor_), std::max(cursor_, anchor_), text, false);
}

// Exchanges the characters from `from` up to but not including `to`, where `from` must not be
// greater than `to`. Lengths are counted on the result of lineFeedsOnly, not on `text`, because
// the records and the cursor must fit what is stored.
void PlainTextView::replace(qsizetype from, qsizetype to, const QString& text, bool typed) {
    const QString inserted = lineFeedsOnly(text);
    // Nothing to do, and leaving here keeps the redo records and the modified flag as they are.
    if (from == to && inserted.isEmpty())
        return;
    // Characters typed one after another are undone together.
    Edit* last = undo_.empty() ? nullptr : &undo_.back();
    // Joins only when nothing is replaced and the new text starts where the last one ended. After
    // "a" typed at 5, "b" at 6 fits, since 5 + 1 = 6, and the record becomes "ab" at 5. Pastes,
    // line breaks and typing over a selection start a record of their own.
    if (typed && last && last->typed && from == to && last->removed.isEmpty() &&
        last->at + last->inserted.size() == from)
        last->inserted += inserted;
    else
        undo_.push_back(Edit{from, lines_.text().mid(from, to - from), inserted, typed});
    // The redo records hold offsets into a text that this edit has just superseded.
    redo_.clear();
    lines_.replace(from, to, inserted);
    modified_ = true;
    // Comes before the cursor is set: scrolling to it is limited by the bars' ranges, which must
    // already count the new lines.
    updateScrollBars();
    setCursorPosition(from + inserted.size());
    Q_EMIT textChanged();
}

void PlainTextView::undo() {
    revert(undo_, redo_);
}

void PlainTextView::redo() {
    revert(redo_, undo_);
}

// The last edit of `from` reverted and kept in `to` as the edit that reverts it again.
void PlainTextView::revert(std::vector<Edit>& from, std::vector<Edit>& to) {
    if (from.empty() || readOnly_)
        return;
    Edit edit = std::move(from.back());
    from.pop_back();
    lines_.replace(edit.at, edit.at + edit.inserted.size(), edit.removed);
    std::swap(edit.removed, edit.inserted);
    // After the swap `inserted` is the text just put back, so this is the offset behind it. It is
    // worked out before the record is moved away.
    const qsizetype at = edit.at + edit.inserted.size();
    to.push_back(std::move(edit));
    modified_ = true;
    updateScrollBars();
    setCursorPosition(at);
    Q_EMIT textChanged();
}

// The vertical bar counts lines, not pixels, so its value is a line number.
qsizetype PlainTextView::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

// Whole rows only, and at least one, so that paging moves even in a very low view. A height of 100
// with rows of 16 gives (100 - 4) / 16 = 6.
qsizetype PlainTextView::visibleLines() const {
    return std::max(1, (viewport()->height() - kTop) / lineHeight_);
}

// Lays out the part of a line between two x positions; a line of up to kWhole characters is laid
// out entirely, whatever they are. With an advance of 8, 80000 to 80800 in a longer line means
// columns 10000 to 10100, so 9744 to 10356 with the spare, and the stretch is taken to start at x
// = 9744 * 8 = 77952.
PlainTextView::Segment PlainTextView::segment(qsizetype line, qreal fromX, qreal toX) const {
    const QStringView text = lines_.line(line);
    qsizetype begin = 0;
    qsizetype end = text.size();
    if (end > kWhole) {
        end = std::min(end, qsizetype(std::max(0.0, toX) / advance_) + kSpare);
        begin = std::clamp<qsizetype>(qsizetype(std::max(0.0, fromX) / advance_) - kSpare, 0, end);
        // A stretch must not start or end inside a surrogate pair, or the character there would be
        // laid out as two broken halves. Both ends move outwards.
        if (begin > 0 && begin < text.size() && text[begin].isLowSurrogate())
            --begin;
        if (end < text.size() && text[end].isLowSurrogate())
            ++end;
    }
    Segment s{begin, end, qreal(begin) * advance_,
              std::make_unique<QTextLayout>(text.sliced(begin, end - begin).toString(), font())};
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * advance_);
    s.layout->setTextOption(option);
    s.layout->beginLayout();
    s.layout->createLine();
    s.layout->endLayout();
    return s;
}

// Near the view, the stretch that is drawn, widened to `x`: a long line's characters are then
// found where they are drawn, also where their advances differ from the font's. Far from it, the
// stretch around `x` alone.
PlainTextView::Segment PlainTextView::around(qsizetype line, qreal x) const {
    const qreal scroll = horizontalScrollBar()->value();
    const qreal width = viewport()->width();
    // Near means within one view width on either side. Scrolled to 1000 in a view 800 wide, that
    // is x from 200 to 2600.
    if (x < scroll - width || x > scroll + 2 * width)
        return segment(line, x, x);
    return segment(line, std::min(scroll, x), std::max(scroll + width, x));
}

// Measures from the start of the line, without margin and scroll offset. The average advance is
// used to choose the stretch, and the layout then gives the place within it.
qreal PlainTextView::xOf(qsizetype position) const {
    const qsizetype line = lines_.lineOf(position);
    const qsizetype column = position - lines_.lineStart(line);
    const Segment s = around(line, qreal(column) * advance_);
    return s.x + s.line().cursorToX(int(column - s.begin));
}

qsizetype PlainTextView::positionAt(const QPoint& point) const {
    // Rounded down, not towards zero, so a point above the text yields a negative row: y = -10
    // with rows of 16 gives -14 / 16, hence -1, the line before the first visible one. Dragging
    // upwards depends on it. The clamp keeps points past either end of the text on a real line.
    const qsizetype line = std::clamp<qsizetype>(
        firstVisibleLine() + qsizetype(std::floor(qreal(point.y() - kTop) / lineHeight_)), 0,
        lines_.lineCount() - 1);
    const qreal x = point.x() - kLeft + horizontalScrollBar()->value();
    const Segment s = around(line, x);
    const int column = s.line().xToCursor(x - s.x);
    return lines_.lineStart(line) + s.begin + column;
}

// In viewport coordinates, and outside the viewport when the cursor is scrolled out of sight.
QRect PlainTextView::caretRect() const {
    const qsizetype line = lines_.lineOf(cursor_);
    const int y = kTop + toInt(line - firstVisibleLine()) * lineHeight_;
    const int x = kLeft - horizontalScrollBar()->value() + int(xOf(cursor_));
    return QRect(x, y, 1, lineHeight_);
}

void PlainTextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = palette().color(group, QPalette::Highlight);
    QTextCharFormat selected;
    selected.setBackground(highlight);
    selected.setForeground(palette().color(group, QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));

    const qreal scroll = horizontalScrollBar()->value();
    const qreal toX = scroll + viewport()->width();
    const qsizetype from = std::min(cursor_, anchor_);
    const qsizetype to = std::max(cursor_, anchor_);
    // -1 matches no line, so the caret is left out without focus, in a read-only view and in the
    // dark half of a blink.
    const qsizetype caretLine = hasFocus() && !readOnly_ && caretOn_ ? lines_.lineOf(cursor_) : -1;
    const qsizetype first = firstVisibleLine();
    const int bottom = event->rect().bottom();
    qreal widest = widest_;
    // Starts at the top of the row that holds the upper edge of the area to repaint. With rows of
    // 16 and an edge at 50, (50 - 4) / 16 = 2, so y = 36 and painting starts two lines below the
    // first visible one.
    int y = kTop +
            toInt(std::max<qsizetype>(0, (event->rect().top() - kTop) / lineHeight_)) * lineHeight_;
    for (qsizetype line = first + (y - kTop) / lineHeight_;
         line < lines_.lineCount() && y <= bottom; ++line, y += lineHeight_) {
        const Segment s = segment(line, scroll, toX);
        const qsizetype start = lines_.lineStart(line) + s.begin;
        const qsizetype length = lines_.lineLength(line);
        // Each line on the font's baseline and within its row, also where a fallback font for
        // some character would make it taller.
        const QPointF origin(kLeft - scroll + s.x, y + ascent_ - s.line().ascent());
        painter.setClipRect(QRect(0, y, viewport()->width(), lineHeight_));
        QList<QTextLayout::FormatRange> ranges;
        // Cuts the selection to the stretch and counts from its start, as the layout does. For a
        // stretch of 20 characters from offset 100 and a selection from 90 to 105, a is 0 and b is
        // 5.
        if (from < start + (s.end - s.begin) && to > start) {
            const qsizetype a = std::max(from, start) - start;
            const qsizetype b = std::min(to, start + (s.end - s.begin)) - start;
            ranges.append({int(a), int(b - a), selected});
        }
        s.layout->draw(&painter, origin, ranges);
        const qreal end = s.x + s.line().naturalTextWidth();
        // A selection that goes on past the line's end shows its line feed.
        const qsizetype lineEnd = lines_.lineStart(line) + length;
        if (s.end == length && from <= lineEnd && to > lineEnd)
            painter.fillRect(QRectF(kLeft - scroll + end, y, advance_, lineHeight_), highlight);
        // A width counts only when the line was laid out whole; the end of a partial stretch rests
        // on an estimated start.
        if (s.begin == 0 && s.end == length)
            widest = std::max(widest, end);
        if (line == caretLine) {
            const qsizetype column = cursor_ - start;
            // On a long line the cursor may lie outside the stretch laid out, where the layout has
            // no place for it.
            if (column >= 0 && column <= s.end - s.begin)
                painter.fillRect(
                    QRectF(origin.x() + s.line().cursorToX(int(column)), y, 1, lineHeight_),
                    palette().color(QPalette::Text));
        }
    }
    // A line wider than the longest line's advance suggested widens the scroll range.
    if (widest > widest_) {
        widest_ = widest;
        // Queued, because changing a scroll range may move or resize the viewport that is being
        // painted.
        QMetaObject::invokeMethod(
            this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
    }
}

void PlainTextView::updateScrollBars() {
    const qsizetype page = visibleLines();
    // The highest value puts the last line at the bottom: 100 lines with 6 visible give a range of
    // 0 to 94.
    verticalScrollBar()->setRange(0, toInt(std::max<qsizetype>(0, lines_.lineCount() - page)));
    verticalScrollBar()->setPageStep(toInt(page));
    verticalScrollBar()->setSingleStep(1);
    // The longest line by average advance or the widest one measured, whichever is greater, plus
    // both margins and one advance, the width of the mark for a selected line feed.
    const qreal content =
        std::max(widest_, qreal(lines_.longestLine()) * advance_) + 2 * kLeft + advance_;
    const int width = viewport()->width();
    horizontalScrollBar()->setRange(
        0, int(std::clamp(std::ceil(content) - width, 0.0, qreal(INT_MAX))));
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(std::max(1, int(2 * advance_)));
}

void PlainTextView::ensureCursorVisible() {
    const qsizetype line = lines_.lineOf(cursor_);
    const qsizetype first = firstVisibleLine();
    if (line < first)
        verticalScrollBar()->setValue(toInt(line));
    else if (line >= first + visibleLines())
        verticalScrollBar()->setValue(toInt(line - visibleLines() + 1));
    QScrollBar* bar = horizontalScrollBar();
    const int x = int(xOf(cursor_));
    // Leaves out the same margins and advance that updateScrollBars adds, so the end of the
    // longest line is reached just at the range's maximum.
    const int room = viewport()->width() - 2 * kLeft - int(advance_);
    // Moving left, the cursor lands a quarter of the way into the view, so some of the text before
    // it is seen too. With x = 1000 and a room of 784 the bar goes to 804.
    if (x < bar->value())
        bar->setValue(std::max(0, x - room / 4));
    else if (x > bar->value() + room) {
        // The range may rest on average advances and fall short of the real x; without the higher
        // maximum the bar would cut the value off.
        bar->setMaximum(std::max(bar->maximum(), x - room));
        bar->setValue(x - room);
    }
}

void PlainTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void PlainTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fontChanged();
}

// Takes new measures from the font. Row height and advance are kept at 1 or more because they
// serve as divisors.
void PlainTextView::fontChanged() {
    const QFontMetricsF metrics(font());
    lineHeight_ = std::max(1, int(std::ceil(metrics.height())));
    ascent_ = metrics.ascent();
    // As the layout places a run of characters, which a long line's stretch starts from.
    advance_ = std::max<qreal>(1, metrics.horizontalAdvance(QString(100, u'x')) / 100);
    // Measured in the old font, so it no longer holds; painting finds it again.
    widest_ = 0;
    updateScrollBars();
    viewport()->update();
}

bool PlainTextView::event(QEvent* event) {
    // The view's own keys win over the window's shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool own =
            typesText(key) ||
            std::any_of(std::begin(kEditKeys), std::end(kEditKeys),
                        [key](QKeySequence::StandardKey k) { return key->matches(k); }) ||
            std::any_of(std::begin(kMovements), std::end(kMovements), [key](const Movement& m) {
                return key->matches(m.move) || key->matches(m.select);
            });
        if (own) {
            // An accepted override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Select All, Copy and the movements work in a read-only view as well; edit() is tried last and
// only when writing is allowed.
void PlainTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (!navigate(event) && !(!readOnly_ && edit(event))) {
        // An ignored key goes on to the parent widget, so a key such as Escape can still reach a
        // dialog around the view.
        event->ignore();
        return;
    }
    event->accept();
}

bool PlainTextView::navigate(QKeyEvent* event) {
    const Movement* const found =
        std::find_if(std::begin(kMovements), std::end(kMovements), [event](const Movement& m) {
            return event->matches(m.move) || event->matches(m.select);
        });
    if (found == std::end(kMovements))
        return false;
    // A movement with its selecting key keeps the anchor, which extends the selection.
    const bool keep = event->matches(found->select);
    const QString& text = lines_.text();
    const qsizetype size = text.size();
    const qsizetype line = lines_.lineOf(cursor_);
    // Vertical moves aim for the column they started from. From column 20 through a line of 5
    // characters to one of 30, the cursor stands at 5 and then at 20 again.
    const qsizetype column = column_ >= 0 ? column_ : cursor_ - lines_.lineStart(line);
    const auto atColumn = [&](qsizetype target) {
        target = std::clamp<qsizetype>(target, 0, lines_.lineCount() - 1);
        return lines_.lineStart(target) + std::min(column, lines_.lineLength(target));
    };
    qsizetype to = cursor_;
    bool vertical = false;
    switch (found - std::begin(kMovements)) {
    case NextChar:
        // With a selection, a plain step right or left goes to that end of it and no further.
        if (hasSelection() && !keep)
            to = std::max(cursor_, anchor_);
        else if (to < size)
            to += to + 1 < size && text[to].isHighSurrogate() ? 2 : 1;
        break;
    case PreviousChar:
        if (hasSelection() && !keep)
            to = std::min(cursor_, anchor_);
        else if (to > 0)
            to -= to > 1 && text[to - 1].isLowSurrogate() ? 2 : 1;
        break;
    case NextLine:
        to = atColumn(line + 1);
        vertical = true;
        break;
    case PreviousLine:
        to = atColumn(line - 1);
        vertical = true;
        break;
    case NextPage:
    case PreviousPage: {
        const qsizetype step =
            found - std::begin(kMovements) == NextPage ? visibleLines() : -visibleLines();
        // View and cursor move by the same number of lines, so the cursor keeps its row on the
        // screen, except near the ends of the text, where the bar and atColumn stop.
        verticalScrollBar()->setValue(toInt(std::max<qsizetype>(0, firstVisibleLine() + step)));
        to = atColumn(line + step);
        vertical = true;
        break;
    }
    case StartOfLine:
        to = lines_.lineStart(line);
        break;
    case EndOfLine:
        to = lines_.lineStart(line) + lines_.lineLength(line);
        break;
    case StartOfText:
        to = 0;
        break;
    case EndOfText:
        to = size;
        break;
    case NextWord:
        // Passes the rest of the word, then the gap behind it: in "foo  bar" from 1 to 3 and on to
        // 5. Line feeds belong to the gap, so the move crosses lines. The backward move takes gap
        // and word in the opposite order, from 5 to 3 to 0.
        while (to < size && isWordCharacter(text[to]))
            ++to;
        while (to < size && !isWordCharacter(text[to]))
            ++to;
        break;
    case PreviousWord:
        while (to > 0 && !isWordCharacter(text[to - 1]))
            --to;
        while (to > 0 && isWordCharacter(text[to - 1]))
            --to;
        break;
    default:
        break;
    }
    // Clears the remembered column, so it has to be stored again afterwards, and just for vertical
    // moves.
    setCursorPosition(to, keep);
    if (vertical)
        column_ = column;
    return true;
}

// Returns false for a key that edits nothing, which keyPressEvent then passes on. The caller has
// already ruled out a read-only view.
bool PlainTextView::edit(QKeyEvent* event) {
    const qsizetype from = std::min(cursor_, anchor_);
    const qsizetype to = std::max(cursor_, anchor_);
    const QString& text = lines_.text();
    if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->key() == Qt::Key_Backspace) {
        // A selection is deleted as a whole; otherwise one character goes, which is two units when
        // it is a surrogate pair.
        if (from != to)
            replace(from, to, QString(), false);
        else if (from > 0)
            replace(from - (from > 1 && text[from - 1].isLowSurrogate() ? 2 : 1), from, QString(),
                    false);
    } else if (event->matches(QKeySequence::Delete)) {
        if (from != to)
            replace(from, to, QString(), false);
        else if (to < text.size())
            replace(to, to + (to + 1 < text.size() && text[to].isHighSurrogate() ? 2 : 1),
                    QString(), false);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Not marked as typed, so each line break is an undo step of its own and the typing after
        // it begins another.
        replace(from, to, QStringLiteral("\n"), false);
    } else if (typesText(event)) {
        replace(from, to, event->text(), true);
    } else {
        return false;
    }
    return true;
}

void PlainTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Takes over finished text only, and each commit becomes a separate undo step.
    if (!readOnly_ && !event->commitString().isEmpty())
        insertPlainText(event->commitString());
    event->accept();
}

QVariant PlainTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return !readOnly_;
    // Tells the input method where the cursor is, so that it can place its window beside it.
    case Qt::ImCursorRectangle:
        return caretRect();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void PlainTextView::mousePressEvent(QMouseEvent* event) {
    // The middle button pastes what is selected anywhere on the display, as in X's editors.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && !readOnly_ && clipboard->supportsSelection()) {
        // Collapses any selection first, so the text goes in at the click and does not replace
        // what was selected.
        setCursorPosition(positionAt(event->position().toPoint()));
        insertPlainText(clipboard->text(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // With Shift the anchor stays, and the click extends the selection to the point.
    setCursorPosition(positionAt(event->position().toPoint()),
                      event->modifiers().testFlag(Qt::ShiftModifier));
    dragging_ = true;
}

void PlainTextView::dragTo(const QPoint& point) {
    // Kept for timerEvent: a pointer resting outside the view sends no more moves, yet the
    // selection has to grow.
    dragPoint_ = point;
    setCursorPosition(positionAt(point), true);
}

void PlainTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragTo(event->position().toPoint());
    // Held beyond the view's edge, the selection goes on scrolling.
    if (viewport()->rect().contains(dragPoint_))
        dragScroll_.stop();
    else if (!dragScroll_.isActive())
        dragScroll_.start(50, this);
}

void PlainTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    dragScroll_.stop();
    // The display's selection is set once, when the drag ends, rather than at every move.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// Selects the run of word characters around the click: in "foo bar" a double click at 5 selects 4
// to 7. Between two other characters both ends stay together and nothing is selected.
void PlainTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QString& text = lines_.text();
    qsizetype from = positionAt(event->position().toPoint());
    qsizetype to = from;
    while (from > 0 && isWordCharacter(text[from - 1]))
        --from;
    while (to < text.size() && isWordCharacter(text[to]))
        ++to;
    // The first call places the anchor at the start of the word, the second moves the cursor to
    // its end and leaves the anchor there.
    setCursorPosition(from);
    setCursorPosition(to, true);
}

void PlainTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                         void (PlainTextView::*action)()) {
        QAction* a = menu.addAction(text);
        a->setShortcut(key);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
    };
    if (!readOnly_) {
        add(QCoreApplication::translate("PlainTextView", "&Undo"), QKeySequence::Undo,
            !undo_.empty(), &PlainTextView::undo);
        add(QCoreApplication::translate("PlainTextView", "&Redo"), QKeySequence::Redo,
            !redo_.empty(), &PlainTextView::redo);
        menu.addSeparator();
        add(QCoreApplication::translate("PlainTextView", "Cu&t"), QKeySequence::Cut, hasSelection(),
            &PlainTextView::cut);
    }
    // Added by hand, because copy() is const and so does not fit the member pointer that `add`
    // takes.
    QAction* copy = menu.addAction(QCoreApplication::translate("PlainTextView", "&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, [this] { this->copy(); });
    if (!readOnly_)
        add(QCoreApplication::translate("PlainTextView", "&Paste"), QKeySequence::Paste,
            !QGuiApplication::clipboard()->text().isEmpty(), &PlainTextView::paste);
    menu.addSeparator();
    add(QCoreApplication::translate("PlainTextView", "Select All"), QKeySequence::SelectAll,
        !lines_.text().isEmpty(), &PlainTextView::selectAll);
    menu.exec(event->globalPos());
}

void PlainTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The whole view is repainted as well, since the highlight colours depend on the focus.
    restartBlink();
    viewport()->update();
}

void PlainTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretOn_ = false;
    viewport()->update();
}

// Shows the caret steadily right after a move, then lets it blink. The flash time covers a full
// cycle, so 1000 ms means a change every 500; at 0 or below the caret stays on.
void PlainTextView::restartBlink() {
    caretOn_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void PlainTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretOn_ = !caretOn_;
        // One pixel more on either side, since caretRect cuts x to whole pixels while painting
        // uses the fractional place.
        viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == dragScroll_.timerId()) {
        const QRect room = viewport()->rect();
        QScrollBar* v = verticalScrollBar();
        QScrollBar* h = horizontalScrollBar();
        // Scrolls one line, or one horizontal step, per tick while the pointer is held outside.
        if (dragPoint_.y() < room.top())
            v->setValue(v->value() - 1);
        else if (dragPoint_.y() > room.bottom())
            v->setValue(v->value() + 1);
        if (dragPoint_.x() < room.left())
            h->setValue(h->value() - h->singleStep());
        else if (dragPoint_.x() > room.right())
            h->setValue(h->value() + h->singleStep());
        // After scrolling, the same point lies over other text, and the selection is extended to
        // it.
        setCursorPosition(positionAt(dragPoint_), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

} // namespace platform
