/*
 * Builds and takes down the surroundings in which tests run the module window: a temporary folder
 * as current and executable folder, scripted dialogs, fixed screen resolution and reset module
 * globals. SetUp prepares all this before create() makes the window, and TearDown frees the window
 * before it withdraws what the window may still use. The sweep fixture adds the scripted backend
 * and a fixed clock around the same steps. The remaining helpers write and read files in the
 * folder and read the result list through its model.
 */
#include "WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/locale/DateTimeText.h"
#include "platform/process/Process.h"
#include "platform/ui/Screen.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStatusBar>
#include <QTreeView>

void WindowFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    qputenv("VINDRA_REGISTRY", path(QStringLiteral("registry.ini")).toLocal8Bit());
    platform::setExecutableDir(dir.path() + QLatin1Char('/'));
    platform::setArguments(QStringList{QStringLiteral("vindra-host")});
    platform::setScreenDpiX(96);
    // The platform takes ownership; the raw pointer kept in dialogs is good until TearDown
    // installs nullptr.
    auto scripted = std::make_unique<platform::ScriptedDialogs>();
    dialogs = scripted.get();
    platform::setDialogs(std::move(scripted));
    // The history file's built-in name is relative to the current folder.
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // Each test starts as a freshly loaded library would.
    LanguageId = 0;
    HostOsIndex = 0;
    ValidOsMask = 0;
    SystemSupported = false;
    SettingsDir.clear();
    ProbeWindowShown = false;
}

void WindowFixture::TearDown() {
    // Skipped when a test made no window or has already freed it.
    if (ProbeForm)
        ModuleFree();
    // Leaves the temporary folder before the dir member removes it.
    QDir::setCurrent(previousDir);
    platform::setDialogs(nullptr);
    dialogs = nullptr;
    platform::setExecutableDir(std::nullopt);
    platform::setArguments(std::nullopt);
    platform::setScreenDpiX(std::nullopt);
}

// The window belongs to the module, not to the caller; TearDown frees it through ModuleFree.
TFormVindra* WindowFixture::create(qint32 language, qint32 hostOsIndex, quint32 validOsMask) {
    ModuleCreate(100, 100, 600, 453, hostOsIndex, language, "IP-Probe", "", validOsMask, 1);
    return ProbeForm;
}

QString WindowFixture::path(const QString& name) const {
    return dir.filePath(name);
}

void WindowFixture::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty, just like an empty one.
QByteArray WindowFixture::readFile(const QString& name) const {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The [RANGES] header follows global directly, so a last line without its CR LF would swallow the
// header. Each range becomes one line, its start address, an equals sign and the text from
// RangeLineValue.
void WindowFixture::writeSettings(const QByteArray& global,
                                  const std::vector<RangeEntry>& ranges) const {
    QByteArray bytes = "[GLOBAL]\r\n" + global + "[RANGES]\r\n";
    for (const RangeEntry& r : ranges)
        bytes += r.start.toUtf8() + '=' + RangeLineValue(r).toUtf8() + "\r\n";
    writeFile(QStringLiteral("PROBE.ini"), bytes);
}

// Both pointers are kept by the connection and must outlive it. The function behind each is looked
// up at every message, so a test can set it after connecting, but the pointer itself must not be
// null.
void WindowFixture::recordStatus(TFormVindra* w, QStringList* texts,
                                 const std::function<void(const QString&)>* each) {
    QObject::connect(w->StatusBarProbe, &QStatusBar::messageChanged, w->StatusBarProbe,
                     [texts, each](const QString& text) {
                         *texts << text;
                         if (*each)
                             (*each)(text);
                     });
}

// The backend has to be in place before a test calls create(), so that the window sweeps against
// it.
void ScriptedSweepFixture::SetUp() {
    WindowFixture::SetUp();
    auto scripted = std::make_unique<platform::net::ScriptedProbeBackend>();
    backend = scripted.get();
    platform::net::setProbeBackend(std::move(scripted));
    useSweepClock();
}

// The base class frees the window first, while the backend that may still hold its callbacks
// exists; after that the backend pointer must not be used.
void ScriptedSweepFixture::TearDown() {
    WindowFixture::TearDown();
    platform::net::setProbeBackend(nullptr);
    forgetSweepClock();
}

void WindowFixture::useSweepClock() {
    platform::setClock([] { return QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9)); });
    platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
}

void WindowFixture::forgetSweepClock() {
    platform::setClock({});
    platform::setDateTimeFormat(std::nullopt);
}

int WindowFixture::resultRows(TFormVindra* w) {
    return w->ListView->model()->rowCount();
}

QString WindowFixture::resultText(TFormVindra* w, int row, int column) {
    return w->ListView->model()->index(row, column).data(Qt::DisplayRole).toString();
}

// Drawn at a fixed size so that images can be compared; a row without an icon gives a null image.
QImage WindowFixture::resultLamp(TFormVindra* w, int row) {
    const QVariant lamp = w->ListView->model()->index(row, 0).data(Qt::DecorationRole);
    return qvariant_cast<QIcon>(lamp).pixmap(16, 16).toImage();
}
