// The five entry points of Vindra.so as the host calls them.
#include "support/ModuleHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTabWidget>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

using platform::HWND;

namespace {

std::set<std::string> exportedSymbols(const char* library) {
    const std::string command = std::string("nm -D --defined-only ") + library + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe)
        return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    return names;
}

QString settingsTab(QWidget* window) {
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    return pages->tabText(
        pages->indexOf(window->findChild<QWidget*>(QStringLiteral("TabSheetEinstellungen"))));
}

} // namespace

TEST(ModuleExports, OnlyTheFiveEntryPoints) {
    EXPECT_EQ(exportedSymbols(VINDRA_BIN_DIR "/Vindra.so"),
              (std::set<std::string>{"ModulChanged", "ModulCreate", "ModulFree", "ModulNr",
                                     "ModulSaveChanges"}));
}

using Exports = ModuleHost;

// The only test of this file that presses Undo: the flag is never lowered while the library
// stays loaded.
TEST_F(Exports, ModulNrFollowsUndoAndStaysRaised) {
    EXPECT_EQ(ModulNr(), 2);
    const HWND h = create();
    EXPECT_EQ(ModulNr(), 2);
    control<QAbstractButton>(h, "HotSpeedButtonUndo")->click();
    EXPECT_EQ(ModulNr(), 1);
    EXPECT_EQ(ModulFree(), 1);
    EXPECT_EQ(ModulNr(), 1);
    create();
    EXPECT_EQ(ModulNr(), 1);
}

TEST_F(Exports, ModulChangedIsAlwaysZero) {
    EXPECT_EQ(ModulChanged(), 0);
    const HWND h = create();
    EXPECT_EQ(ModulChanged(), 0);
    control<QAbstractButton>(h, "HotSpeedButtonOK")->click();
    EXPECT_EQ(ModulChanged(), 0);
    EXPECT_EQ(ModulSaveChanges(), 1);
    EXPECT_EQ(ModulChanged(), 0);
    ModulFree();
    EXPECT_EQ(ModulChanged(), 0);
}

TEST_F(Exports, ModulFreeDestroysOnceAndThenAnswersOne) {
    const HWND h = create();
    QPointer<QWidget> w = widget(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(ModulFree(), 1);
    flushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(platform::isWindow(h));
    EXPECT_EQ(ModulFree(), 1);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Exports, LanguageOneIsEnglishEveryOtherGerman) {
    for (qint32 language : {0, 2, -1, 1}) {
        SCOPED_TRACE(language);
        const HWND h = create(language);
        QWidget* w = widget(h);
        ASSERT_TRUE(w);
        // The window is the module's one top-level window of that name.
        int found = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            found += top->objectName() == QLatin1String("FormVindra") && top == w;
        EXPECT_EQ(found, 1);
        EXPECT_EQ(settingsTab(w),
                  language == 1 ? QStringLiteral("Settings") : QStringLiteral("Einstellungen"));
        EXPECT_EQ(ModulFree(), 1);
    }
}

TEST_F(Exports, ModulSaveChangesWithoutAWindowAnswersOne) {
    EXPECT_EQ(ModulSaveChanges(), 1);
    create();
    ModulFree();
    EXPECT_EQ(ModulSaveChanges(), 1);
    EXPECT_TRUE(dialogs->shown.empty());
}

// A second window: ModulFree and ModulSaveChanges act on the newest, the earlier one stays and
// still obeys the commands.
TEST_F(Exports, SecondWindow) {
    const HWND first = create();
    const HWND second = create(1);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first, second);
    QPointer<QWidget> earlier = widget(first);
    QPointer<QWidget> newer = widget(second);
    ASSERT_TRUE(earlier && newer);

    platform::SendMessage(first, moduleMessage, 10, 123);
    EXPECT_EQ(earlier->pos().x(), 123);
    EXPECT_NE(newer->pos().x(), 123);

    auto* pages = newer->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    pages->setCurrentWidget(newer->findChild<QWidget*>(QStringLiteral("TabSheetProbe")));
    EXPECT_EQ(ModulSaveChanges(), 1);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheetEinstellungen"));

    EXPECT_EQ(ModulFree(), 1);
    flushDeletes();
    EXPECT_TRUE(newer.isNull());
    ASSERT_FALSE(earlier.isNull());
    EXPECT_TRUE(earlier->isVisible());
    EXPECT_EQ(ModulFree(), 1) << "the module holds no window now";
    platform::SendMessage(first, moduleMessage, 11, 111);
    EXPECT_EQ(earlier->pos().y(), 111);
    platform::SendMessage(first, moduleMessage, 0, 0);
    flushDeletes();
    EXPECT_TRUE(earlier.isNull());
    EXPECT_TRUE(dialogs->shown.empty());
}

// On a window locked for its edition the OK button is disabled, but the host's save call
// runs the OK handler all the same: it shows the settings page.
TEST_F(Exports, ModulSaveChangesOnALockedWindow) {
    const HWND h = create(0, 12, 4096);
    QWidget* w = widget(h);
    ASSERT_TRUE(w);
    ASSERT_FALSE(control<QWidget>(h, "HotSpeedButtonOK")->isEnabled());
    auto* pages = control<QTabWidget>(h, "PageControl");
    pages->setCurrentWidget(control<QWidget>(h, "TabSheetProbe"));
    control<QAbstractButton>(h, "HotSpeedButtonOK")->click(); // ignored while disabled
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheetProbe"));
    EXPECT_EQ(ModulSaveChanges(), 1);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheetEinstellungen"));
}

TEST_F(Exports, ModulCreateAnswersZeroForEveryWindow) {
    // The creation handler's failure (a "BSControl" of another type) is the window's own: the
    // window is made and ModulCreate answers 0 as always.
    writeFile(QStringLiteral("registry.ini"), "[SOFTWARE\\Orvane\\Quillet]\r\nBSControl=sz:x\r\n");
    EXPECT_NE(create(), 0u); // create() checks the answer 0
    ModulFree();
    EXPECT_NE(create(0, 0, 0), 0u);
    ModulFree();
}
