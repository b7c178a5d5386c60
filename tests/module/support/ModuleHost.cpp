/*
 * Runs the Vindra module inside the test process: it loads the shared library, points the platform
 * layer at a temporary folder and test doubles, and calls the exports it resolves. SetUp has to
 * succeed first, because create() needs the resolved pointers and send() the registered message
 * id. Each create() stores the new window and its widget in made_, which widget() searches and
 * TearDown walks to close what is left. TearDown drops the dialogs double and the other overrides
 * only after that.
 */
#include "ModuleHost.h"

#include "platform/process/Process.h"
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <thread>

namespace {

const char* const modulePath = VINDRA_BIN_DIR "/Vindra.so";

template <class F> F resolve(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

} // namespace

void ModuleHost::SetUp() {
    // A failed ASSERT returns from here at once and GoogleTest still calls TearDown, so what
    // TearDown uses must be valid from its initializer on.
    ASSERT_TRUE(dir.isValid());
    // Set before the module is first loaded and before every window: nothing outside the test
    // folder is read or written.
    qputenv("VINDRA_REGISTRY", QFile::encodeName(dir.filePath(QStringLiteral("registry.ini"))));
    platform::setExecutableDir(dir.path() + QLatin1Char('/'));
    platform::setArguments(QStringList{QStringLiteral("vindra-host")});
    platform::setScreenDpiX(96);
    // Records the start and answers success without launching anything. The lambda holds this, so
    // TearDown must clear it before the fixture dies.
    platform::setStartDetached([this](const QString& program, const QStringList& args) {
        started.push_back(QStringList{program} + args);
        return true;
    });
    // The raw pointer is taken before the move empties scripted; it is good until TearDown
    // replaces the dialogs.
    auto scripted = std::make_unique<platform::ScriptedDialogs>();
    dialogs = scripted.get();
    platform::setDialogs(std::move(scripted));

    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. The handle is
    // never closed, so the resolved pointers stay valid.
    void* library = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ModulNr = resolve<IntFn>(library, "ModulNr");
    ModulSaveChanges = resolve<IntFn>(library, "ModulSaveChanges");
    ModulChanged = resolve<IntFn>(library, "ModulChanged");
    ModulFree = resolve<IntFn>(library, "ModulFree");
    ModulCreate = resolve<CreateFn>(library, "ModulCreate");
    ASSERT_TRUE(ModulNr && ModulSaveChanges && ModulChanged && ModulFree && ModulCreate);
    // The host registers the message by the same name and so gets the module's id.
    moduleMessage = platform::RegisterWindowMessage("Orvane");
    ASSERT_NE(moduleMessage, 0u);
}

void ModuleHost::TearDown() {
    if (ModulFree)
        ModulFree();
    // Windows the module no longer holds (an earlier one of two) are closed as the host would.
    for (const Made& m : made_)
        if (platform::isWindow(m.handle))
            platform::SendMessage(m.handle, moduleMessage, 0, 0);
    flushDeletes();
    platform::setDialogs(nullptr);
    dialogs = nullptr;
    platform::setStartDetached(nullptr);
    platform::setExecutableDir(std::nullopt);
    platform::setArguments(std::nullopt);
    platform::setScreenDpiX(std::nullopt);
}

platform::HWND ModuleHost::create(qint32 language, qint32 hostOsIndex, quint32 validOsMask,
                                  qint32 helpTopicId) {
    const std::vector<platform::HWND> before = platform::windowList();
    const QWidgetList widgetsBefore = QApplication::topLevelWidgets();
    // The export takes hostOsIndex before language, the reverse of create(); both are integers, so
    // a swap would still compile.
    EXPECT_EQ(ModulCreate(100, 100, 600, 453, hostOsIndex, language, "IP-Probe", "", validOsMask,
                          helpTopicId),
              0);
    // The export answers only a status, so the new window is found by comparing the lists from
    // before and after; with several new ones the last listed wins.
    Made made{0, nullptr};
    for (platform::HWND h : platform::windowList())
        if (std::find(before.begin(), before.end(), h) == before.end())
            made.handle = h;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!widgetsBefore.contains(w) && w->objectName() == QLatin1String("FormVindra"))
            made.widget = w;
    made_.push_back(made);
    return made.handle;
}

QWidget* ModuleHost::widget(platform::HWND window) const {
    for (const Made& m : made_)
        if (m.handle == window)
            return m.widget;
    return nullptr;
}

platform::LRESULT ModuleHost::send(platform::HWND window, platform::WPARAM wParam,
                                   platform::LPARAM lParam, bool fromOtherThread, unsigned msg) {
    if (msg == 0)
        msg = moduleMessage;
    if (!fromOtherThread)
        return platform::SendMessage(window, msg, wParam, lParam);
    std::atomic<bool> done{false};
    // A plain variable is enough: it is written before done is set and read after join().
    platform::LRESULT answer = 0;
    std::thread sender([&] {
        answer = platform::SendMessage(window, msg, wParam, lParam);
        done = true;
    });
    // The message is delivered to this thread, which owns the window.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    sender.join();
    return answer;
}

void ModuleHost::flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ModuleHost::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
}
