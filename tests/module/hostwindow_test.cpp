// The host's window: each action of its menu and toolbar sends the command it stands for, and
// the module window goes beside the host's.
#include "host/HostLanguage.h"
#include "host/HostWindow.h"
#include "vindra/module/ModuleApi.h"
#include "vindra/probing/core/SweepSummary.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// A stand-in module window that keeps what it is sent.
struct ModuleWindowDouble {
    // The handler keeps a pointer to this object, so the double must stay where it was built: a
    // copy would not receive anything, and its destructor would unregister the same handle.
    explicit ModuleWindowDouble(unsigned message) : message(message) {
        handle = platform::registerWindow(
            &owner, [this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
                // The constructor's parameter hides the field of the same name and is not
                // captured, hence the explicit this.
                if (msg == this->message)
                    received.emplace_back(int(w), int(l));
                return platform::LRESULT(0);
            });
    }
    // The handler goes before the members do, so no late message can write to a destroyed vector.
    ~ModuleWindowDouble() { platform::unregisterWindow(handle); }
    QObject owner;
    unsigned message;
    platform::HWND handle = 0;
    // Each entry is the command and then its argument.
    std::vector<std::pair<int, int>> received;
};

// Members are built in the order they are declared and destroyed in reverse, so library, message
// and opened must stay above host, which is given the first two and whose callback writes to the
// third. The callback only notes the rectangle asked for; no module window is made.
class HostWindowTest : public ::testing::Test {
  protected:
    ModuleLibrary library{QStringLiteral(VINDRA_BIN_DIR "/closing-host-module.so")};
    unsigned message = platform::RegisterWindowMessage(ModuleMessageName);
    std::vector<QRect> opened;
    HostWindow host{library, message, [this](const QRect& outer) { opened.push_back(outer); }};

    QAction* action(const char* name) { return host.findChild<QAction*>(QLatin1String(name)); }
};

TEST_F(HostWindowTest, ActionsSendTheirCommands) {
    ModuleWindowDouble module(message);
    const struct {
        const char* action;
        int command;
    } cases[] = {
        {"HostShow", CommandShow}, {"HostFront", CommandShow}, {"HostClose", CommandClose}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        QAction* a = action(c.action);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->text().isEmpty());
        EXPECT_FALSE(a->shortcut().isEmpty()) << "every action has a key";
        // Emptied for each case, so that a size of 1 means one command per trigger and not a sum
        // over the cases.
        module.received.clear();
        a->trigger();
        ASSERT_EQ(module.received.size(), 1u);
        EXPECT_EQ(module.received[0].first, c.command);
        EXPECT_FALSE(host.statusBar()->currentMessage().isEmpty());
    }
    // The exports the host calls answer in the status bar.
    action("HostSaveChanges")->trigger();
    EXPECT_EQ(host.statusBar()->currentMessage(), QStringLiteral("The module saved its changes."));
    // A module window was registered all along, so the show actions had to send to it and not ask
    // for a new one.
    EXPECT_TRUE(opened.empty());
}

// Without a module window, showing it opens a new one beside the host's window.
TEST_F(HostWindowTest, ShowWithoutAWindowOpensOneBeside) {
    host.move(host.screen()->availableGeometry().topLeft());
    host.resize(300, 200);
    host.show();
    // On a screen that starts at 0,0 this place lies right on top of the host's window. The host
    // therefore has to shift it, keeping the size of 300 x 200 and staying on the screen.
    host.setModulePlace(QRect(0, 0, 300, 200));
    action("HostShow")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].intersects(host.frameGeometry()));
    EXPECT_TRUE(host.screen()->availableGeometry().contains(opened[0]));
    EXPECT_EQ(opened[0].size(), QSize(300, 200));
}

} // namespace

TEST_F(HostWindowTest, StatusBarShowsTheSummaryOfEachSweepsEnd) {
    const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    ASSERT_NE(notice, 0u);
    const QLabel* label = host.findChild<QLabel*>(QStringLiteral("HostSweepSummary"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().isEmpty());
    const SweepSummary first{254, 12, 233, 0, true, "/h/ZelProbeReport.txt", 63'400, 9};
    platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                          platform::LPARAM(reinterpret_cast<std::intptr_t>(&first)));
    EXPECT_EQ(label->text(), "Sweep ended: swept 254, answered 12, present without echo 9, "
                             "silent 233 in 1 min 3 s");
    const SweepSummary second{3, 1, 2, 0, false, "/h/ZelProbeReport.txt", 2'450, 0};
    platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                          platform::LPARAM(reinterpret_cast<std::intptr_t>(&second)));
    // Without a host seen by the second look alone, the summary does not name them.
    EXPECT_EQ(label->text(), "Sweep stopped: swept 3, answered 1, silent 2 in 2.5 s");
}

// The longest summary, German with hosts present without an echo, shows whole at the window's
// first width, beside the module's answer in the status bar.
TEST(HostWindowLanguage, TheLongestSummaryShowsWhole) {
    ModuleLibrary library{QStringLiteral(VINDRA_BIN_DIR "/closing-host-module.so")};
    const unsigned message = platform::RegisterWindowMessage(ModuleMessageName);
    const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    const SweepSummary longest{65'536,    40'000, 20'000, 0, true, "/h/ZelProbeReport.txt",
                               3'723'000, 5'536};
    for (const char* locale : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(locale);
        UseHostLanguage(QLocale(QLatin1String(locale)));
        HostWindow host{library, message, [](const QRect&) {}};
        host.show();
        platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                              platform::LPARAM(reinterpret_cast<std::intptr_t>(&longest)));
        QCoreApplication::processEvents();
        const QLabel* label = host.findChild<QLabel*>(QStringLiteral("HostSweepSummary"));
        ASSERT_TRUE(label);
        ASSERT_TRUE(label->isVisible());
        // The room the text takes, laid out as the label lays it out, within the room it has.
        const QRect room = label->contentsRect();
        const QRect needed =
            QFontMetrics(label->font())
                .boundingRect(QRect(0, 0, room.width(), 1 << 20),
                              label->wordWrap() ? int(Qt::TextWordWrap) : 0, label->text());
        EXPECT_LE(needed.width(), room.width()) << "cut at the side";
        EXPECT_LE(needed.height(), room.height()) << "cut at the bottom";
        const QRect shown(label->mapTo(&host, QPoint(0, 0)), label->size());
        EXPECT_TRUE(host.rect().contains(shown)) << "beyond the window's edge";
    }
}

// A German host writes its seconds with a decimal comma, as the rest of its window would.
TEST(HostWindowLanguage, SummaryWritesNumbersInTheHostsLocale) {
    ModuleLibrary library{QStringLiteral(VINDRA_BIN_DIR "/closing-host-module.so")};
    const unsigned message = platform::RegisterWindowMessage(ModuleMessageName);
    const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    const auto summary = [&](const SweepSummary& s) {
        HostWindow host{library, message, [](const QRect&) {}};
        platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                              platform::LPARAM(reinterpret_cast<std::intptr_t>(&s)));
        return host.findChild<QLabel*>(QStringLiteral("HostSweepSummary"))->text();
    };
    const SweepSummary stopped{3, 1, 1, 0, false, "/h/ZelProbeReport.txt", 2'450, 1};
    UseHostLanguage(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(summary(stopped),
              "Durchlauf abgebrochen: 3 geprüft, 1 geantwortet, 1 ohne Echo anwesend, 1 still in "
              "2,5 s");
    UseHostLanguage(QLocale(QStringLiteral("en_GB")));
    EXPECT_EQ(summary(stopped),
              "Sweep stopped: swept 3, answered 1, present without echo 1, silent 1 in 2.5 s");
}

TEST_F(HostWindowTest, SmallDialogsShowTheirWholeTitle) {
    for (const char* name : {"HostMove", "HostResize"}) {
        SCOPED_TRACE(name);
        int width = 0;
        QString title;
        // The action opens a modal dialog and trigger() returns only once it is closed. The timer
        // is therefore set first: it fires inside the dialog's own event loop, takes the
        // measurements and rejects the dialog. Without it the test would hang.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            title = dialog->windowTitle();
            width = dialog->width();
            static_cast<QDialog*>(dialog)->reject();
        });
        action(name)->trigger();
        // Still empty if no modal dialog was up when the timer fired, so a dialog that never
        // opened fails here instead of passing unmeasured.
        ASSERT_FALSE(title.isEmpty());
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        // The title and at least an icon and three buttons of the frame beside it.
        EXPECT_GE(width, metrics.horizontalAdvance(title) + 4 * metrics.height()) << width;
    }
}

namespace {

// The status bar says only what the module answers: ModulChanged answers 0 whatever the window
// holds, so its 0 is no "no unsaved changes".
TEST_F(HostWindowTest, StatusBarClaimsNoSavedStateTheModuleDoesNotReport) {
    const QLabel* answers = host.findChild<QLabel*>(QStringLiteral("HostAnswers"));
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->text(), QStringLiteral("No defaults requested"));
    // Case is ignored so that "Changes" at the start of a sentence would be caught too.
    EXPECT_FALSE(answers->text().contains(QLatin1String("changes"), Qt::CaseInsensitive));
}

// The host's window speaks the system's language, not the module's: German on a German system.
TEST(HostWindowLanguage, FollowsTheSystemsLanguage) {
    ModuleLibrary library{QStringLiteral(VINDRA_BIN_DIR "/closing-host-module.so")};
    const unsigned message = platform::RegisterWindowMessage(ModuleMessageName);
    // Collects the titles of the top-level menus in their order and then the quit action's text,
    // from a host built in the language set just before. The lists below therefore also fix the
    // number of menus at two.
    const auto texts = [&] {
        HostWindow host{library, message, [](const QRect&) {}};
        QStringList out;
        for (const QAction* a : host.menuBar()->actions())
            out << a->text();
        out << host.findChild<QAction*>(QStringLiteral("HostQuit"))->text();
        return out;
    };
    UseHostLanguage(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(texts(), (QStringList{"&Modul", "&Hilfe", "&Beenden"}));
    UseHostLanguage(QLocale(QStringLiteral("en_GB")));
    EXPECT_EQ(texts(), (QStringList{"&Module", "&Help", "&Quit"}));
}

} // namespace
