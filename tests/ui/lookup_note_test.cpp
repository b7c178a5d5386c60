// Where the reverse look-ups go to the C library, a sweep says so once: on the status line's
// tooltip, and as a note of the dialogs service (a line where nobody watches); nowhere when
// they do not.
#include "support/WindowFixture.h"

#include "support/ScriptedProbeBackend.h"

#include <QPushButton>
#include <QStatusBar>

using Kind = platform::ScriptedDialogs::Kind;

class LookupNote : public ScriptedSweepFixture {};

TEST_F(LookupNote, SweepSaysOnceWhereTheNamesGo) {
    writeFile(QStringLiteral("PROBE.ini"),
              "[GLOBAL]\r\nTimeOut=30\r\n[RANGES]\r\n10.0.0.1=10.0.0.3#1~three\r\n");
    const QString note =
        QStringLiteral("host names through the C library: nsswitch.conf names ldap");
    backend->note = note;
    TFormVindra* w = create();
    ASSERT_TRUE(w);
    w->PingButton->click();
    EXPECT_EQ(resultRows(w), 3);
    EXPECT_EQ(w->StatusBarProbe->toolTip(), note);
    EXPECT_EQ(dialogs->texts(Kind::Note), QStringList{note});
    // The status texts themselves stay as they are.
    EXPECT_EQ(w->StatusBarProbe->currentMessage(),
              QStringLiteral("Alle Ranges wurden abgearbeitet !"));

    backend->note.clear();
    w->PingButton->click();
    EXPECT_EQ(w->StatusBarProbe->toolTip(), QString());
    EXPECT_EQ(dialogs->texts(Kind::Note), QStringList{note});
}
