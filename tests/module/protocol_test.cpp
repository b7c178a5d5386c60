// The host protocol, the template's creation and its two services, seen from a test host that
// loads Vindra.so as the host does.
#include "support/ModuleHost.h"

#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Screen.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

using platform::HWND;
using Kind = platform::ScriptedDialogs::Kind;

namespace {

const char* const editionKey = "SOFTWARE\\Orvane\\Quillet";
const char* const regeditKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";

// A window of the test that hears the module's notices, as the host's window does; like the
// host it may take the front when it hears one.
class Listener {
  public:
    explicit Listener(unsigned message, QWidget* front = nullptr) {
        handle_ = platform::registerWindow(
            &owner_, [this, message, front](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
                if (msg == message) {
                    notices.push_back({qint64(w), qint64(l)});
                    if (front)
                        front->activateWindow();
                }
                return platform::LRESULT(0);
            });
    }
    ~Listener() { platform::unregisterWindow(handle_); }
    std::vector<std::pair<qint64, qint64>> notices;

  private:
    QObject owner_;
    HWND handle_;
};

// A widget of the test that can take the front from the module window.
void bringToFront(QWidget& other) {
    other.show();
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
}

bool locked(QWidget* window) {
    return !window->findChild<QWidget*>(QStringLiteral("HotSpeedButtonOK"))->isEnabled();
}

} // namespace

class Protocol : public ModuleHost, public ::testing::WithParamInterface<bool> {};

// The command table, sent from the window's own thread and from another one.
TEST_P(Protocol, CommandTable) {
    const bool fromThread = GetParam();
    const HWND h = create();
    QWidget* w = widget(h);
    ASSERT_TRUE(h && w);
    ASSERT_TRUE(w->isVisible());

    send(h, 10, 0, fromThread);
    send(h, 11, 0, fromThread);
    EXPECT_EQ(w->pos(), QPoint(1, 1)) << "0 is taken as 1 for the edges";
    send(h, 10, 130, fromThread);
    send(h, 11, 70, fromThread);
    EXPECT_EQ(w->pos(), QPoint(130, 70));

    // The host's sizes are outer sizes, frame included (within the offscreen screen's 800 x 600).
    send(h, 12, 560, fromThread);
    send(h, 13, 470, fromThread);
    const QSize outer = w->size();
    EXPECT_EQ(w->frameGeometry().size(), QSize(560, 470));
    send(h, 12, 0, fromThread);
    send(h, 13, 0, fromThread);
    EXPECT_EQ(w->size(), w->minimumSize()) << "0 is passed on as the width, not taken as 1";
    send(h, 12, 560, fromThread);
    send(h, 13, 470, fromThread);
    EXPECT_EQ(w->size(), outer);
    EXPECT_TRUE(dialogs->shown.empty());

    // Negative parameters: the range error goes to the standard error box, nothing moves.
    const QRect before = w->geometry();
    struct Bad {
        platform::WPARAM code;
        platform::LPARAM value;
    };
    const Bad bad[] = {{10, -1},
                       {11, -1},
                       {12, -1},
                       {13, -1},
                       {200, -1},
                       {platform::WPARAM(-1), 5},
                       {platform::WPARAM(-1), 0},
                       {platform::WPARAM(0xFFFFFFFFu), 0},
                       {0, -1}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << qint64(b.code) << " / " << b.value);
        dialogs->shown.clear();
        send(h, b.code, b.value, fromThread);
        EXPECT_EQ(texts(Kind::Error).size(), 1);
        EXPECT_TRUE(
            texts(Kind::Error).value(0).contains(QString::fromUtf8("Fehler bei Bereichsprüfung")));
        EXPECT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(w->geometry(), before);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(platform::isWindow(h)) << "command 0 with a negative argument does not close";
    }
    dialogs->shown.clear();

    // 100, unknown codes and other messages change nothing.
    for (platform::WPARAM code : {100u, 100u, 1u, 14u, 201u, 2147483647u}) {
        send(h, code, 7, fromThread);
        send(h, code, 0, fromThread);
    }
    send(h, 0, 0, fromThread, moduleMessage + 1);
    send(h, 0, 0, fromThread, 0x0010);
    EXPECT_EQ(w->geometry(), before);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(platform::isWindow(h));
    EXPECT_TRUE(dialogs->shown.empty());

    // 200 on a visible window brings it to the front.
    QWidget other;
    bringToFront(other);
    ASSERT_NE(QApplication::activeWindow(), w);
    send(h, 200, 0, fromThread);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(QApplication::activeWindow(), w);
    // And a hidden one is shown again.
    w->close();
    ASSERT_FALSE(w->isVisible());
    ASSERT_TRUE(platform::isWindow(h)) << "closing through the title bar only hides";
    send(h, 200, 0, fromThread);
    EXPECT_TRUE(w->isVisible());
}

TEST_P(Protocol, CloseCommandDestroysAndTheModuleHoldsNoWindow) {
    const bool fromThread = GetParam();
    const HWND h = create();
    QPointer<QWidget> w = widget(h);
    ASSERT_TRUE(w);
    send(h, 0, 0, fromThread);
    // Gone for the protocol at once; the widget itself goes once its handler has returned.
    EXPECT_FALSE(platform::isWindow(h));
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_EQ(ModulFree(), 1);
    EXPECT_EQ(ModulSaveChanges(), 1);
    flushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(ModulFree(), 1);
    EXPECT_TRUE(dialogs->shown.empty());
}

INSTANTIATE_TEST_SUITE_P(SameAndOtherThread, Protocol, ::testing::Bool(), [](const auto& info) {
    return info.param ? "OtherThread" : "SameThread";
});

using Template = ModuleHost;

// F12 on a locked window, pressed on a disabled control and on the window itself: the notice
// goes out once per press, to every window, and the module window fronts itself.
TEST_F(Template, WindowSwitchKeyOnALockedWindow) {
    // Registered first, as the host's window is: it takes the front before the module hears
    // its own notice.
    QWidget other;
    bringToFront(other);
    Listener listener(moduleMessage, &other);
    const HWND h = create(0, 0, 0x3FFFF);
    QWidget* w = widget(h);
    ASSERT_TRUE(w);
    ASSERT_TRUE(locked(w));
    auto* pages = control<QTabWidget>(h, "PageControl");
    auto* ranges = control<QTreeWidget>(h, "ListViewRanges");
    ASSERT_TRUE(pages && ranges);
    ASSERT_FALSE(ranges->isEnabled());

    int expected = 0;
    for (QWidget* target : {static_cast<QWidget*>(ranges), w}) {
        SCOPED_TRACE(target->objectName().toStdString());
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(target, Qt::Key_F12);
        ++expected;
        ASSERT_EQ(int(listener.notices.size()), expected);
        EXPECT_EQ(listener.notices.back(), (std::pair<qint64, qint64>(200, 0)));
        // Both asked for the front in turn; the module window asked last.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), w);
    }
    auto* item = w->findChild<QAction*>(QStringLiteral("Fensterwechseln1"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F12));
    item->trigger();
    EXPECT_EQ(int(listener.notices.size()), expected + 1);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Template, UndoRaisesTheFlagAndSendsNothing) {
    const HWND h = create();
    Listener listener(moduleMessage);
    auto* undo = control<QAbstractButton>(h, "HotSpeedButtonUndo");
    ASSERT_TRUE(undo);
    undo->click();
    undo->click();
    EXPECT_TRUE(listener.notices.empty());
    EXPECT_EQ(ModulNr(), 1);
    EXPECT_EQ(ModulFree(), 1);
    EXPECT_EQ(ModulNr(), 1);
    create();
    EXPECT_EQ(ModulNr(), 1);
}

// The edition check: the edition's bit in the mask, or the switch "BSControl" set to 0. A
// supported window loads its settings; a locked one loads nothing.
TEST_F(Template, EditionCheck) {
    struct Case {
        qint32 index;
        quint32 mask;
        const char* bsControl; // the store's line, or none
        bool locked;
    } cases[] = {
        {0, 0x3FFFF, nullptr, true},        {19, 0xFFFFFFFF, nullptr, true},
        {-1, 0xFFFFFFFF, nullptr, true},    {13, 4096, nullptr, false},
        {12, 4096, nullptr, true},          {12, 4096, "BSControl=dword:1", true},
        {18, 0x20000, nullptr, false},      {1, 1, nullptr, false},
        {0, 0, "BSControl=dword:0", false}, {12, 4096, "BSControl=dword:0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " / " << c.mask << " / "
                                        << (c.bsControl ? c.bsControl : "absent"));
        QFile::remove(dir.filePath(QStringLiteral("registry.ini")));
        if (c.bsControl)
            writeFile(QStringLiteral("registry.ini"),
                      QByteArray("[") + editionKey + "]\r\n" + c.bsControl + "\r\n");
        writeFile(QStringLiteral("PROBE.ini"), "[RANGES]\r\n10.0.0.1=10.0.0.20#1~Lab\r\n");
        const HWND h = create(0, c.index, c.mask);
        QWidget* w = widget(h);
        ASSERT_TRUE(w);
        EXPECT_EQ(locked(w), c.locked);
        EXPECT_EQ(control<QTreeWidget>(h, "ListViewRanges")->topLevelItemCount(), c.locked ? 0 : 1);
        EXPECT_EQ(control<QTabWidget>(h, "PageControl")->isEnabled(), !c.locked);
        for (const char* name : {"StaticTextTitle", "MemoHelpD", "MemoHelpUS", "HotSpeedButtonInfo",
                                 "HotSpeedButtonRegistry"})
            EXPECT_TRUE(control<QWidget>(h, name)->isEnabled()) << name;
        // The key is made when missing; nothing is written to it.
        const platform::RegistryKey key(QString::fromLatin1(editionKey), false);
        EXPECT_EQ(key.valueExists(QStringLiteral("BSControl")), c.bsControl != nullptr);
        EXPECT_TRUE(dialogs->shown.empty());
        ModulFree();
    }
}

// A "BSControl" of another type fails the creation handler where it is read: the error box,
// nothing loaded, nothing locked, and the window is still made and shown.
TEST_F(Template, BSControlOfTheWrongType) {
    writeFile(QStringLiteral("registry.ini"),
              QByteArray("[") + editionKey + "]\r\nBSControl=sz:1\r\n");
    writeFile(QStringLiteral("PROBE.ini"), "[RANGES]\r\n10.0.0.1=10.0.0.20#1~Lab\r\n");
    const HWND h = create(0, 12, 4096);
    QWidget* w = widget(h);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(texts(Kind::Error).size(), 1);
    EXPECT_TRUE(texts(Kind::Error).front().contains(QStringLiteral("BSControl")));
    EXPECT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(control<QTreeWidget>(h, "ListViewRanges")->topLevelItemCount(), 0);
    EXPECT_FALSE(locked(w));
    // The steps after the failure were skipped, the show's were not.
    EXPECT_EQ(control<QLabel>(h, "StaticTextTitle")->text(), QStringLiteral("IP-Probe"));
    EXPECT_FALSE(control<QPlainTextEdit>(h, "MemoHelpD")->toPlainText().isEmpty());
}

// At other densities than 96 the message "Big" comes once per creation, and the window the
// framework enlarged comes back to its design size.
TEST_F(Template, ScreenDensity) {
    struct Geometry {
        QRect ok, info, title, pages;
        int fontPixels, titlePixels;
    };
    const auto measure = [this](HWND h) {
        return Geometry{control<QWidget>(h, "HotSpeedButtonOK")->geometry(),
                        control<QWidget>(h, "HotSpeedButtonInfo")->geometry(),
                        control<QWidget>(h, "StaticTextTitle")->geometry(),
                        control<QWidget>(h, "PageControl")->geometry(),
                        widget(h)->font().pixelSize(),
                        control<QWidget>(h, "StaticTextTitle")->font().pixelSize()};
    };
    platform::setScreenDpiX(96);
    const Geometry design = measure(create());
    ModulFree();
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(design.fontPixels, 11);
    EXPECT_EQ(design.titlePixels, 12);

    const auto near = [](const QRect& a, const QRect& b) {
        return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
               std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
    };
    for (int dpi : {120, 144, 72}) {
        SCOPED_TRACE(dpi);
        platform::setScreenDpiX(dpi);
        for (int creation = 1; creation <= 2; ++creation) {
            const Geometry g = measure(create());
            EXPECT_EQ(texts(Kind::Message), QStringList(creation, QStringLiteral("Big")));
            EXPECT_TRUE(near(g.ok, design.ok));
            EXPECT_TRUE(near(g.info, design.info));
            EXPECT_TRUE(near(g.title, design.title));
            EXPECT_TRUE(near(g.pages, design.pages));
            EXPECT_EQ(g.fontPixels, design.fontPixels);
            EXPECT_EQ(g.titlePixels, design.titlePixels);
            ModulFree();
        }
        dialogs->shown.clear();
    }
}

// The validity list, also on a locked window (mask 0 with edition 13 locks it).
TEST_F(Template, ValidityList) {
    struct Case {
        qint32 language;
        quint32 mask;
        const char* text;
    } cases[] = {
        {0, 0, "Gültig für:\r\n\r\n"},
        {1, 4097, "Valid for:\r\n\r\nWindows 98 Standard Edition\r\nWindows XP\r\n"},
        {2, 1024 + 512 + 8192, "Gültig für:\r\n\r\nWindows NT\r\nWindows 2000\r\n"},
        {-1, 0xFFFFFFFF,
         "Gültig für:\r\n\r\nWindows 98 Standard Edition\r\nWindows 98 Standard Edition A\r\n"
         "Windows 98 Second Edition\r\nWindows 95\r\nWindows 95 A\r\nWindows 95 B\r\n"
         "Windows 95 B OEM Service Release 2\r\nWindows 95 B OEM Service Release 2.1\r\n"
         "Windows 95 C OEM Service Release 2.5 C\r\nWindows NT\r\nWindows 2000\r\n"
         "Windows 98 ME\r\nWindows XP\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const HWND h = create(c.language, 13, c.mask);
        ASSERT_TRUE(widget(h));
        EXPECT_EQ(locked(widget(h)), (c.mask & 4096) == 0);
        dialogs->shown.clear();
        control<QAbstractButton>(h, "HotSpeedButtonInfo")->click();
        EXPECT_EQ(texts(Kind::Message), QStringList{QString::fromUtf8(c.text)});
        EXPECT_EQ(dialogs->shown.size(), 1u);
        ModulFree();
    }
}

// The registry look-up writes the topic's key text as "LastKey" and starts the editor on the
// store, without a shell; a topic without a text writes the empty text and starts it all the
// same. Both on a locked window.
TEST_F(Template, RegistryLookUp) {
    struct Case {
        qint32 topic;
        const char* lastKey;
    } cases[] = {{1, "HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\Quillet"}, {99, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        started.clear();
        const HWND h = create(0, 0, 0, c.topic);
        ASSERT_TRUE(widget(h));
        ASSERT_TRUE(locked(widget(h)));
        control<QAbstractButton>(h, "HotSpeedButtonRegistry")->click();
        const platform::RegistryKey key(QString::fromLatin1(regeditKey), false);
        EXPECT_EQ(key.readString(QStringLiteral("LastKey")), QString::fromLatin1(c.lastKey));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started.front(),
                  (QStringList{QStringLiteral("xdg-open"), platform::registryFile()}));
        EXPECT_TRUE(dialogs->shown.empty());
        ModulFree();
    }
}

// A value that cannot be written ends the look-up in the error box; the editor does not start.
TEST_F(Template, RegistryLookUpWithoutAWritableStore) {
    const HWND h = create();
    ASSERT_TRUE(widget(h));
    // A store below a plain file can be neither made nor written, whoever runs the test.
    writeFile(QStringLiteral("plain"), "x");
    qputenv("VINDRA_REGISTRY",
            QFile::encodeName(dir.filePath(QStringLiteral("plain/registry.ini"))));
    control<QAbstractButton>(h, "HotSpeedButtonRegistry")->click();
    EXPECT_EQ(texts(Kind::Error).size(), 1);
    EXPECT_TRUE(texts(Kind::Error).value(0).contains(QStringLiteral("LastKey")));
    EXPECT_TRUE(started.empty());
}

// Title and help texts are filled at every show; a topic without texts gives empty memos.
TEST_F(Template, TitleAndHelpAtEveryShow) {
    const HWND h = create(1);
    QWidget* w = widget(h);
    ASSERT_TRUE(w);
    auto* german = control<QPlainTextEdit>(h, "MemoHelpD");
    auto* english = control<QPlainTextEdit>(h, "MemoHelpUS");
    EXPECT_EQ(control<QLabel>(h, "StaticTextTitle")->text(), QStringLiteral("IP-Probe"));
    EXPECT_TRUE(german->toPlainText().contains(QStringLiteral("Historiendatei")));
    EXPECT_TRUE(english->toPlainText().contains(QStringLiteral("history file")));
    EXPECT_GT(english->blockCount(), 3) << "each line break starts a memo line";
    EXPECT_TRUE(english->isVisibleTo(w));
    EXPECT_FALSE(german->isVisibleTo(w));

    german->setPlainText(QStringLiteral("stale"));
    w->setWindowTitle(QStringLiteral("New caption"));
    w->close();
    send(h, 200, 0);
    EXPECT_EQ(control<QLabel>(h, "StaticTextTitle")->text(), QStringLiteral("New caption"));
    EXPECT_TRUE(german->toPlainText().contains(QStringLiteral("Historiendatei")));
    ModulFree();

    const HWND none = create(0, 13, 0x3FFFF, 99);
    ASSERT_TRUE(widget(none));
    EXPECT_TRUE(control<QPlainTextEdit>(none, "MemoHelpD")->toPlainText().isEmpty());
    EXPECT_TRUE(control<QPlainTextEdit>(none, "MemoHelpUS")->toPlainText().isEmpty());
}
