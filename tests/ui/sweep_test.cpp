// The sweep where it ends before any address is probed: no ticked range, or a ticked range that
// cannot be read or walked. Nothing here reaches the network.
#include "support/WindowFixture.h"

#include "module/core/ModuleState.h"
#include "platform/process/Process.h"
#include "probing/Sweep.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>

using Kind = platform::ScriptedDialogs::Kind;

namespace {

// Builds the whole PROBE.ini in memory, with RangeLineValue() supplying the part after "=". An
// empty vector leaves a [RANGES] section without lines, which means nothing to sweep.
QByteArray settingsWith(const std::vector<RangeEntry>& ranges) {
    QByteArray bytes = "[GLOBAL]\r\nTimeOut=200\r\n[RANGES]\r\n";
    for (const RangeEntry& r : ranges)
        bytes += r.start.toUtf8() + '=' + RangeLineValue(r).toUtf8() + "\r\n";
    return bytes;
}

// The addresses are not checked here, so malformed ones reach the window just as a hand-edited
// file would bring them.
RangeEntry range(const char* start, const char* end, bool ticked) {
    return {QString::fromLatin1(start), QString::fromLatin1(end), QString(), ticked};
}

// createWith() gives each pass a fresh window with a leftover result row and a recorder on its
// status bar, so a test can tell what a single click on Start changed.
class SweepWithoutProbes : public WindowFixture {
  protected:
    TFormVindra* createWith(const std::vector<RangeEntry>& ranges, qint32 language = 0) {
        writeFile(QStringLiteral("PROBE.ini"), settingsWith(ranges));
        TFormVindra* w = create(language);
        if (w) {
            // Connected only after create(), so texts set while the window opens are not recorded.
            QObject::connect(w->StatusBarProbe, &QStatusBar::messageChanged,
                             [this](const QString& text) { statusTexts << text; });
            // A row left from before; a sweep starts with an empty list.
            StepResult old;
            // 127.0.0.99. Without this row the later check for 0 rows would pass even if the sweep
            // had cleared nothing.
            old.address = 0x7f000063;
            old.name = QStringLiteral("old");
            w->Probing().results().append(old);
            w->Probing().results().flush();
        }
        return w;
    }
    // Status texts in the order they appeared. The list outlives the windows, so the loops clear
    // it before each pass.
    QStringList statusTexts;
};

} // namespace

TEST_F(SweepWithoutProbes, NoTickedRangeShowsTheCompletionTextAtOnce) {
    // Only language 1 expects the English text; 2 expects the German one, like 0.
    struct Case {
        qint32 language;
        bool loop;
        const char* completion;
    };
    // Loop mode with nothing to probe ends as well: it would restart without ever letting the
    // message loop run.
    const Case cases[] = {{0, false, "Alle Ranges wurden abgearbeitet !"},
                          {1, false, "All Ranges ready !"},
                          {2, true, "Alle Ranges wurden abgearbeitet !"},
                          {1, true, "All Ranges ready !"}};
    for (const Case& c : cases) {
        // Names the case as two digits, language and then loop: 21 is language 2 with loop mode
        // on.
        SCOPED_TRACE(c.language * 10 + c.loop);
        statusTexts.clear();
        TFormVindra* w = createWith({range("127.0.0.2", "127.0.0.3", false)}, c.language);
        ASSERT_TRUE(w);
        w->CheckBoxEndlosschleife->setChecked(c.loop);
        w->Probing().CancelRequested = true; // left from an earlier sweep
        w->PingButton->click();
        // The whole list is compared, so a second completion text from a restarted loop would fail
        // here. The sweep is already over when click() returns, and the checks need no waiting.
        EXPECT_EQ(statusTexts, QStringList{QString::fromLatin1(c.completion)});
        EXPECT_EQ(resultRows(w), 0);
        EXPECT_FALSE(w->Probing().CancelRequested);
        EXPECT_TRUE(w->PingButton->isEnabled());
        EXPECT_FALSE(w->CancelButton->isEnabled());
        EXPECT_FALSE(w->SweepRunning());
        EXPECT_TRUE(dialogs->shown.empty());
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("ZelProbeReport.txt"))));
        ModuleFree();
    }
}

TEST_F(SweepWithoutProbes, RangeThatCannotBeReadOrWalkedEndsTheSweepBeforeAnyProbe) {
    // `named` is a part of the German error text, which create() without another language uses.
    struct Case {
        RangeEntry bad;
        const char* named;
    };
    // The first three fail as addresses: too few parts, too many, and a letter. The fourth has two
    // good addresses in descending order. The last two do have four numbers, so their message
    // names the octet outside 0..255 instead.
    const Case cases[] = {
        {range("127.0.0", "127.0.0.3", true), "\"127.0.0\" ist keine IPv4-Adresse"},
        {range("127.0.0.1", "127.0.0.3.1", true), "\"127.0.0.3.1\" ist keine IPv4-Adresse"},
        {range("127.0.x.1", "127.0.0.3", true), "\"127.0.x.1\" ist keine IPv4-Adresse"},
        {range("127.0.0.5", "127.0.0.1", true),
         "Der Bereich 127.0.0.5 - 127.0.0.1 kann nicht geprüft werden"},
        {range("127.0.0.1", "127.0.0.256", true), "Das Oktett 256 liegt außerhalb von 0..255"},
        {range("127.0.0.-1", "127.0.0.3", true), "Das Oktett -1 liegt außerhalb von 0..255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        statusTexts.clear();
        // The unticked range behind it is never read; the good one is never reached, since the
        // bad range comes first.
        TFormVindra* w = createWith(
            {range("127.0.0.7", "bad", false), c.bad, range("127.0.0.2", "127.0.0.2", true)});
        ASSERT_TRUE(w);
        // Loop mode must not try the bad range again: exactly one error is expected below.
        w->CheckBoxEndlosschleife->setChecked(true);
        w->PingButton->click();
        ASSERT_EQ(dialogs->texts(Kind::Error).size(), 1);
        // Read as UTF-8 because some of the expected texts contain umlauts.
        EXPECT_TRUE(dialogs->texts(Kind::Error)[0].contains(QString::fromUtf8(c.named)))
            << dialogs->texts(Kind::Error)[0].toStdString();
        // No completion text either: a sweep stopped by an error does not count as finished.
        EXPECT_TRUE(statusTexts.isEmpty()) << statusTexts.join('|').toStdString();
        EXPECT_EQ(resultRows(w), 0);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("ZelProbeReport.txt"))));
        // Stopped by an error: Start stays disabled until Cancel.
        EXPECT_FALSE(w->PingButton->isEnabled());
        EXPECT_TRUE(w->CancelButton->isEnabled());
        EXPECT_FALSE(w->SweepRunning());
        // Cancel works although no sweep is running any more; it is what brings the buttons back
        // to their starting state.
        w->CancelButton->click();
        EXPECT_TRUE(w->Probing().CancelRequested);
        EXPECT_TRUE(w->PingButton->isEnabled());
        EXPECT_FALSE(w->CancelButton->isEnabled());
        // The range list itself is never changed by the sweep.
        EXPECT_EQ(w->RangeAt(1), c.bad);
        // The dialogs outlast the window, and the next pass again expects exactly one error.
        dialogs->shown.clear();
        ModuleFree();
    }
}

TEST_F(SweepWithoutProbes, AutoStartsASweepAtEveryShowOnlyWhenFirstArgumentIsExactlyAuto) {
    struct Case {
        // The first entry is the program name, so "/AUTO" counts only at index 1. The comparison
        // is case-sensitive.
        QStringList args;
        bool sweeps;
    };
    const Case cases[] = {{{"vindra-host", "/AUTO"}, true},
                          {{"vindra-host", "/auto"}, false},
                          {{"vindra-host", "x", "/AUTO"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        platform::setArguments(c.args);
        // Without ranges a sweep ends at once and leaves its completion text, which serves as the
        // sign that it ran.
        writeFile(QStringLiteral("PROBE.ini"), settingsWith({}));
        TFormVindra* w = create();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->StatusText(),
                  c.sweeps ? QStringLiteral("Alle Ranges wurden abgearbeitet !") : QString());
        // The text is emptied so that the second check cannot pass on the first sweep's text.
        // Hiding comes before showing because show() on a visible window brings no new show event.
        w->SetStatusText(QString());
        w->hide();
        w->show();
        EXPECT_EQ(w->StatusText(),
                  c.sweeps ? QStringLiteral("Alle Ranges wurden abgearbeitet !") : QString());
        ModuleFree();
    }
}
