#include "TcpLook.h"

#include "Clock.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <deque>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace platform::net {

namespace {

struct Attempt {
    quint64 look = 0;
    quint16 port = 0;
    int fd = -1;
    qint64 deadlineNs = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

// How one attempt ended.
enum class Outcome { Nothing, Reset, Connected };

struct Look {
    in_addr target{};
    std::vector<quint16> ports;
    size_t nextPort = 0; // the ports before it have been tried or are being tried
    int connecting = 0;
    qint64 timeoutNs = 0;
    std::optional<quint16> answered;
    TcpLook::Done done;
};

} // namespace

class TcpLook::Impl {
  public:
    Impl() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { expire(); });
    }

    ~Impl() {
        for (auto& [fd, attempt] : attempts_) {
            attempt->notifier.reset();
            close(fd);
        }
    }

    quint64 start(in_addr target, const std::vector<quint16>& ports, int timeoutMs, Done done) {
        const quint64 id = ++lastId_;
        Look& look = looks_[id];
        look.target = target;
        look.ports = ports;
        look.timeoutNs = qint64(std::max(0, timeoutMs)) * 1000000;
        look.done = std::move(done);
        waiting_.push_back(id);
        // Connects, and their results, begin from the event loop: done never runs inside here.
        schedule();
        return id;
    }

    void cancel(quint64 id) {
        finished_.erase(id);
        const auto it = looks_.find(id);
        if (it == looks_.end())
            return;
        closeAttemptsOf(id);
        looks_.erase(it);
        schedule();
    }

    int underWay() const { return int(attempts_.size()); }

  private:
    void schedule() {
        if (!scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, &timer_, [this] {
                scheduled_ = false;
                fill();
            });
        }
    }

    // Starts attempts, the oldest look first, while fewer than kInFlight are under way.
    void fill() {
        while (int(attempts_.size()) < kInFlight && !waiting_.empty()) {
            const quint64 id = waiting_.front();
            const auto it = looks_.find(id);
            if (it == looks_.end() || it->second.answered ||
                it->second.nextPort >= it->second.ports.size()) {
                waiting_.pop_front();
                if (it != looks_.end())
                    finishIfDone(id);
                continue;
            }
            Look& look = it->second;
            connectTo(id, look, look.ports[look.nextPort++]);
        }
        armTimer();
    }

    void connectTo(quint64 id, Look& look, quint16 port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return; // out of descriptors: this port tells nothing
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = look.target;
        to.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            ended(id, look, port, fd, Outcome::Connected); // at once, as on loopback
            return;
        }
        if (errno != EINPROGRESS) {
            ended(id, look, port, fd, outcomeOf(errno));
            return;
        }
        ++look.connecting;
        auto attempt = std::make_unique<Attempt>();
        attempt->look = id;
        attempt->port = port;
        attempt->fd = fd;
        attempt->deadlineNs = monotonicNs() + look.timeoutNs;
        attempt->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(attempt->notifier.get(), &QSocketNotifier::activated,
                         [this, fd] { connected(fd); });
        deadlines_.insert({attempt->deadlineNs, fd});
        attempts_.emplace(fd, std::move(attempt));
    }

    void connected(int fd) {
        const auto it = attempts_.find(fd);
        if (it == attempts_.end())
            return;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        const Outcome outcome = error == 0 ? Outcome::Connected : outcomeOf(error);
        const quint64 id = it->second->look;
        const quint16 port = it->second->port;
        drop(it);
        Look& look = looks_.at(id);
        --look.connecting;
        ended(id, look, port, fd, outcome);
        fill();
    }

    void expire() {
        const qint64 now = monotonicNs();
        std::vector<quint64> touched;
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            const auto it = attempts_.find(deadlines_.begin()->second);
            const quint64 id = it->second->look;
            const int fd = it->first;
            drop(it);
            --looks_.at(id).connecting;
            close(fd);
            touched.push_back(id);
        }
        for (const quint64 id : touched)
            finishIfDone(id);
        fill();
    }

    // ECONNREFUSED: the host answered with a reset. Anything else (no route, a router's
    // "unreachable") is no answer of the host's.
    static Outcome outcomeOf(int error) {
        return error == ECONNREFUSED ? Outcome::Reset : Outcome::Nothing;
    }

    // One attempt is over: its socket closed, a connection made reset rather than ended politely,
    // so the host keeps nothing of it.
    void ended(quint64 id, Look& look, quint16 port, int fd, Outcome outcome) {
        if (outcome == Outcome::Connected) {
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close(fd);
        if (outcome != Outcome::Nothing && !look.answered) {
            look.answered = port;
            closeAttemptsOf(id);
        }
        finishIfDone(id);
    }

    void finishIfDone(quint64 id) {
        const auto it = looks_.find(id);
        if (it == looks_.end())
            return;
        Look& look = it->second;
        if (look.connecting > 0 || (!look.answered && look.nextPort < look.ports.size()))
            return;
        finished_.emplace(id, std::make_pair(std::move(look.done), look.answered));
        looks_.erase(it);
        // From the event loop, never inside start(), and not once cancelled.
        QTimer::singleShot(0, [this, id] {
            const auto f = finished_.find(id);
            if (f == finished_.end())
                return;
            auto [done, answered] = std::move(f->second);
            finished_.erase(f);
            done(answered);
        });
    }

    void closeAttemptsOf(quint64 id) {
        for (auto it = attempts_.begin(); it != attempts_.end();) {
            if (it->second->look != id) {
                ++it;
                continue;
            }
            const int fd = it->first;
            auto next = std::next(it);
            drop(it);
            close(fd);
            it = next;
            const auto look = looks_.find(id);
            if (look != looks_.end())
                --look->second.connecting;
        }
    }

    void drop(std::unordered_map<int, std::unique_ptr<Attempt>>::iterator it) {
        deadlines_.erase({it->second->deadlineNs, it->first});
        it->second->notifier->setEnabled(false);
        // This may run inside the notifier's own signal.
        it->second->notifier.release()->deleteLater();
        attempts_.erase(it);
    }

    void armTimer() {
        if (deadlines_.empty()) {
            timer_.stop();
            return;
        }
        const qint64 left = deadlines_.begin()->first - monotonicNs();
        timer_.start(int(std::max<qint64>(0, (left + 999999) / 1000000)));
    }

    quint64 lastId_ = 0;
    bool scheduled_ = false;
    std::unordered_map<quint64, Look> looks_;
    std::deque<quint64> waiting_; // looks with ports not tried yet, in the order they came
    std::unordered_map<int, std::unique_ptr<Attempt>> attempts_; // by descriptor
    std::set<std::pair<qint64, int>> deadlines_;
    std::unordered_map<quint64, std::pair<Done, std::optional<quint16>>> finished_;
    QTimer timer_;
};

TcpLook::TcpLook() : impl_(std::make_unique<Impl>()) {}
TcpLook::~TcpLook() = default;

quint64 TcpLook::start(in_addr target, const std::vector<quint16>& ports, int timeoutMs,
                       Done done) {
    return impl_->start(target, ports, timeoutMs, std::move(done));
}
void TcpLook::cancel(quint64 id) {
    impl_->cancel(id);
}
int TcpLook::underWay() const {
    return impl_->underWay();
}

} // namespace platform::net
