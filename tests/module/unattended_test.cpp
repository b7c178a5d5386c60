// The host's unattended service on its own: every box one line on the error stream, questions
// answered No and file dialogs Cancel at once, the exit status from what was shown and the
// sweep's end notice, and only the known harmless warnings dropped.
#include "host/Unattended.h"
#include "platform/messages/Messages.h"
#include "platform/ui/Dialogs.h"
#include "vindra/probing/core/SweepSummary.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What the process writes to one of its streams while it lives.
class Captured {
  public:
    // Flushing first sends text already buffered to the real stream and not into the file. O_TRUNC
    // starts each capture empty, which matters where a test reuses a file name.
    Captured(int fd, const QString& file) : fd_(fd), file_(file) {
        std::fflush(nullptr);
        saved_ = dup(fd);
        const int to =
            open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(to, fd);
        close(to);
    }
    // Answers all that was written so far, while capturing goes on: the flush moves stdio's
    // buffers into the file, and a separate QFile reads it from the start.
    QByteArray text() {
        std::fflush(nullptr);
        QFile f(file_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    ~Captured() {
        // Flushed before the switch back, or buffered text would land on the restored stream.
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
    }

  private:
    int fd_, saved_;
    QString file_;
};

void sendEnd(bool completed, long long unreadable) {
    const QByteArray file = "/srv/probe/ZelProbeReport.txt";
    const SweepSummary s{5, 3, 1, unreadable, completed, file.constData(), 1500, 1};
    platform::SendMessage(platform::HWND_BROADCAST,
                          platform::RegisterWindowMessage(SweepEndedMessageName), 0,
                          platform::LPARAM(reinterpret_cast<std::intptr_t>(&s)));
}

TEST(Unattended, BoxesBecomeLinesAndNothingWaits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray err;
    {
        // Declared before the capture, so the capture is destroyed first and the stream is
        // restored before the run ends.
        unattended::Run run;
        Captured capture(2, dir.filePath("err"));
        platform::dialogs().message(nullptr, QStringLiteral("Abbruch"));
        EXPECT_FALSE(platform::dialogs().question(nullptr, QStringLiteral("Range löschen?"),
                                                  QStringLiteral("Frage")));
        EXPECT_EQ(platform::dialogs().openFile(nullptr, {}), std::nullopt);
        EXPECT_EQ(platform::dialogs().saveFile(nullptr, {}), std::nullopt);
        // Both kinds of line break, with and without a carriage return, must become one space, to
        // keep one box on one line.
        platform::dialogs().error(nullptr, QStringLiteral("first line\nsecond line\r\nthird"));
        err = capture.text();
    }
    EXPECT_EQ(err, QByteArray("vindra-host: note: Abbruch\n"
                              "vindra-host: note: Frage: Range löschen? (answered No)\n"
                              "vindra-host: note: open dialog answered Cancel\n"
                              "vindra-host: note: save dialog answered Cancel\n"
                              "vindra-host: error: first line second line third\n"));
}

TEST(Unattended, StoredTextReachesTheTerminalEscapedAndWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray err;
    {
        unattended::Run run;
        Captured capture(2, dir.filePath("err"));
        // A stored value with a terminal's escape sequence, a NUL, a C1 control and a
        // right-to-left override, followed by more addresses the line must still name.
        const QString text = QStringLiteral("10.0.0.1 (\"\x1b]0;owned\x07\") ") + QChar(0) +
                             QStringLiteral(" 10.0.0.2 (\"a\tb\") ") + QChar(0x9b) + QChar(0x202e) +
                             QStringLiteral("10.0.0.3\x7f");
        platform::dialogs().error(nullptr, text);
        platform::dialogs().message(nullptr, QStringLiteral("note\x1b[2J"));
        err = capture.text();
    }
    EXPECT_EQ(err,
              QByteArray("vindra-host: error: 10.0.0.1 (\"\\x1B]0;owned\\x07\") \\x00 10.0.0.2 "
                         "(\"a\\x09b\") U+009BU+202E10.0.0.3\\x7F\n"
                         "vindra-host: note: note\\x1B[2J\n"));
}

TEST(Unattended, ExitStatusAndSummaryLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        int errors;
        int notices; // 0: no sweep ran
        bool completed;
        bool asked; // /AUTO asked for a sweep
        int status;
    };
    const Case cases[] = {
        {"completed, no error", 0, 1, true, true, 0},
        {"completed, stored texts named", 1, 1, true, true, 4},
        {"stopped by an error", 1, 1, false, true, 5},
        {"error, /AUTO, no sweep", 1, 0, false, true, 5},
        {"error, no sweep asked for", 1, 0, false, false, 4},
        {"nothing at all", 0, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unattended::Run run(c.asked);
        Captured err(2, dir.filePath("err"));
        Captured out(1, dir.filePath("out"));
        for (int i = 0; i < c.errors; ++i)
            platform::dialogs().error(nullptr, QStringLiteral("x"));
        for (int i = 0; i < c.notices; ++i)
            sendEnd(c.completed, c.errors);
        EXPECT_EQ(run.finish(), c.status);
        EXPECT_EQ(out.text(),
                  c.notices ? QByteArray("vindra-host: swept 5, answered 3, present without echo "
                                         "1, silent 1, history file "
                                         "/srv/probe/ZelProbeReport.txt\n")
                            : QByteArray("vindra-host: no sweep ran (the first argument /AUTO "
                                         "starts one)\n"));
    }
}

TEST(Unattended, OnlyTheKnownHarmlessWarningsAreDropped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    unattended::filterHarmlessWarnings();
    QByteArray err;
    {
        Captured capture(2, dir.filePath("err"));
        qWarning("This plugin does not support propagateSizeHints()");
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-cron'");
        // Differs from the dropped warning only by its last word, so a filter matching the start
        // of the text would fail here.
        qWarning("This plugin does not support propagateSizeHints() either");
        qWarning("QStandardPaths: wrong permissions on runtime directory /run/user/0");
        err = capture.text();
    }
    qInstallMessageHandler(nullptr);
    // The newline keeps this from matching the kept warning, where another word follows the
    // brackets.
    EXPECT_FALSE(err.contains("propagateSizeHints()\n")) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime-cron")) << err.toStdString();
    EXPECT_TRUE(err.contains("propagateSizeHints() either")) << err.toStdString();
    EXPECT_TRUE(err.contains("wrong permissions on runtime directory")) << err.toStdString();
}

} // namespace
