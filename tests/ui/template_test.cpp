// The window template on its own and as the probe window's base: closing and destruction,
// the lock, the design pieces.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/loop/MessagePump.h"
#include "platform/process/Process.h"
#include "platform/ui/HotSpeedButton.h"
#include "template/MainVelkU.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <limits>
#include <vector>

using Kind = platform::ScriptedDialogs::Kind;

namespace {

// The template with a close handling that can fail, a handler that keeps the loop turning
// as the sweep does, and a record of what it was asked to end.
class BareTemplate : public TfrmVelkTemplate {
  public:
    bool failClose = false;
    int closeHandlings = 0;
    int activityEnds = 0;
    bool running = false;
    // Per run of the show handler: whether the window was on the screen by then.
    std::vector<bool> shownOnScreen;

    // Runs as a handler and turns the loop until EndActivity asks it to stop (or, should it
    // never ask, until a generous deadline). Answers whether EndActivity ended it.
    bool RunUntilEnded(const std::function<void()>& meanwhile) {
        bool overdue = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&] { overdue = true; });
        RunHandler([&] {
            running = true;
            QTimer::singleShot(0, this, meanwhile);
            deadline.start(5000);
            while (running && !overdue)
                platform::waitForEvent();
        });
        return !overdue;
    }

  protected:
    void FormShow() override {
        TfrmVelkTemplate::FormShow();
        shownOnScreen.push_back(windowHandle() && windowHandle()->isVisible());
    }
    void FormClose() override {
        ++closeHandlings;
        if (failClose)
            throw platform::Error(QStringLiteral("close failed"));
    }
    void EndActivity() override {
        ++activityEnds;
        running = false;
    }
};

} // namespace

class Template : public WindowFixture {
  protected:
    BareTemplate* make() {
        auto* w = TfrmVelkTemplate::Create<BareTemplate>();
        w->setWindowTitle(QStringLiteral("Bare"));
        w->show();
        return w;
    }
};

TEST_F(Template, CloseCommandRunsTheCloseHandlingThenDestroys) {
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        dialogs->shown.clear();
        QPointer<BareTemplate> w = make();
        w->failClose = fail;
        int forgotten = 0;
        w->OnDestroyRequested = [&](TfrmVelkTemplate*) { ++forgotten; };
        const platform::HWND h = w->Handle();
        platform::SendMessage(h, ModuleMessage, 0, 0);
        EXPECT_EQ(forgotten, 1);
        EXPECT_FALSE(platform::isWindow(h));
        ASSERT_FALSE(w.isNull());
        EXPECT_EQ(w->closeHandlings, 1);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(dialogs->texts(Kind::Message),
                  fail ? QStringList{QStringLiteral("e")} : QStringList());
        EXPECT_TRUE(dialogs->texts(Kind::Error).isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
    }
}

TEST_F(Template, TitleBarCloseOnlyHidesUnlessTheCloseHandlingFails) {
    BareTemplate* w = make();
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(platform::isWindow(w->Handle()));
    EXPECT_EQ(w->closeHandlings, 1);
    w->show();
    w->failClose = true;
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(dialogs->texts(Kind::Error), QStringList{QStringLiteral("close failed")});
    delete w;
}

// The show handler may run a whole sweep (with "/AUTO"), during which the user must see the
// window and reach its Cancel button: it runs once the window is on the screen, at every show.
TEST_F(Template, ShowHandlerRunsWithTheWindowOnTheScreen) {
    BareTemplate* w = make();
    w->hide();
    w->show();
    w->show(); // already visible: no further run
    EXPECT_EQ(w->shownOnScreen, (std::vector<bool>{true, true}));
    delete w;
}

// The host may destroy the window while one of its handlers runs: it is hidden, its activity
// is asked to end, the module forgets it at once, and it goes when the handler has returned.
TEST_F(Template, DestroyedWhileAHandlerRuns) {
    for (bool byCommand : {true, false}) {
        SCOPED_TRACE(byCommand);
        QPointer<BareTemplate> w = make();
        int forgotten = 0;
        w->OnDestroyRequested = [&](TfrmVelkTemplate*) { ++forgotten; };
        bool aliveAfterRequest = false;
        const bool ended = w->RunUntilEnded([&] {
            if (byCommand)
                platform::SendMessage(w->Handle(), ModuleMessage, 0, 0);
            else
                w->DestroyWindow();
            aliveAfterRequest = !w.isNull() && w->DestroyPending() && !w->isVisible();
            EXPECT_EQ(forgotten, 1);
        });
        EXPECT_TRUE(ended);
        EXPECT_TRUE(aliveAfterRequest);
        ASSERT_FALSE(w.isNull()) << "not deleted under its own handler";
        EXPECT_EQ(w->activityEnds, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
    }
    EXPECT_TRUE(dialogs->shown.empty());
}

// Without a registered id no message is taken for a command, not even the system's 0.
TEST_F(Template, NoRegisteredIdNoCommands) {
    const quint16 registered = ModuleMessage;
    BareTemplate* w = make();
    ModuleMessage = 0;
    platform::SendMessage(w->Handle(), 0, 0, 0);
    platform::SendMessage(w->Handle(), 0, 10, 5);
    ModuleMessage = registered;
    EXPECT_TRUE(platform::isWindow(w->Handle()));
    EXPECT_TRUE(w->isVisible());
    EXPECT_NE(w->pos().x(), 5);
    EXPECT_TRUE(dialogs->shown.empty());
    delete w;
}

// Locked: every control of both windows is disabled except title, help texts, Info and
// Registry; the menu and its item are no controls and stay as they were.
TEST_F(Template, LockDisablesEveryControlButFive) {
    TFormVindra* w = create(0, 12, 4096);
    ASSERT_TRUE(w);
    const QSet<QString> open = {QStringLiteral("StaticTextTitle"), QStringLiteral("MemoHelpD"),
                                QStringLiteral("MemoHelpUS"), QStringLiteral("HotSpeedButtonInfo"),
                                QStringLiteral("HotSpeedButtonRegistry")};
    int controls = 0;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const QString name = c->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || qobject_cast<QMenu*>(c))
            continue;
        ++controls;
        EXPECT_EQ(c->isEnabled(), open.contains(name)) << name.toStdString();
    }
    EXPECT_GT(controls, 40);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->PopupMenu1->isEnabled());
    EXPECT_TRUE(w->Fensterwechseln1->isEnabled());
    for (const auto* name : {"PanelLeftBorder", "HotSpeedButtonOK", "HotSpeedButtonUndo",
                             "PageControl", "ListViewRanges", "EditStart1", "StatusBarProbe"})
        EXPECT_NE(w->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

// The template's own design: frame, title, memos, image buttons with their pictures, menu.
TEST_F(Template, Design) {
    BareTemplate* w = make();
    EXPECT_EQ(w->size(), QSize(292, 426));
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_EQ(w->font().pixelSize(), 11);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));

    struct Panel {
        QWidget* panel;
        QRect rect;
    } panels[] = {{w->PanelTopBorder, {0, 0, 292, 5}},
                  {w->PanelBottomBorder, {0, 421, 292, 5}},
                  {w->PanelLeftBorder, {0, 5, 5, 416}},
                  {w->PanelRightBorder, {287, 5, 5, 416}}};
    for (const Panel& p : panels) {
        EXPECT_EQ(p.panel->geometry(), p.rect) << p.panel->objectName().toStdString();
        EXPECT_EQ(p.panel->palette().color(QPalette::Window), QColor(140, 170, 230));
    }
    EXPECT_EQ(w->StaticTextTitle->geometry(), QRect(16, 8, 257, 33));
    EXPECT_TRUE(w->StaticTextTitle->font().bold());
    EXPECT_EQ(w->StaticTextTitle->font().pixelSize(), 12);
    EXPECT_EQ(w->StaticTextTitle->palette().color(QPalette::WindowText), QColor(1, 72, 178));
    EXPECT_EQ(w->StaticTextTitle->text(), QStringLiteral("Bare"));
    for (QPlainTextEdit* memo : {w->MemoHelpD, w->MemoHelpUS}) {
        EXPECT_EQ(memo->geometry(), QRect(16, 32, 259, 105));
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_EQ(memo->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(237, 242, 252));
    }
    EXPECT_TRUE(w->MemoHelpD->isVisibleTo(w));
    EXPECT_FALSE(w->MemoHelpUS->isVisibleTo(w));

    ASSERT_EQ(w->ImageList1.count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(w->ImageList1.image(i).size(), QSize(32, 32)) << i;
    struct Button {
        platform::THotSpeedButton* button;
        QPoint at;
        int image;
    } buttons[] = {{w->HotSpeedButtonOK, {16, 381}, 0},
                   {w->HotSpeedButtonUndo, {56, 381}, 2},
                   {w->HotSpeedButtonInfo, {200, 381}, 4},
                   {w->HotSpeedButtonRegistry, {240, 381}, 6}};
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.button->objectName().toStdString());
        EXPECT_EQ(b.button->geometry().topLeft(), b.at);
        EXPECT_EQ(b.button->imageIndex(), b.image);
        EXPECT_EQ(b.button->hotImageIndex(), b.image + 1);
        EXPECT_EQ(b.button->cursor().shape(), Qt::PointingHandCursor);
    }
    // The four pictures differ from each other and from their hot forms.
    const QImage ok = w->ImageList1.image(0).toImage();
    EXPECT_NE(ok, w->ImageList1.image(1).toImage());
    EXPECT_NE(ok, w->ImageList1.image(2).toImage());
    EXPECT_NE(w->ImageList1.image(4).toImage(), w->ImageList1.image(6).toImage());

    ASSERT_EQ(w->PopupMenu1->actions().size(), 1);
    EXPECT_EQ(w->PopupMenu1->actions().front(), w->Fensterwechseln1);
    EXPECT_EQ(w->Fensterwechseln1->text(), QStringLiteral("Fenster wechseln"));
    EXPECT_EQ(w->Fensterwechseln1->shortcut(), QKeySequence(Qt::Key_F12));

    // The window's context menu, also over its plain controls.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 100));
    QApplication::sendEvent(w->PanelLeftBorder, &click);
    EXPECT_TRUE(w->PopupMenu1->isVisible());
    w->PopupMenu1->hide();
    delete w;
}

// Without an opener program the registry button says so in the error box, naming the program
// and the package that brings it; the value is written all the same.
TEST_F(Template, RegistryButtonWithoutAnOpenerSaysWhy) {
    QStringList tried;
    platform::setStartDetached([&](const QString& program, const QStringList&) {
        tried << program;
        return false;
    });
    TFormVindra* w = create(1);
    ASSERT_TRUE(w);
    w->HotSpeedButtonRegistry->click();
    platform::setStartDetached(nullptr);
    EXPECT_EQ(tried, QStringList{QStringLiteral("xdg-open")});
    const QStringList errors = dialogs->texts(Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("xdg-open")) &&
                errors[0].contains(QStringLiteral("xdg-utils")))
        << errors[0].toStdString();
}

// Outer sizes and positions at their extremes, from the host's creation and from the commands:
// the window ends up on the screen's available area, never larger than it, and a hidden one no
// larger than the window system draws.
TEST_F(Template, ExtremeSizesAndPositionsStayOnTheScreen) {
    constexpr int Min = std::numeric_limits<int>::min();
    constexpr int Max = std::numeric_limits<int>::max();
    const struct {
        const char* name;
        int left, top, width, height;
    } cases[] = {
        {"all at int max", Max, Max, Max, Max},        {"all at int min", Min, Min, Min, Min},
        {"height int max", 10, 10, 600, Max},          {"width int min", 10, 10, Min, 453},
        {"past the far corner", 5000, 4000, 600, 453}, {"zero", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleCreate(c.left, c.top, c.width, c.height, 13, 0, "IP-Probe", "", 0x3FFFF, 1);
        TFormVindra* w = ProbeForm;
        ASSERT_TRUE(w);
        const QRect room = w->screen()->availableGeometry();
        const QRect outer(w->pos(), QSize(w->OuterWidth(), w->OuterHeight()));
        EXPECT_TRUE(room.contains(outer))
            << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
        for (const auto& [code, value] :
             {std::pair{10, Max}, std::pair{11, Max}, std::pair{12, Max}, std::pair{13, Max}}) {
            platform::SendMessage(w->Handle(), ModuleMessage, platform::WPARAM(code),
                                  platform::LPARAM(value));
            EXPECT_TRUE(room.contains(QRect(w->pos(), QSize(w->OuterWidth(), w->OuterHeight()))))
                << "command " << code;
        }
        w->hide();
        w->SetOuterWidth(Max);
        w->SetOuterHeight(Max);
        w->SetOuterLeft(Min);
        EXPECT_LE(w->width(), 32767);
        EXPECT_LE(w->height(), 32767);
        EXPECT_GE(w->pos().x(), -32768);
        EXPECT_TRUE(dialogs->shown.empty());
        ModuleFree();
    }
}
