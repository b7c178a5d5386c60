// The host's window: each action of its menu and toolbar sends the command it stands for, and
// the module window goes beside the host's.
#include "host/HostWindow.h"
#include "vindra/module/ModuleApi.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// A stand-in module window that keeps what it is sent.
struct ModuleWindowDouble {
    explicit ModuleWindowDouble(unsigned message) : message(message) {
        handle = platform::registerWindow(
            &owner, [this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
                if (msg == this->message)
                    received.emplace_back(int(w), int(l));
                return platform::LRESULT(0);
            });
    }
    ~ModuleWindowDouble() { platform::unregisterWindow(handle); }
    QObject owner;
    unsigned message;
    platform::HWND handle = 0;
    std::vector<std::pair<int, int>> received;
};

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
        module.received.clear();
        a->trigger();
        ASSERT_EQ(module.received.size(), 1u);
        EXPECT_EQ(module.received[0].first, c.command);
        EXPECT_FALSE(host.statusBar()->currentMessage().isEmpty());
    }
    // The exports the host calls answer in the status bar.
    action("HostSaveChanges")->trigger();
    EXPECT_EQ(host.statusBar()->currentMessage(), QStringLiteral("The module saved its changes."));
    EXPECT_TRUE(opened.empty());
}

// Without a module window, showing it opens a new one beside the host's window.
TEST_F(HostWindowTest, ShowWithoutAWindowOpensOneBeside) {
    host.move(host.screen()->availableGeometry().topLeft());
    host.resize(300, 200);
    host.show();
    host.setModulePlace(QRect(0, 0, 300, 200));
    action("HostShow")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].intersects(host.frameGeometry()));
    EXPECT_TRUE(host.screen()->availableGeometry().contains(opened[0]));
    EXPECT_EQ(opened[0].size(), QSize(300, 200));
}

} // namespace

namespace {

// The status bar says only what the module answers: ModulChanged answers 0 whatever the window
// holds, so its 0 is no "no unsaved changes".
TEST_F(HostWindowTest, StatusBarClaimsNoSavedStateTheModuleDoesNotReport) {
    const QLabel* answers = host.findChild<QLabel*>(QStringLiteral("HostAnswers"));
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->text(), QStringLiteral("No defaults requested"));
    EXPECT_FALSE(answers->text().contains(QLatin1String("changes"), Qt::CaseInsensitive));
}

} // namespace
