/*
 * Carries reverse look-ups as JSON calls over a pool of non-blocking Unix sockets, without ever
 * blocking the event loop. A look-up is stored in calls_ and its number queued in waiting_; pump()
 * pairs queued numbers with free connections, send() writes the call, and readable() collects
 * bytes up to the NUL, turns them into a status and finishes the look-up. Whatever breaks a
 * connection goes through drop(), which fails its call and has pump() run again. Work put off to a
 * later turn of the loop checks alive_ first, as the client may be gone by then.
 */
#include "ResolvedClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::net {

namespace {

// What the module makes of an error the service names.
NssStatus statusOfError(const QString& error) {
    static const char* const later[] = {
        "io.systemd.Resolve.NoNameServers", "io.systemd.Resolve.QueryTimedOut",
        "io.systemd.Resolve.MaxAttemptsReached", "io.systemd.Resolve.NetworkDown"};
    for (const char* e : later)
        if (error == QLatin1String(e))
            return NssStatus::TryAgain;
    // Varlink's own: the call never reached the service's answer.
    if (error.startsWith(QLatin1String("org.varlink.service.")) ||
        error == QLatin1String("io.systemd.Disconnected") ||
        error == QLatin1String("io.systemd.TimedOut"))
        return NssStatus::Unavail;
    // Whatever is not listed above counts as a negative answer, an error that is no string (read
    // here as empty) included.
    return NssStatus::NotFound;
}

// Only TryAgain has a number of its own; NotFound and Unavail both give kNoData.
quint16 errorOf(NssStatus status) {
    return status == NssStatus::TryAgain ? kTryAgain : kNoData;
}

} // namespace

// One socket with the state of the call it carries. The notifiers and the timer hold a plain
// pointer to it, which works because it owns them and stays at one heap address while the vector
// of connections grows or shrinks.
struct ResolvedClient::Connection {
    int fd = -1;
    bool connected = false;
    quint64 call = 0; // under way; 0: free
    QByteArray out;   // not written yet
    QByteArray in;    // up to the answer's NUL
    std::unique_ptr<QSocketNotifier> read, write;
    QTimer timer;
    ~Connection() {
        // The notifiers go before the descriptor closes, so that none watches a number the system
        // may already have given to another file.
        read.reset();
        write.reset();
        if (fd >= 0)
            close(fd);
    }
};

ResolvedClient::ResolvedClient(std::string socketPath)
    : path_(std::move(socketPath)), alive_(std::make_shared<bool>(true)) {}

ResolvedClient::~ResolvedClient() {
    *alive_ = false;
}

quint64 ResolvedClient::resolve(in_addr address, Done done) {
    // Numbers start at 1, which leaves 0 to mark a free connection.
    const quint64 id = ++lastId_;
    calls_[id] = Call{address, std::move(done)};
    waiting_.push_back(id);
    // Never inside this call.
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (const auto a = alive.lock(); a && *a)
            pump();
    });
    return id;
}

// A number still queued is skipped by pump(). A call already sent keeps its connection busy until
// the answer, a failure or the time-out.
void ResolvedClient::cancel(quint64 id) {
    calls_.erase(id); // its answer, when it comes, is read and dropped
}

void ResolvedClient::finish(quint64 id, NssStatus status, const LookupResult& result) {
    const auto it = calls_.find(id);
    if (it == calls_.end())
        return;
    // The callback is moved out and its entry erased before it runs, so it may itself call
    // resolve() or cancel() without upsetting the map, and cannot run twice.
    Done done = std::move(it->second.done);
    calls_.erase(it);
    done(status, result);
}

void ResolvedClient::finishLater(quint64 id, NssStatus status, const LookupResult& result) {
    QTimer::singleShot(0, [this, id, status, result, alive = std::weak_ptr<bool>(alive_)] {
        if (const auto a = alive.lock(); a && *a)
            finish(id, status, result);
    });
}

void ResolvedClient::pump() {
    while (!waiting_.empty()) {
        const quint64 id = waiting_.front();
        if (!calls_.count(id)) {
            waiting_.pop_front();
            continue;
        }
        // An idle connection is preferred to a new one. With all 64 carrying calls, a 65th look-up
        // stays at the front of the queue until readable() or drop() pumps again.
        Connection* free = nullptr;
        for (auto& c : connections_)
            if (c->call == 0) {
                free = c.get();
                break;
            }
        if (!free && int(connections_.size()) < kConnections) {
            auto c = std::make_unique<Connection>();
            c->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            std::strncpy(where.sun_path, path_.c_str(), sizeof where.sun_path - 1);
            const int r = c->fd < 0 ? -1
                                    : ::connect(c->fd, reinterpret_cast<sockaddr*>(&where),
                                                socklen_t(sizeof where));
            if (r != 0 && errno != EAGAIN && errno != EINPROGRESS) {
                // No service there, or it refuses: the module falls back.
                waiting_.pop_front();
                // Put off, so that no callback runs while this loop is working on the queue; the
                // unique_ptr closes the failed socket.
                finishLater(id, NssStatus::Unavail, {kNoData, {}});
                continue;
            }
            c->connected = r == 0;
            Connection* made = c.get();
            c->read = std::make_unique<QSocketNotifier>(c->fd, QSocketNotifier::Read);
            QObject::connect(c->read.get(), &QSocketNotifier::activated,
                             [this, made] { readable(*made); });
            c->write = std::make_unique<QSocketNotifier>(c->fd, QSocketNotifier::Write);
            c->write->setEnabled(false);
            QObject::connect(c->write.get(), &QSocketNotifier::activated, [this, made] {
                made->connected = true;
                const ssize_t n =
                    ::send(made->fd, made->out.constData(), size_t(made->out.size()), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN) {
                    drop(*made);
                    return;
                }
                made->out.remove(0, int(std::max<ssize_t>(n, 0)));
                made->write->setEnabled(!made->out.isEmpty());
            });
            c->timer.setSingleShot(true);
            // A call that times out takes its connection with it: answers carry no number, so a
            // late one would be taken for the answer to the next call sent there.
            QObject::connect(&c->timer, &QTimer::timeout, [this, made] { drop(*made); });
            connections_.push_back(std::move(c));
            free = made;
        }
        if (!free)
            return; // the next free connection takes it
        // Off the queue before sending: a failed send drops the connection and ends this call, and
        // it must not be tried again.
        waiting_.pop_front();
        send(*free, id);
    }
}

void ResolvedClient::send(Connection& c, quint64 id) {
    const auto* b = reinterpret_cast<const unsigned char*>(&calls_.at(id).address.s_addr);
    QJsonObject parameters{{QStringLiteral("address"), QJsonArray{b[0], b[1], b[2], b[3]}},
                           {QStringLiteral("family"), AF_INET},
                           {QStringLiteral("flags"), 0}};
    const QJsonObject call{
        {QStringLiteral("method"), QStringLiteral("io.systemd.Resolve.ResolveAddress")},
        {QStringLiteral("parameters"), parameters}};
    c.call = id;
    c.in.clear();
    c.out = QJsonDocument(call).toJson(QJsonDocument::Compact) + '\0';
    c.timer.start(kCallTimeoutMs);
    // Small enough to go at once on a connected socket; otherwise when it can.
    if (c.connected) {
        const ssize_t n = ::send(c.fd, c.out.constData(), size_t(c.out.size()), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) {
            drop(c);
            return;
        }
        // Keeps what the socket did not take: 60 of 100 bytes sent leave 40, and EAGAIN (n is -1)
        // removes nothing.
        c.out.remove(0, int(std::max<ssize_t>(n, 0)));
    }
    // Enabled only while bytes are left, since a writable socket would otherwise wake the loop on
    // every turn.
    c.write->setEnabled(!c.out.isEmpty());
}

void ResolvedClient::readable(Connection& c) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            drop(c);
            return;
        }
        if (n < 0)
            break;
        c.in.append(chunk, int(n));
        if (c.in.size() > (1 << 20)) {
            drop(c); // no answer to one address is that long
            return;
        }
    }
    const int end = c.in.indexOf('\0');
    if (end < 0)
        return;
    // The connection is freed before the callback runs, also when the look-up was cancelled and
    // finish() finds nothing; pump() below can then use it again.
    const quint64 id = c.call;
    const QJsonDocument answer = QJsonDocument::fromJson(c.in.left(end));
    c.in.remove(0, end + 1);
    c.call = 0;
    c.timer.stop();
    // This stays the result for an answer that is no JSON object and for a first entry whose name
    // is not a string.
    NssStatus status = NssStatus::Unavail;
    LookupResult result{kNoData, {}};
    if (!answer.isObject()) {
        // c.call is already 0, so drop() ends no call and finish() below reports this one just
        // once.
        drop(c); // a protocol error: the module falls back
    } else if (answer.object().contains(QLatin1String("error"))) {
        status = statusOfError(answer.object().value(QLatin1String("error")).toString());
        result.error = errorOf(status);
    } else {
        const QJsonArray names = answer.object()
                                     .value(QLatin1String("parameters"))
                                     .toObject()
                                     .value(QLatin1String("names"))
                                     .toArray();
        const QJsonValue name =
            names.isEmpty() ? QJsonValue() : names.first().toObject().value(QLatin1String("name"));
        if (names.isEmpty()) {
            status = NssStatus::NotFound;
        } else if (name.isString()) {
            status = NssStatus::Success;
            // The UTF-8 bytes are read in the locale's encoding, as text from the C library would
            // be; under a UTF-8 locale the name is unchanged.
            result = {0, QString::fromLocal8Bit(name.toString().toUtf8())};
        }
    }
    finish(id, status, result);
    pump();
}

// The connection goes (the service closed it, or the call failed): its call, if any, ends as
// the module's does when the link breaks.
void ResolvedClient::drop(Connection& c) {
    const quint64 id = c.call;
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->get() == &c) {
            // Maybe inside one of its own notifiers: it goes after that.
            std::shared_ptr<Connection> gone(it->release());
            gone->read->setEnabled(false);
            gone->write->setEnabled(false);
            gone->timer.stop();
            // The empty lambda holds the last reference, so c stays valid for the callers up the
            // stack and its descriptor closes in a later turn.
            QTimer::singleShot(0, [gone] {});
            connections_.erase(it);
            break;
        }
    // An idle connection that closes has no call to end.
    if (id != 0)
        finishLater(id, NssStatus::Unavail, {kNoData, {}});
    // Its place in the pool is free now, and a waiting look-up may open a new connection.
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (const auto a = alive.lock(); a && *a)
            pump();
    });
}

} // namespace platform::net
