// The plain-text view over an index of lines: the index and its edits, what the view shows after
// a scroll, selection and copy by mouse, keys and context menu, a very long line, the empty
// text, a text without a final line break, text beyond ASCII, editing and the read-only state.
#include "platform/ini/IniFile.h"
#include "platform/ui/PlainTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using platform::PlainTextView;
using platform::TextLines;

namespace {

// The starts of the lines as the index keeps them.
std::vector<qsizetype> starts(const TextLines& lines) {
    std::vector<qsizetype> out;
    for (qsizetype i = 0; i < lines.lineCount(); ++i)
        out.push_back(lines.lineStart(i));
    return out;
}

struct LinesCase {
    const char* name;
    const char* text; // UTF-8
    std::vector<const char*> lines;
};

class TextLineTable : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLineTable, AreTheTextsLinesWithTheirEnds) {
    const LinesCase& c = GetParam();
    const TextLines lines(QString::fromUtf8(c.text));
    ASSERT_EQ(lines.lineCount(), qsizetype(c.lines.size()));
    qsizetype longest = 0;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(lines.line(qsizetype(i)).toString(), QString::fromUtf8(c.lines[i])) << i;
        EXPECT_EQ(lines.lineOf(lines.lineStart(qsizetype(i))), qsizetype(i));
        longest = std::max(longest, lines.lineLength(qsizetype(i)));
    }
    EXPECT_EQ(lines.longestLine(), longest);
    EXPECT_EQ(lines.lineOf(lines.size()), lines.lineCount() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextLineTable,
    ::testing::Values(LinesCase{"Empty", "", {""}}, LinesCase{"OneLine", "abc", {"abc"}},
                      LinesCase{"NoFinalBreak", "a\nbc", {"a", "bc"}},
                      LinesCase{"FinalBreak", "a\nbc\n", {"a", "bc", ""}},
                      LinesCase{"OnlyBreaks", "\n\n", {"", "", ""}},
                      LinesCase{"CrLfAndCr", "a\r\nb\rc\r", {"a", "b", "c", ""}},
                      LinesCase{"BeyondAscii",
                                "Gr\xc3\xbc\xc3\x9f"
                                "e\n\xe6\x97\xa5\xf0\x9f\x98\x80",
                                {"Gr\xc3\xbc\xc3\x9f"
                                 "e",
                                 "\xe6\x97\xa5\xf0\x9f\x98\x80"}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

// After each edit the index is the one a fresh read of the edited text makes.
TEST(TextLineEdits, KeepTheIndexOfTheEditedText) {
    TextLines lines(QStringLiteral("first\nsecond\nthird\nfourth"));
    const struct {
        qsizetype from, to;
        const char* with;
    } edits[] = {{2, 2, "\n"},     {0, 0, "x"},       {8, 20, ""}, {3, 3, "a\nb\r\nc"},
                 {0, 5, "\n\n\n"}, {17, 17, "end\n"}, {0, 0, ""},  {5, 6, "\r"}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.with);
        const qsizetype to = std::min(e.to, lines.size());
        QString expected = lines.text();
        expected.replace(e.from, to - e.from, platform::lineFeedsOnly(QString::fromLatin1(e.with)));
        lines.replace(e.from, to, QString::fromLatin1(e.with));
        EXPECT_EQ(lines.text(), expected);
        const TextLines fresh(expected);
        EXPECT_EQ(starts(lines), starts(fresh));
        EXPECT_GE(lines.longestLine(), fresh.longestLine());
    }
}

// A view of its own window, laid out and shown.
class TextView : public ::testing::Test {
  protected:
    void SetUp() override {
        QFont font(QStringLiteral("Monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(12);
        view.setFont(font);
        view.resize(300, 160);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view, Qt::Key(key), modifiers);
    }
    // The font's advance as the view lays out a run of characters.
    qreal advance() const {
        return QFontMetricsF(view.font()).horizontalAdvance(QString(100, u'x')) / 100;
    }
    // The point in the viewport of a position's line, just right of its character's left edge.
    QPoint pointOf(qsizetype line, int column) const {
        return QPoint(4 + qRound(column * advance()) - view.horizontalScrollBar()->value() + 1,
                      4 + int(line - view.firstVisibleLine()) * view.lineHeight() +
                          view.lineHeight() / 2);
    }
    // Key presses that carry the characters, as a keyboard layout gives them.
    void type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&view, &press);
        }
    }
    QString clipboard() const { return QApplication::clipboard()->text(); }

    PlainTextView view;
};

QString numbered(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

TEST_F(TextView, ShowsTheLinesOfWhereItIsScrolledTo) {
    view.setPlainText(numbered(1000));
    EXPECT_EQ(view.blockCount(), 1000);
    const qsizetype page = view.visibleLines();
    ASSERT_GT(page, 3);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 1000 - page);

    view.verticalScrollBar()->setValue(500);
    EXPECT_EQ(view.firstVisibleLine(), 500);
    EXPECT_EQ(view.positionAt(pointOf(500, 0)), view.lines().lineStart(500));
    EXPECT_EQ(view.positionAt(pointOf(502, 5)), view.lines().lineStart(502) + 5);

    // The wheel scrolls by lines, the keys move the cursor and keep it in view.
    QWheelEvent wheel(QPointF(50, 50), view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_GT(view.firstVisibleLine(), 500);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), view.lines().size());
    EXPECT_EQ(view.firstVisibleLine(), 1000 - page);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), 0);
    EXPECT_EQ(view.firstVisibleLine(), 0);
    key(Qt::Key_PageDown);
    EXPECT_EQ(view.firstVisibleLine(), page);
    EXPECT_EQ(view.cursorPosition(), view.lines().lineStart(page));
    key(Qt::Key_Down);
    key(Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(),
              view.lines().lineStart(page + 1) + view.lines().lineLength(page + 1));
    key(Qt::Key_PageUp);
    EXPECT_EQ(view.firstVisibleLine(), 0);
    EXPECT_EQ(view.cursorPosition(), view.lines().lineStart(1) + 6);

    // The drawn lines are those of the scroll: the selected line shows the highlight.
    view.verticalScrollBar()->setValue(500);
    view.setCursorPosition(view.lines().lineStart(501));
    view.setCursorPosition(view.lines().lineStart(502), true);
    const QImage shown = view.viewport()->grab().toImage();
    const QColor highlight = view.palette().color(QPalette::Active, QPalette::Highlight);
    // Within the blank after "line".
    const auto highlighted = [&](qsizetype line) {
        return shown.pixelColor(pointOf(line, 4) + QPoint(int(advance() / 2) - 1, 0)) == highlight;
    };
    EXPECT_FALSE(highlighted(500));
    EXPECT_TRUE(highlighted(501));
    EXPECT_FALSE(highlighted(502));
}

TEST_F(TextView, SelectsAcrossLinesByMouseAndShiftAndCopies) {
    view.setPlainText(QStringLiteral("alpha\nbravo\ncharlie\ndelta"));
    QApplication::clipboard()->clear();
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(0, 2));
    QTest::mouseMove(view.viewport(), pointOf(2, 4));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(2, 4));
    EXPECT_EQ(view.selectedText(), QStringLiteral("pha\nbravo\nchar"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QStringLiteral("pha\nbravo\nchar"));

    // A Shift+click moves the selection's end; Shift and the arrows move it on.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(3, 1));
    EXPECT_EQ(view.selectedText(), QStringLiteral("pha\nbravo\ncharlie\nd"));
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("pha\nbravo\nch"));
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("pha\nbravo\ncharlie"));

    // Copy from the context menu; Select All from it too.
    QStringList items;
    const auto choose = [&](const QString& item) {
        QTimer::singleShot(0, [&, item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            items.clear();
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    items << a->text();
            for (QAction* a : menu->actions())
                if (a->text() == item)
                    a->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, pointOf(1, 1),
                                view.viewport()->mapToGlobal(pointOf(1, 1)));
        QApplication::sendEvent(view.viewport(), &event);
    };
    QApplication::clipboard()->clear();
    choose(QStringLiteral("&Copy"));
    EXPECT_EQ(items, (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Select All"}));
    EXPECT_EQ(clipboard(), QStringLiteral("pha\nbravo\ncharlie"));
    view.setReadOnly(true);
    choose(QStringLiteral("Select All"));
    EXPECT_EQ(items, (QStringList{"&Copy", "Select All"}));
    EXPECT_EQ(view.selectedText(), view.toPlainText());
}

// A line of a million characters is laid out only where it is seen, and what is seen is its own
// stretch of the line.
TEST_F(TextView, AVeryLongLineScrollsSideways) {
    QString longLine;
    for (int i = 0; i < 100000; ++i)
        longLine += QStringLiteral("%1").arg(i % 100000, 9, 10, QLatin1Char('0')) + u' ';
    view.setPlainText(QStringLiteral("short\n") + longLine + QStringLiteral("\nend"));
    ASSERT_EQ(view.lines().lineLength(1), 1000000);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 1000000 * 5);
    key(Qt::Key_Down);
    key(Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), view.lines().lineStart(1) + 1000000);
    const int scrolled = view.horizontalScrollBar()->value();
    EXPECT_GT(scrolled, 1000000 * 5);
    // The characters under the view's left and right edges are those of the scroll.
    const qsizetype left =
        view.positionAt(QPoint(4, pointOf(1, 0).y())) - view.lines().lineStart(1);
    EXPECT_NEAR(double(left), double(scrolled) / advance(), 1.0);
    const qsizetype width = view.positionAt(QPoint(4 + qRound(20 * advance()), pointOf(1, 0).y())) -
                            view.lines().lineStart(1) - left;
    EXPECT_EQ(width, 20);
    view.setCursorPosition(view.lines().lineStart(1) + 500000);
    view.setCursorPosition(view.lines().lineStart(1) + 500010, true);
    EXPECT_EQ(view.selectedText(), longLine.mid(500000, 10));
    const QImage shown = view.viewport()->grab().toImage();
    EXPECT_FALSE(shown.isNull());
}

TEST_F(TextView, TheEmptyTextHasOneEmptyLine) {
    view.setPlainText(QString());
    EXPECT_EQ(view.blockCount(), 1);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    for (int k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right,
                  Qt::Key_Backspace, Qt::Key_Delete})
        key(k);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QStringLiteral("kept"));
    EXPECT_EQ(view.cursorPosition(), 0);
    EXPECT_FALSE(view.isModified());
    (void)view.viewport()->grab();
}

// Without a final line break the last line ends the text; with one an empty line follows.
TEST_F(TextView, TheLastLineWithAndWithoutALineBreak) {
    for (const char* text : {"one\ntwo", "one\ntwo\n"}) {
        SCOPED_TRACE(text);
        view.setPlainText(QString::fromLatin1(text));
        const bool broken = QByteArray(text).endsWith('\n');
        EXPECT_EQ(view.blockCount(), broken ? 3 : 2);
        key(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(view.cursorPosition(), broken ? 8 : 7);
        key(Qt::Key_Home, Qt::ShiftModifier);
        EXPECT_EQ(view.selectedText(), broken ? QString() : QStringLiteral("two"));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard(), QString::fromLatin1(text));
    }
}

// A character beyond the basic plane is one step of the cursor, one selection, one Backspace.
TEST_F(TextView, TextBeyondAsciiMovesAndDeletesByCharacters) {
    const QString text = QString::fromUtf8("Gr\u00fc\u00dfe \U0001F600\u65e5\nzw\u00f6lf");
    view.setPlainText(text);
    key(Qt::Key_End);
    EXPECT_EQ(view.cursorPosition(), 9);
    key(Qt::Key_Left);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QString::fromUtf8("\U0001F600"));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QString::fromUtf8("\U0001F600"));
    key(Qt::Key_Right);
    key(Qt::Key_Backspace);
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("Gr\u00fc\u00dfe \u65e5\nzw\u00f6lf"));
    // Down keeps the column in characters.
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QString::fromUtf8("\u00dfe \u65e5\nzw\u00f6"));
    // Clicked characters are found by their drawn place, whatever their width.
    view.setCursorPosition(0);
    const QPoint end = pointOf(1, 0) + QPoint(view.width(), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_EQ(view.cursorPosition(), view.lines().size());
}

TEST_F(TextView, EditsUndoAndTheReadOnlyState) {
    view.setPlainText(QStringLiteral("ab\ncd"));
    EXPECT_FALSE(view.isModified());
    key(Qt::Key_Right);
    type(QString::fromUtf8("x\u00e9"));
    key(Qt::Key_Return);
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("ax\u00e9\nb\ncd"));
    EXPECT_EQ(view.blockCount(), 3);
    EXPECT_TRUE(view.isModified());
    // A selection across the line break typed over.
    key(Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClicks(&view, QStringLiteral("Z"));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("ax\u00e9\nZcd"));
    QApplication::clipboard()->setText(QStringLiteral("1\r\n2"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("ax\u00e9\nZ1\n2cd"));
    for (int i = 0; i < 6; ++i)
        key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("ab\ncd"));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("ax\u00e9b\ncd"));

    // Read-only: nothing typed, cut or pasted goes in; selecting and copying still work.
    view.setReadOnly(true);
    const QString before = view.toPlainText();
    QTest::keyClicks(&view, QStringLiteral("no"));
    for (int k : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete})
        key(k);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.toPlainText(), before);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), before);
}

} // namespace
