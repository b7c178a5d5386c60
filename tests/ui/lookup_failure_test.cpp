// The ping component's look-up of a name the name service does not know, against the scripted
// backend: the step's result is "Unknown Host" in the window's language, and no echo is sent.
#include "support/WindowFixture.h"

#include "module/ModuleWindow.h"
#include "probing/Sweep.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using platform::net::ScriptedProbeBackend;

class LookupFailure : public ScriptedSweepFixture {};

TEST_F(LookupFailure, UnknownNameGivesUnknownHostInTheWindowsLanguage) {
    const struct {
        qint32 language;
        const char* text;
    } cases[] = {{1, "Unknown Host"}, {0, "Unbekannter Host"}, {7, "Unbekannter Host"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        backend->calls.clear();
        TFormVindra* w = create(c.language);
        ASSERT_TRUE(w);
        Sweep& sweep = w->Probing();
        sweep.setCurrentAddress(0x0a000001);
        backend->names["slow.example.test"] = {platform::net::kHostNotFound, {}, 5};
        w->PingProbe->DnsLookup(QStringLiteral("slow.example.test"));
        // Completes later, on this thread's event loop.
        EXPECT_TRUE(sweep.ResultText().isEmpty());
        QElapsedTimer waited;
        waited.start();
        while (sweep.ResultText().isEmpty() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        EXPECT_EQ(sweep.ResultText(), QString::fromUtf8(c.text));
        EXPECT_EQ(sweep.ResultStatus(), 1);
        EXPECT_EQ(sweep.ResultAddress(), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(backend->addresses(ScriptedProbeBackend::Kind::Name),
                  QStringList{QStringLiteral("slow.example.test")});
        EXPECT_TRUE(backend->addresses(ScriptedProbeBackend::Kind::Echo).isEmpty());
        ModuleFree();
    }
}
