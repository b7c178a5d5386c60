// Loading PROBE.ini when the probe window is created.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/process/Process.h"
#include "platform/ui/HotSpeedButton.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <sys/stat.h>

namespace {

RangeEntry row(const char* start, const char* end, const char* description, bool ticked) {
    return {QString::fromUtf8(start), QString::fromUtf8(end), QString::fromUtf8(description),
            ticked};
}

// Compares the list with the expected rows in order. The count is asserted first, so RangeAt()
// gets no index beyond the list; a failed ASSERT leaves this helper only, and the calling test
// goes on.
void expectRows(TFormVindra* w, const std::vector<RangeEntry>& expected) {
    ASSERT_EQ(w->ListViewRanges->topLevelItemCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const RangeEntry actual = w->RangeAt(int(i));
        EXPECT_EQ(actual, expected[i])
            << "row " << i << ": " << actual.start.toStdString() << " | "
            << actual.end.toStdString() << " | " << actual.description.toStdString() << " | "
            << actual.ticked;
    }
}

// The three values as text, because the edits show text. expectEcho() also converts them to int
// for the echo component, so they have to be plain decimal digits.
struct Echo {
    const char* size;
    const char* timeout;
    const char* ttl;
};

// Checks both ends of a loaded setting: what the edit shows and what the echo component would use.
// The two agree except for a TTL above 255.
void expectEcho(TFormVindra* w, const Echo& e) {
    EXPECT_EQ(w->EditSize->text(), QLatin1String(e.size));
    EXPECT_EQ(w->EditTimeout->text(), QLatin1String(e.timeout));
    EXPECT_EQ(w->EditTTL->text(), QLatin1String(e.ttl));
    // What the echo component sends.
    const platform::net::EchoParams sent = w->PingProbe->EchoParameters();
    EXPECT_EQ(sent.size, QByteArray(e.size).toInt());
    EXPECT_EQ(sent.timeoutMs, QByteArray(e.timeout).toInt());
    // A TTL above 255 cannot be sent: the built-in 64 stays in force.
    const int ttl = QByteArray(e.ttl).toInt();
    // With TTL=10001 in the file the edit shows 10000, the upper bound, while the parameters still
    // carry 64. A TTL of 255 itself would be passed on.
    EXPECT_EQ(sent.ttl, ttl <= 255 ? ttl : 64);
}

} // namespace

// The file is read while create() builds the window, so a test has to put PROBE.ini in place
// before that call.
class SettingsLoad : public WindowFixture {};

// The defaults appear in the edits but not in the new file: a later change of a default would
// therefore reach users who never saved.
TEST_F(SettingsLoad, NoFileCreatesItWithTheAttributionOnly) {
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    EXPECT_EQ(SettingsDir, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(settings(), QByteArray("[GLOBAL]\r\n(c)=") + AttributionText + "\r\n");
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
    EXPECT_EQ(w->EditReportFileName->text(), QStringLiteral(".\\ZelProbeReport.txt"));
    expectEcho(w, {"56", "4000", "64"});
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetEinstellungen);
    EXPECT_TRUE(dialogs->shown.empty());
}

// Section and key names match in any case, and blanks around "=" are dropped: "size = 100" under
// "[global]" gives 100. The final byte comparison also shows that no attribution line is added to
// a file that already exists.
TEST_F(SettingsLoad, ExistingFileIsReadAndNotRewritten) {
    const QByteArray file = "; kept\r\n[global]\r\nsize = 100\r\nTIMEOUT=250\r\nttl=128\r\n"
                            "reportfilename=/tmp/h.txt\r\n[Ranges]\r\n10.0.0.1=10.0.0.20#1~Lab\r\n"
                            "010.0.0.30=10.0.0.40#0~\r\n";
    writeFile(QStringLiteral("PROBE.ini"), file);
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    expectRows(
        w, {row("10.0.0.1", "10.0.0.20", "Lab", true), row("010.0.0.30", "10.0.0.40", "", false)});
    EXPECT_EQ(w->EditReportFileName->text(), QStringLiteral("/tmp/h.txt"));
    expectEcho(w, {"100", "250", "128"});
    EXPECT_EQ(settings(), file);
    // Loading is no user change: the save button stays disabled.
    EXPECT_FALSE(w->SpeedButtonSave->isEnabled());
}

// An existing file without any of the known keys gives the same values as a missing one.
TEST_F(SettingsLoad, GlobalOnlyGivesDefaults) {
    writeFile(QStringLiteral("PROBE.ini"), "[GLOBAL]\r\n(c)=x\r\n");
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
    EXPECT_EQ(w->EditReportFileName->text(), QStringLiteral(".\\ZelProbeReport.txt"));
    expectEcho(w, {"56", "4000", "64"});
}

TEST_F(SettingsLoad, RangeLinesOfAnyShape) {
    writeFile(QStringLiteral("PROBE.ini"),
              "[RANGES]\r\n"
              "a=1xyz\r\n"             // no "#", no "~": tick from the first character
              "b=0~desc\r\n"           // no "#": end empty, first character "0"
              "c=10.0.0.9#1~a#b~c\r\n" // only the first "#" and "~" separate
              "d=10.0.0.9#\r\n"        // nothing after "#": unticked, description whole value
              "e=\r\n");
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    expectRows(w, {row("a", "", "1xyz", true), row("b", "", "desc", false),
                   row("c", "10.0.0.9", "a#b~c", true), row("d", "10.0.0.9", "10.0.0.9#", false),
                   row("e", "", "", false)});
}

// A stored number that cannot be used as it stands never reaches the edit or the echo
// component: no whole number gives the default, a number outside the range its nearest bound.
TEST_F(SettingsLoad, UnusableNumbers) {
    // The bounds the cases pin down are 2 to 32767 for the size, 1 to 32767 for the timeout and 2
    // to 10000 for the TTL. "12.5" and "1e3" count as no whole number and give the default,
    // whereas quotes and surrounding blanks are removed first, so "\"300\"" is 300.
    struct Case {
        const char* global;
        Echo expected;
    } cases[] = {
        {"TimeOut=\r\n", {"56", "4000", "64"}},
        {"Size=abc\r\nTimeOut=12.5\r\nTTL=1e3\r\n", {"56", "4000", "64"}},
        {"Size=1\r\nTimeOut=0\r\nTTL=1\r\n", {"2", "1", "2"}},
        {"Size=99999\r\nTimeOut=40000\r\nTTL=10001\r\n", {"32767", "32767", "10000"}},
        {"Size=-5\r\nTimeOut=\"300\"\r\nTTL= 200 \r\n", {"2", "300", "200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global);
        writeFile(QStringLiteral("PROBE.ini"), QByteArray("[GLOBAL]\r\n") + c.global);
        TFormVindra* w = create();
        ASSERT_TRUE(w);
        expectEcho(w, c.expected);
        // Ends this pass's window, so that the next create() loads the file written for the next
        // case; w must not be used after this.
        ModuleFree();
    }
}

TEST_F(SettingsLoad, UnwritableFolderStillOpensWithDefaults) {
    // A settings folder below a plain file cannot be written, not even by root.
    writeFile(QStringLiteral("blocker"), "x");
    // Has to come before create(), which takes the settings folder from here. The trailing slash
    // matters because the file name is appended to it, giving the "blocker/PROBE.ini" looked for
    // in the message.
    platform::setExecutableDir(path(QStringLiteral("blocker")) + QLatin1Char('/'));
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    expectEcho(w, {"56", "4000", "64"});
    // A failed write is reported once and does not keep the window from opening. The ASSERT also
    // guards the access to shown[0].
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("blocker/PROBE.ini")))
        << dialogs->shown[0].text.toStdString();
}

TEST_F(SettingsLoad, LockedWindowLoadsNothing) {
    // With this third argument SystemSupported ends up false: the settings folder stays empty, no
    // PROBE.ini is created, and the report tab is in front instead of the settings tab.
    TFormVindra* w = create(0, 0, 0x3FFFF);
    ASSERT_TRUE(w);
    EXPECT_FALSE(SystemSupported);
    EXPECT_TRUE(SettingsDir.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("PROBE.ini"))));
    EXPECT_EQ(w->PageControl->currentWidget(), w->TabSheetReport);
}

TEST_F(SettingsLoad, UnreadableFileOpensWithDefaultsAndAnErrorNamingItAndStaysUntouched) {
    // Root reads a file of mode 000, so other ways of being unreadable stand in for it.
    const QString file = path(QStringLiteral("PROBE.ini"));
    // `make` puts the unreadable thing at the path of PROBE.ini, and `says` is the part of the
    // German message that tells this cause from the others.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0644), 0); },
         "ist ein FIFO, keine Datei"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(file)); }, "ist ein Ordner, keine Datei"},
        {"a link to nowhere", [&] { ASSERT_TRUE(QFile::link(path("nowhere.ini"), file)); },
         "das es nicht gibt"},
        {"text with a NUL byte",
         [&] {
             // The length is given because a QByteArray built from the literal alone would end at
             // the NUL: 10 bytes for the section line, 6 for "Size=9", then the NUL, "x" and the
             // line end make 20.
             writeFile(QStringLiteral("PROBE.ini"), QByteArray("[GLOBAL]\r\nSize=9\0x\r\n", 20));
         },
         "NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        struct stat before {};
        // lstat looks at the link itself; stat would follow the link to nowhere and fail. This
        // also stops the test if `make` failed, since an ASSERT inside the lambda only leaves the
        // lambda.
        ASSERT_EQ(lstat(QFile::encodeName(file).constData(), &before), 0);
        // The dialogs are kept from pass to pass, and the check below expects exactly one message
        // from this window.
        dialogs->shown.clear();
        TFormVindra* w = create();
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible());
        expectEcho(w, {"56", "4000", "64"});
        EXPECT_EQ(w->ListViewRanges->topLevelItemCount(), 0);
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_TRUE(dialogs->shown[0].text.contains(file)) << dialogs->shown[0].text.toStdString();
        EXPECT_TRUE(dialogs->shown[0].text.contains(QLatin1String(c.says)))
            << dialogs->shown[0].text.toStdString();
        struct stat after {};
        ASSERT_EQ(lstat(QFile::encodeName(file).constData(), &after), 0);
        // A new inode would mean the file was replaced, a changed modification time that it was
        // written in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ModuleFree();
        // rmdir removes the folder case and remove the other three; the call that does not fit
        // simply fails. The name must be free again, because mkfifo, mkdir and link refuse an
        // existing one.
        QDir().rmdir(file);
        QFile::remove(file);
    }
}
