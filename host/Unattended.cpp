/*
 * Lets the host run with nobody at the screen: boxes become lines on the error stream with a fixed
 * answer, and the sweep's result becomes one output line and an exit status. The argument check
 * and the message filter need no application object, so they can come first; a Run is made
 * afterwards. Its constructor installs the dialogs and a listener window, which feed the error
 * count and the last summary while the event loop runs. finish() then reads both, so it belongs
 * after the loop.
 */
#include "Unattended.h"

#include "platform/Error.h"
#include "platform/messages/Messages.h"
#include "platform/ui/Dialogs.h"
#include "vindra/probing/core/SweepSummary.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace unattended {

namespace {

// One line per box, whatever line breaks the text holds; no other control character reaches the
// terminal, and a NUL cannot end the line early.
void writeLine(const char* kind, const QString& text) {
    QString line = text;
    // The pair goes first, so that "a\r\nb" gives "a b"; replacing the single characters first
    // would leave two spaces.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "vindra-host: %s: %s\n", kind,
                 platform::shownText(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

class StreamDialogs : public platform::Dialogs {
  public:
    explicit StreamDialogs(Run& run) : run_(run) {}

    void message(QWidget*, const QString& text) override { writeLine("note", text); }
    void note(const QString& text) override { writeLine("note", text); }

    bool question(QWidget*, const QString& text, const QString& title) override {
        // A title is put in front, as in "Title: text (answered No)". The error count stays as it
        // is, so a refused question alone does not change the exit status.
        writeLine("note", (title.isEmpty() ? text : title + QStringLiteral(": ") + text) +
                              QCoreApplication::translate("Unattended", " (answered No)"));
        return false;
    }

    void error(QWidget*, const QString& text) override {
        // The count is what moves the exit status away from 0; notes and cancelled file dialogs
        // leave it alone.
        run_.countError();
        writeLine("error", text);
    }

    std::optional<QString> openFile(QWidget*, const platform::FileDialogOptions&) override {
        writeLine("note", QCoreApplication::translate("Unattended", "open dialog answered Cancel"));
        return std::nullopt;
    }

    std::optional<QString> saveFile(QWidget*, const platform::FileDialogOptions&) override {
        writeLine("note", QCoreApplication::translate("Unattended", "save dialog answered Cancel"));
        return std::nullopt;
    }

  private:
    // Must stay valid while the dialogs are installed: the Run installs them in its constructor
    // and takes them out in its destructor.
    Run& run_;
};

QtMessageHandler previousHandler = nullptr;

// Qt says these on every run without a desktop session or a window system, and they change
// nothing: the runtime folder Qt falls back to, and a size hint the offscreen platform ignores.
bool harmless(QtMsgType type, const QString& text) {
    // Critical and fatal messages pass on even if their text matches.
    if (type != QtWarningMsg && type != QtDebugMsg)
        return false;
    // The first text must match whole. The second names a folder that varies, so only its start
    // and closing quote are compared; the line-break test keeps a longer message with the same
    // start from being dropped.
    return text == QLatin1String("This plugin does not support propagateSizeHints()") ||
           (text.startsWith(
                QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '")) &&
            text.endsWith(QLatin1Char('\'')) && !text.contains(QLatin1Char('\n')));
}

void filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (harmless(type, text))
        return;
    if (previousHandler) {
        previousHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

} // namespace

bool requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--unattended") == 0 ||
            std::strcmp(argv[i], "--quit-after-create") == 0)
            return true;
    return false;
}

void filterHarmlessWarnings() {
    // To be called once: a second call would get filter itself back as the previous handler, and
    // filter would then call itself without end.
    previousHandler = qInstallMessageHandler(filter);
}

Run::Run(bool sweepAsked) : sweepAsked_(sweepAsked) {
    platform::setDialogs(std::make_unique<StreamDialogs>(*this));
    const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    listener_ = platform::registerWindow(
        this, [this, notice](unsigned msg, platform::WPARAM, platform::LPARAM lParam) {
            // A notice number of 0 means that the registration gave none; without this test, an
            // ordinary message numbered 0 could be read as a summary.
            if (notice != 0 && msg == notice && lParam != 0) {
                const auto* s = reinterpret_cast<const SweepSummary*>(lParam);
                // Copied, text included, so that nothing here depends on the sender's memory after
                // the handler returns. The values follow the field order of Summary: two swapped
                // counts would still compile. A later sweep replaces an earlier one.
                last_ = Summary{s->swept,
                                s->answered,
                                s->present,
                                s->silent,
                                s->unreadable,
                                s->completed,
                                QString::fromUtf8(s->historyFile)};
            }
            return platform::LRESULT(0);
        });
}

Run::~Run() {
    // The listener's function holds this object's address, so it goes before the members do.
    platform::unregisterWindow(listener_);
    platform::setDialogs(nullptr);
}

int Run::finish() {
    if (last_)
        std::printf("vindra-host: swept %lld, answered %lld, present without echo %lld, silent "
                    "%lld, history file %s\n",
                    last_->swept, last_->answered, last_->present, last_->silent,
                    platform::shownText(last_->historyFile).toLocal8Bit().constData());
    else
        std::printf("vindra-host: no sweep ran (the first argument /AUTO starts one)\n");
    // The summary is what cron mails: one that is lost is an error, not a clean end.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Saved at once, since the calls below may change errno.
        const int error = errno;
        // Counted before the status is chosen: a completed sweep whose summary line is lost ends
        // with 4 instead of 0.
        countError();
        writeLine("error", QCoreApplication::translate(
                               "Unattended", "The summary line cannot be written to the output "
                                             "stream: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    if (errors_ == 0)
        return Success;
    // With an error and no summary, the status is 5 if a sweep was asked for, else 4.
    if (!last_)
        return sweepAsked_ ? StoppedByError : CompletedWithErrors;
    return last_->completed ? CompletedWithErrors : StoppedByError;
}

} // namespace unattended
