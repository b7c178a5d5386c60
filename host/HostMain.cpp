#include "HostMain.h"
#include "HostLanguage.h"

#include "FrontPage.h"
#include "HostWindow.h"
#include "LatencyMonitor.h"
#include "ModuleLibrary.h"
#include "ModulePlace.h"
#include "Places.h"
#include "Unattended.h"
#include "platform/Error.h"
#include "platform/locale/LoginLocale.h"
#include "platform/messages/Messages.h"
#include "platform/process/Layout.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sys/resource.h>

namespace {

// One line on the error stream, whatever the text holds: control characters as the window
// shows them.
void sayOnErrorStream(const QString& text) {
    std::fprintf(stderr, "vindra-host: %s\n", platform::shownText(text).toLocal8Bit().constData());
}

// The platform plugins Qt will try: a -platform argument wins over QT_QPA_PLATFORM.
QList<QByteArray> chosenPlatforms(int argc, char** argv) {
    QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform")
            chosen = argv[i + 1];
    }
    return chosen.isEmpty() ? QList<QByteArray>{"xcb", "wayland"} : chosen.split(';');
}

// Qt fails deep inside the window system without a display; say so plainly instead. Only the
// plugins that need one are checked: offscreen, vnc and the like need none.
bool displayMissing(int argc, char** argv) {
    for (const QByteArray& platform : chosenPlatforms(argc, argv)) {
        // A plugin's options follow a colon: "xcb:foo".
        const QByteArray name = platform.split(':').front().trimmed();
        if (name == "xcb") {
            if (!qEnvironmentVariableIsEmpty("DISPLAY"))
                return false;
        } else if (name.startsWith("wayland")) {
            if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// --help and --version print and exit, with or without a display.
bool onlyPrints(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version" || arg == "--show-locale")
            return true;
    }
    return false;
}

// The host window at the top left of the screen's free area, shown, and with its frame known
// (a window manager adds it a moment later), so the module window can go beside it.
void ShowHostWindow(QWidget& host) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        host.move(screen->availableGeometry().topLeft() + QPoint(16, 16));
    host.show();
    QElapsedTimer waited;
    waited.start();
    while (QGuiApplication::platformName() == QLatin1String("xcb") &&
           host.frameGeometry() == host.geometry() && waited.elapsed() < 500)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The host's options, and what an extension adds to them.
struct HostOptions {
    const QCommandLineOption module{
        QStringList{QStringLiteral("module")}, QStringLiteral("Module library to load."),
        QStringLiteral("path"), platform::libraryDir() + QStringLiteral("Vindra.so")};
    const QCommandLineOption caption{QStringList{QStringLiteral("caption")},
                                     QStringLiteral("Window caption."), QStringLiteral("text"),
                                     QStringLiteral("IP-Probe")};
    const QCommandLineOption hint{QStringList{QStringLiteral("hint")},
                                  QStringLiteral("Window hint."), QStringLiteral("text"),
                                  QString()};
    const QCommandLineOption left{
        QStringList{QStringLiteral("left")},
        QStringLiteral("Left edge of the module window (default: beside the host window)."),
        QStringLiteral("n")};
    const QCommandLineOption top{
        QStringList{QStringLiteral("top")},
        QStringLiteral("Top edge of the module window (default: beside the host window)."),
        QStringLiteral("n")};
    const QCommandLineOption width{QStringList{QStringLiteral("width")},
                                   QStringLiteral("Outer width of the module window."),
                                   QStringLiteral("n"), QStringLiteral("600")};
    const QCommandLineOption height{QStringList{QStringLiteral("height")},
                                    QStringLiteral("Outer height of the module window."),
                                    QStringLiteral("n"), QStringLiteral("453")};
    const QCommandLineOption language{
        QStringList{QStringLiteral("language")},
        QStringLiteral("Language: 1 English, anything else German (default: 0 where the "
                       "session's language is German, else 1; see --show-locale)."),
        QStringLiteral("n")};
    const QCommandLineOption osIndex{QStringList{QStringLiteral("os-index")},
                                     QStringLiteral("Edition index, 1 to 18."), QStringLiteral("n"),
                                     QStringLiteral("13")};
    const QCommandLineOption osMask{QStringList{QStringLiteral("os-mask")},
                                    QStringLiteral("Supported editions, a bit set."),
                                    QStringLiteral("n"), QStringLiteral("262143")};
    const QCommandLineOption topic{QStringList{QStringLiteral("topic")},
                                   QStringLiteral("Help topic."), QStringLiteral("n"),
                                   QStringLiteral("1")};
    const QCommandLineOption quit{
        QStringList{QStringLiteral("quit-after-create")},
        QStringLiteral("Free the module and quit once its window is created "
                       "(with /AUTO: once the sweep has ended).")};
    const QCommandLineOption unattended{
        QStringList{QStringLiteral("unattended")},
        QStringLiteral("Nobody watches (implied by --quit-after-create), so the run ends by "
                       "itself as --quit-after-create does: with /AUTO once the sweep has ended. "
                       "Boxes become lines on stderr, questions are answered No, file dialogs "
                       "Cancel; a summary line on stdout. Without DISPLAY and WAYLAND_DISPLAY "
                       "and no platform chosen, it draws offscreen. Exit 0: no error; 5: an "
                       "error stopped the sweep; 4: the sweep completed with errors (such as "
                       "settings that could not be read, so the built-in ones were swept).")};
    const QCommandLineOption inDataFolder{
        QStringList{QStringLiteral("in-data-folder")},
        QStringLiteral("Run in the per-user data folder, $XDG_DATA_HOME/vindra "
                       "(~/.local/share/vindra), made if missing, so that a relative history "
                       "file name lands there.")};
    const QCommandLineOption showLocale{
        QStringList{QStringLiteral("show-locale")},
        QStringLiteral("Print the locale that dates are written and read in, the language, and "
                       "where each comes from, then exit. Dates take LC_ALL where it is set, "
                       "else LC_TIME (then LANG) of ~/.config/locale.conf, else the account's "
                       "formats, else /etc/locale.conf and /etc/default/locale, so that every "
                       "run of a user writes the same dates.")};
    const QCommandLineOption results{
        QStringList{QStringLiteral("results")},
        QStringLiteral("At the end of each sweep, write its rows to the file (.csv: RFC 4180 with "
                       "a header row; .jsonl: one JSON object a line), replacing it whole: "
                       "address, status, response time, name, answer time, the last answer "
                       "before the sweep, how the host was seen, its MAC address and maker, "
                       "times in ISO 8601. A relative name is taken in the current folder, as "
                       "the history file's is."),
        QStringLiteral("file")};
    QCommandLineOption latency{
        QStringList{QStringLiteral("measure-latency")},
        QStringLiteral("Benchmarks: note the event loop's worst gap in the file."),
        QStringLiteral("file")};
    QCommandLineOption frontPage{
        QStringList{QStringLiteral("front-page")},
        QStringLiteral("Benchmarks: the module window's page of this name comes to the front "
                       "when the window is shown."),
        QStringLiteral("page")};

    HostOptions() {
        latency.setFlags(QCommandLineOption::HiddenFromHelp);
        frontPage.setFlags(QCommandLineOption::HiddenFromHelp);
    }

    void addTo(QCommandLineParser& parser, const QList<QCommandLineOption>& more) const {
        parser.setApplicationDescription(QStringLiteral(
            "Loads Vindra.so and opens its window beside the host's. A first argument of exactly "
            "/AUTO makes the module sweep its ticked ranges at every show. Ctrl+Q, or closing "
            "the host's window, quits."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({module, caption, hint, left, top, width, height, language, osIndex,
                           osMask, topic, quit, unattended, inDataFolder, showLocale, results});
        parser.addOptions(more);
        parser.addOption(latency);
        parser.addOption(frontPage);
        parser.addPositionalArgument(QStringLiteral("/AUTO"),
                                     QStringLiteral("Sweep at every show."),
                                     QStringLiteral("[/AUTO]"));
    }
};

// What must hold before any application is made; an exit status when it does not.
// Each thread's event loop takes descriptors of its own, and GLib ends the process with a trap
// where it gets none: a limit too low for a sweep is raised as far as the hard one allows, and
// where that is not enough the run ends at once, saying why.
constexpr rlim_t kFilesNeeded = 64;

bool enoughFiles(const QByteArray& sessionLanguage) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kFilesNeeded)
        return true;
    limit.rlim_cur = std::min(limit.rlim_max, kFilesNeeded);
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kFilesNeeded)
        return true;
    sayOnErrorStream(
        EarlyText(sessionLanguage,
                  QT_TRANSLATE_NOOP("HostMain", "error: this process may open only %1 files at "
                                                "once (ulimit -n); the host needs at least %2"))
            .arg(static_cast<qulonglong>(limit.rlim_max))
            .arg(static_cast<qulonglong>(kFilesNeeded)));
    return false;
}

std::optional<int> refusedStart(int argc, char** argv, bool unattendedRequested,
                                const QByteArray& sessionLanguage) {
    if (!enoughFiles(sessionLanguage))
        return 1;
    if (unattendedRequested) {
        unattended::filterHarmlessWarnings();
        places::chooseOffscreenWithoutDisplay(argc, argv);
    }
    if (!onlyPrints(argc, argv) && displayMissing(argc, argv)) {
        // An offscreen window that someone would work in is one nobody sees or closes: such a run
        // never ends. Only an unattended run ends by itself, so only that is offered.
        const char* const text =
            unattendedRequested
                ? QT_TRANSLATE_NOOP("HostMain",
                                    "no display (DISPLAY and WAYLAND_DISPLAY are not set); to run "
                                    "without one: %1 -platform offscreen ...")
                : QT_TRANSLATE_NOOP("HostMain",
                                    "no display (DISPLAY and WAYLAND_DISPLAY are not set): the "
                                    "window needs one; to sweep without one: %1 /AUTO "
                                    "--quit-after-create");
        sayOnErrorStream(EarlyText(sessionLanguage, text).arg(QString::fromLocal8Bit(argv[0])));
        return 2;
    }
    return std::nullopt;
}

// Loads the module, places and creates its window beside the host's, and runs until the run
// ends: at once with --quit-after-create or --unattended, else when the event loop does.
int runHost(const QCommandLineParser& parser, const HostOptions& o, bool unattendedRequested,
            int languageId, const HostExtension& extension) {
    // The host registers the protocol message by the same name as the module.
    const unsigned message = platform::RegisterWindowMessage(ModuleMessageName);
    ModuleLibrary library(parser.value(o.module));
    const auto create = [&](const QRect& outer) {
        library.ModulCreate(outer.left(), outer.top(), outer.width(), outer.height(),
                            parser.value(o.osIndex).toInt(), languageId,
                            parser.value(o.caption).toLocal8Bit().constData(),
                            parser.value(o.hint).toLocal8Bit().constData(),
                            parser.value(o.osMask).toUInt(), parser.value(o.topic).toInt());
    };
    HostWindow host(library, message, create);
    std::optional<unattended::Run> unattendedRun;
    if (unattendedRequested)
        // The module sweeps when its first argument is exactly /AUTO.
        unattendedRun.emplace(platform::arguments().value(1) == QLatin1String("/AUTO"));
    ShowHostWindow(host);
    const auto given = [&](const QCommandLineOption& option) {
        return parser.isSet(option) ? std::optional(OptionNumber(parser.value(option)))
                                    : std::nullopt;
    };
    const QRect outer = ModulePlace(
        host.placeBeside(OptionNumber(parser.value(o.width)), OptionNumber(parser.value(o.height))),
        given(o.left), given(o.top));
    host.setModulePlace(outer);

    if (extension.beforeCreate)
        extension.beforeCreate(parser);
    std::optional<FrontPage> front;
    if (parser.isSet(o.frontPage))
        front.emplace(parser.value(o.frontPage));
    std::optional<LatencyMonitor> monitor;
    if (parser.isSet(o.latency))
        monitor.emplace(parser.value(o.latency)); // times the creation from here
    create(outer);
    if (monitor)
        monitor->createEnded();
    if (extension.afterCreate)
        if (const std::optional<int> ended = extension.afterCreate(parser)) {
            library.ModulFree();
            return *ended;
        }
    // The user may close the host's window while the creation runs (with /AUTO, a whole
    // sweep): no event loop ran yet to quit on it, and the loop would then wait for nothing.
    // Nobody can close the window of an unattended run: it ends here as well.
    if (parser.isSet(o.quit) || unattendedRequested || !host.isVisible()) {
        library.ModulFree();
        return unattendedRun ? unattendedRun->finish() : 0;
    }
    const int result = QApplication::exec();
    library.ModulFree();
    return unattendedRun && result == 0 ? unattendedRun->finish() : result;
}

} // namespace

int HostMain(int argc, char** argv, const HostExtension& extension) {
    // Every run of the user writes and reads dates alike, the desktop's and the timer's.
    const std::vector<platform::LocaleSource> locales = platform::loginLocaleSources();
    for (const QString& note : platform::adoptLoginLocale(locales))
        sayOnErrorStream(note);
    const QByteArray sessionLanguage = platform::sessionLanguage(locales).name;
    const bool unattendedRequested = unattended::requested(argc, argv);
    if (const std::optional<int> refused =
            refusedStart(argc, argv, unattendedRequested, sessionLanguage))
        return *refused;
    // Help and version need no window system, so no QApplication is made for them.
    std::optional<QCoreApplication> printing;
    std::optional<QApplication> windows;
    QCoreApplication& app =
        onlyPrints(argc, argv) ? printing.emplace(argc, argv) : windows.emplace(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vindra-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VINDRA_VERSION));
    UseSessionLanguage(sessionLanguage);

    const HostOptions options;
    QCommandLineParser parser;
    options.addTo(parser, extension.options);
    parser.process(app);
    // Which language the module speaks is the host's to choose: the session's, where the user
    // does not say.
    const int languageId = parser.isSet(options.language) ? parser.value(options.language).toInt()
                                                          : ModuleLanguageOf(sessionLanguage);
    if (parser.isSet(options.showLocale)) {
        std::printf(
            "%s%s\n", platform::describeLocales(locales).toLocal8Bit().constData(),
            QCoreApplication::translate("HostMain", "module language: %1 (%2)")
                .arg(languageId)
                .arg(languageId == 1 ? QStringLiteral("English") : QStringLiteral("Deutsch"))
                .toLocal8Bit()
                .constData());
        return 0;
    }
    // The module writes the file; its name is checked here, before any sweep runs for nothing.
    if (parser.isSet(options.results)) {
        const QString suffix = QFileInfo(parser.value(options.results)).suffix().toLower();
        if (suffix != QLatin1String("csv") && suffix != QLatin1String("jsonl")) {
            sayOnErrorStream(QStringLiteral("the results file \"%1\" must end in .csv or .jsonl")
                                 .arg(parser.value(options.results)));
            return 1;
        }
    }
    if (parser.isSet(options.inDataFolder)) {
        const QString failed = places::enterDataFolder();
        if (!failed.isEmpty()) {
            sayOnErrorStream(failed);
            return 1;
        }
    }
    try {
        return runHost(parser, options, unattendedRequested, languageId, extension);
    } catch (const std::exception& e) {
        sayOnErrorStream(QString::fromUtf8(e.what()));
        return 1;
    }
}
