#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <stdexcept>

namespace nettest {

// The test name server (tests/net/tools/name_server.cpp) on 127.0.0.1:53, started with these
// rules and --log; stopped with the object. Only for use inside the harness's namespace.
class TestNameServer {
  public:
    explicit TestNameServer(QStringList arguments) {
        arguments.prepend(QStringLiteral("--log"));
        process_.setProgram(QStringLiteral(VINDRA_BIN_DIR "/name-server"));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000))
            throw std::runtime_error("the test name server did not start");
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                throw std::runtime_error("the test name server did not listen");
        if (process_.readLine() != "ready\n")
            throw std::runtime_error("the test name server did not say it listens");
    }
    ~TestNameServer() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    // The queries that came since the last call, as "udp NAME" or "tcp NAME", after waiting up
    // to waitMs for at least `atLeast` of them (and a little for any more).
    QList<QByteArray> takeQueries(int atLeast = 0, int waitMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // What the server wrote so far reaches us through the event loop or this wait.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            process_.waitForReadyRead(atLeast > queries_.size() ? 5 : 50);
            while (process_.canReadLine())
                queries_.push_back(process_.readLine().trimmed());
            if (queries_.size() >= atLeast || clock.elapsed() > waitMs)
                break;
        }
        QList<QByteArray> taken;
        taken.swap(queries_);
        return taken;
    }

  private:
    QProcess process_;
    QList<QByteArray> queries_;
};

} // namespace nettest
