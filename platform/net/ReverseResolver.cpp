/*
 * Answers reverse look-ups from the hosts file and by PTR queries, on the event loop and without
 * locks. start() stores a look-up and puts its id into a queue sorted by due time; a timerfd wakes
 * dispatch(), which begins what is due while fewer than kMaxQueries are being asked. advance()
 * walks the configured sources, ask() hands a query to c-ares, and answered() finishes the
 * look-up, asks again or advances. refresh() rereads changed files, and a changed resolv.conf
 * brings a new channel while the old one drains. Callbacks may start or cancel look-ups, so
 * entries are removed and counters lowered before they run.
 */
#include "ReverseResolver.h"

#include "../Error.h"
#include "Clock.h"
#include "NameConfig.h"
#include "NetText.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <ares.h>
#include <cstring>
#include <deque>
#include <optional>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::net {

namespace {

constexpr int kClassIn = 1;
constexpr int kTypeCname = 5;
constexpr int kTypePtr = 12;
constexpr int kMaxNameServers = 3;      // the C library asks no more (MAXNS)
constexpr int kReceiveBuffer = 1 << 20; // replies wait there while the event loop is busy

// Two stamps differ when a file was edited, or replaced by another one: device and inode show a
// rename even if size and time agree. A missing file has the default stamp, so its appearance
// counts as a change.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const Stamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

// stat() follows symbolic links, so a linked resolv.conf is judged by its target. A failure of any
// kind counts as a missing file.
Stamp stampOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// A file that cannot be opened gives the same empty text as an empty one.
QByteArray contentOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Labels = std::vector<QByteArray>;

// A name of a message in wire form, following compression pointers; end: just after it where
// it stands.
bool unpackName(const unsigned char* message, int length, int at, Labels* labels, int* end) {
    labels->clear();
    bool jumped = false;
    // Counts the name's length in wire form, starting with the closing zero byte: "www" adds 4,
    // its length byte and three letters.
    int total = 1;
    // Pointers that lead in a circle end here after 128 jumps; plain labels are bounded by the
    // 255-byte limit below.
    for (int jumps = 0; jumps < 128;) {
        if (at >= length)
            return false;
        const int c = message[at];
        // The two top bits mark a pointer, the other 14 an offset from the start of the message:
        // the bytes c0 0c lead to offset 12, just after the header.
        if ((c & 0xc0) == 0xc0) {
            if (at + 1 >= length)
                return false;
            // Only the first pointer sets the end, because the record goes on after it, wherever
            // the rest of the name lies.
            if (!jumped)
                *end = at + 2;
            jumped = true;
            at = ((c & 0x3f) << 8) | message[at + 1];
            ++jumps;
            continue;
        }
        // The bit patterns 01 and 10 are neither a length nor a pointer, so a label that gets past
        // here has at most 63 bytes.
        if (c & 0xc0)
            return false;
        if (c == 0) {
            if (!jumped)
                *end = at + 1;
            return true;
        }
        total += c + 1;
        if (at + 1 + c > length || total > 255)
            return false;
        labels->emplace_back(reinterpret_cast<const char*>(message) + at + 1, c);
        at += 1 + c;
    }
    return false;
}

// Compares label by label, so a dot inside a label is not taken for a separator.
bool sameName(const Labels& a, const Labels& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// The name as the C library prints one (ns_name_ntop): special characters escaped with a
// backslash, others outside printable ASCII as \DDD.
QByteArray nameText(const Labels& labels) {
    if (labels.empty())
        return ".";
    QByteArray text;
    for (const QByteArray& label : labels) {
        if (!text.isEmpty())
            text += '.';
        for (const char ch : label) {
            const auto c = static_cast<unsigned char>(ch);
            // strchr() also finds the closing zero of its list, hence the test for 0: a zero byte
            // must take the decimal form below and become \000. In the same way 7 becomes \007.
            if (std::strchr("\".;\\()@$", c) && c != 0) {
                text += '\\';
                text += char(c);
            } else if (c <= 0x20 || c >= 0x7f) {
                text += '\\';
                text += char('0' + c / 100);
                text += char('0' + c / 10 % 10);
                text += char('0' + c % 10);
            } else {
                text += char(c);
            }
        }
    }
    return text;
}

// Whether the C library takes the name as a host's (res_hnok): letters, digits, '-' and '_'
// only, and no '-' first.
bool hostNameOk(const Labels& labels) {
    // Only the first label is tested for a leading '-'. The root name has no labels and passes.
    if (!labels.empty() && labels.front().startsWith('-'))
        return false;
    for (const QByteArray& label : labels)
        for (const char c : label)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '_'))
                return false;
    return true;
}

// The host name of an answer to a PTR query, taken as the C library takes it: the first PTR
// record of class IN for the name asked, or for the target of a CNAME record before it.
LookupResult ptrAnswer(const unsigned char* message, int length) {
    if (length < 12)
        return {kNoData, {}};
    // The header holds its counts as big-endian 16-bit numbers, questions at byte 4 and answers at
    // byte 6.
    const int questions = (message[4] << 8) | message[5];
    int answers = (message[6] << 8) | message[7];
    int at = 12;
    // The owner a PTR record must have: the name of the first question, then the target of the
    // latest CNAME record read.
    Labels expected;
    Labels labels;
    for (int i = 0; i < questions; ++i) {
        int end = 0;
        // Type and class, two bytes each, follow the name of a question.
        if (!unpackName(message, length, at, &labels, &end) || end + 4 > length)
            return {kNoData, {}};
        if (i == 0)
            expected = labels;
        at = end + 4;
    }
    for (; answers > 0; --answers) {
        Labels owner;
        int end = 0;
        // Ten fixed bytes follow the owner: type, class, a four-byte time to live that is not
        // used, and the length of the data.
        if (!unpackName(message, length, at, &owner, &end) || end + 10 > length)
            return {kNoData, {}};
        const int type = (message[end] << 8) | message[end + 1];
        const int rclass = (message[end + 2] << 8) | message[end + 3];
        const int dataLength = (message[end + 8] << 8) | message[end + 9];
        const int data = end + 10;
        if (data + dataLength > length)
            return {kNoData, {}};
        // Moved on before the record is looked at, so that skipping one of another class or type
        // still leads to the next.
        at = data + dataLength;
        if (rclass != kClassIn)
            continue;
        // Reverse zones for small networks are often delegated this way: the name asked is an
        // alias, and the PTR record belongs to its target. The records are read once in order, so
        // the CNAME must come first.
        if (type == kTypeCname) {
            int ignored = 0;
            if (!unpackName(message, length, data, &expected, &ignored))
                return {kNoData, {}};
        } else if (type == kTypePtr && sameName(owner, expected)) {
            int ignored = 0;
            if (!unpackName(message, length, data, &labels, &ignored))
                return {kNoData, {}};
            // The first matching PTR record decides: if its name is refused, later ones are not
            // tried.
            if (!hostNameOk(labels))
                return {kNoData, {}};
            return {0, QString::fromLocal8Bit(nameText(labels))};
        }
    }
    return {kNoData, {}};
}

QByteArray ptrQueryName(in_addr address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    return QByteArray::number(b[3]) + '.' + QByteArray::number(b[2]) + '.' +
           QByteArray::number(b[1]) + '.' + QByteArray::number(b[0]) + ".in-addr.arpa";
}

// A query that ended without an answer to use: worth another attempt when no server answered
// (as the C library counts a failing or refusing server), and the error number getnameinfo
// gives for it.
bool askAgain(int status) {
    return status == ARES_ETIMEOUT || status == ARES_ESERVFAIL || status == ARES_ECONNREFUSED ||
           status == ARES_EREFUSED;
}
// Statuses that mean there is no usable name become kNoData. The rest, time-outs and failing
// servers among them, become kTryAgain.
quint16 failure(int status) {
    switch (status) {
    case ARES_ENOMEM:
        return kNoRecovery;
    case ARES_ENODATA:
    case ARES_ENOTFOUND:
    case ARES_EFORMERR:
    case ARES_EBADRESP:
    case ARES_ENOTIMP:
    case ARES_EBADNAME:
        return kNoData;
    default:
        return kTryAgain;
    }
}

// A snapshot that is not altered once it is in use: refresh() builds a new one, and look-ups
// already begun keep theirs. The hosts file is held by pointer, so a snapshot made for another
// file's change shares it.
struct Config {
    std::optional<std::vector<std::string>> sources;
    ResolverOptions options;
    std::shared_ptr<HostsFile> hosts;
};

} // namespace

struct ReverseResolver::State {
    struct Channel;
    // Travels through c-ares as the callback's argument and is freed in answered(). It holds an id
    // instead of a pointer to the look-up, which cancel() may have erased by then.
    struct Ask {
        State* state;
        Channel* channel;
        quint64 id;
    };
    struct Socket {
        std::unique_ptr<QSocketNotifier> read, write;
    };
    struct Channel {
        State* state = nullptr;
        ares_channel channel = nullptr;
        std::unordered_map<int, Socket> sockets;
        int asking = 0;
        bool closing = false;
        // closing comes first, because ares_destroy() reports the sockets it closes to
        // socketState(), which must not fill the map again. The notifiers go before their
        // descriptors are closed.
        ~Channel() {
            closing = true;
            for (auto& [fd, socket] : sockets)
                for (auto* n : {&socket.read, &socket.write})
                    if (*n)
                        n->get()->setEnabled(false);
            sockets.clear();
            if (channel)
                ares_destroy(channel); // calls back with ARES_EDESTRUCTION: ignored
        }
    };
    // source is the index of the next source to try, and lastError is what the caller gets if no
    // source is left. config is set when the look-up begins, not when it is started.
    struct Lookup {
        in_addr address{};
        Done done;
        qint64 dueNs = 0;
        std::shared_ptr<const Config> config;
        size_t source = 0;
        quint16 lastError = kNoData;
        int attemptsLeft = 0;
    };

    Files files;
    Stamp nsswitchStamp, resolvStamp, hostsStamp;
    bool read = false;
    std::shared_ptr<const Config> config;
    std::unique_ptr<Channel> current;
    std::vector<std::unique_ptr<Channel>> retired; // asking still
    QString channelError;                          // why current could not be made
    std::unordered_map<quint64, Lookup> lookups;
    std::deque<quint64> queue; // not begun, by due time
    quint64 lastId = 0;
    // Queries on the current and the retired channels together, which kMaxQueries limits. The
    // count in each channel tells when that channel may go.
    int asking = 0;
    bool destroying = false;
    int timerFd = -1;
    // The absolute time the timer is set for, or 0 when it is not set.
    qint64 armedNs = 0;
    std::unique_ptr<QSocketNotifier> dueTimer;
    QTimer timeoutTimer;

    explicit State(Files f) : files(std::move(f)) {
        static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
        Q_UNUSED(initialised);
        timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd >= 0) {
            dueTimer = std::make_unique<QSocketNotifier>(timerFd, QSocketNotifier::Read);
            QObject::connect(dueTimer.get(), &QSocketNotifier::activated, [this] {
                quint64 expirations = 0;
                // The read takes back the descriptor's readable state; without it the notifier
                // would fire again on each turn of the event loop.
                if (::read(timerFd, &expirations, sizeof expirations) < 0) {
                    // A late wake for a timer set anew meanwhile.
                }
                // Cleared before dispatch(), or arm() would think an earlier wake was still to
                // come and set nothing.
                armedNs = 0;
                dispatch();
            });
        }
        timeoutTimer.setSingleShot(true);
        timeoutTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timeoutTimer, &QTimer::timeout, [this] {
            // Without a socket to read or write, c-ares only handles the queries whose time is up.
            // Callbacks may replace the current channel meanwhile, but the pointers stay valid
            // because retired channels are deleted in a later turn.
            for (Channel* c : channels())
                ares_process_fd(c->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            afterProcessing();
        });
    }

    ~State() {
        // Set first: destroying the channels calls answered() for each open query, which must then
        // lower its counters and stop, without calling anybody or asking again.
        destroying = true;
        current.reset();
        retired.clear();
        dueTimer.reset();
        if (timerFd >= 0)
            close(timerFd);
    }

    std::vector<Channel*> channels() {
        std::vector<Channel*> all;
        if (current)
            all.push_back(current.get());
        for (auto& c : retired)
            all.push_back(c.get());
        return all;
    }

    void refresh() {
        // The stamps are taken before the contents are read. If a file changes in between, the old
        // stamp is kept with the new text, and the next call reads it again.
        const Stamp nsswitch = stampOf(files.nsswitchConf);
        const Stamp resolv = stampOf(files.resolvConf);
        const Stamp hosts = stampOf(files.hosts);
        // The flag forces the first reading even when all three files are missing and their stamps
        // equal the default ones.
        if (read && nsswitch == nsswitchStamp && resolv == resolvStamp && hosts == hostsStamp)
            return;
        auto next = std::make_shared<Config>(config ? *config : Config());
        if (!read || nsswitch != nsswitchStamp)
            next->sources = hostSources(contentOf(files.nsswitchConf));
        if (!read || hosts != hostsStamp)
            next->hosts = std::make_shared<HostsFile>(contentOf(files.hosts));
        if (!read || resolv != resolvStamp) {
            // The environment variable is looked at only here, so a change to it alone has no
            // effect until resolv.conf changes.
            next->options = resolverOptions(contentOf(files.resolvConf), qgetenv("RES_OPTIONS"));
            renewChannel(next->options);
        }
        nsswitchStamp = nsswitch;
        resolvStamp = resolv;
        hostsStamp = hosts;
        read = true;
        config = std::move(next);
    }

    void renewChannel(const ResolverOptions& options) {
        // A channel with open queries is kept until they end; an idle one is released in a later
        // turn. Either way current is empty from here on, and stays so if the set-up below fails.
        if (current) {
            if (current->asking > 0)
                retired.push_back(std::move(current));
            else
                retireLater(std::move(current));
        }
        auto channel = std::make_unique<Channel>();
        channel->state = this;
        ares_options o{};
        int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB |
                   ARES_OPT_RESOLVCONF | ARES_OPT_SOCK_RCVBUF | ARES_OPT_LOOKUPS;
        o.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | (options.useVc ? ARES_FLAG_USEVC : 0) |
                  (options.edns0 ? ARES_FLAG_EDNS : 0);
        // The C library waits at least a second per server.
        o.timeout = std::max(1, options.timeoutS) * 1000;
        // Attempts are made here, each with the time-out: the library's would double it.
        o.tries = 1;
        o.sock_state_cb = &State::socketState;
        o.sock_state_cb_data = channel.get();
        QByteArray path = QByteArray::fromStdString(files.resolvConf);
        o.resolvconf_path = path.data();
        o.socket_receive_buffer_size = kReceiveBuffer;
        // "b" means DNS only: the hosts file is searched in advance(), in the order nsswitch.conf
        // gives.
        char lookups[] = "b";
        o.lookups = lookups;
        if (options.edns0) {
            mask |= ARES_OPT_EDNSPSZ;
            o.ednspsz = 1200;
        }
        const int status = ares_init_options(&channel->channel, &o, mask);
        if (status != ARES_SUCCESS) {
            channel->channel = nullptr;
            channelError = QString::fromUtf8(ares_strerror(status));
            return;
        }
        keepFirstServers(channel->channel);
        channelError.clear();
        current = std::move(channel);
    }

    static void keepFirstServers(ares_channel channel) {
        ares_addr_port_node* servers = nullptr;
        if (ares_get_servers_ports(channel, &servers) != ARES_SUCCESS)
            return;
        ares_addr_port_node* last = servers;
        // With five servers, last moves from the first to the third, and the fourth and fifth are
        // cut off. With three or fewer there is nothing to cut, and the channel keeps its list.
        for (int i = 1; last && i < kMaxNameServers; ++i)
            last = last->next;
        if (last && last->next) {
            // Once cut, the list is two lists, and each must be freed by itself.
            ares_addr_port_node* rest = last->next;
            last->next = nullptr;
            ares_set_servers_ports(channel, servers);
            ares_free_data(rest);
        }
        ares_free_data(servers);
    }

    // A channel that asks no more goes after the event loop's turn, never from inside one of
    // its own calls (a notifier of its own may be the caller).
    void retireLater(std::unique_ptr<Channel> channel) {
        retired.push_back(std::move(channel));
        reapLater();
    }
    void reapLater() {
        for (const auto& c : retired)
            if (c->asking == 0) {
                // The timer member is the context object, so a call still pending when the State
                // goes is dropped with it. One call is enough, since reap() removes all idle
                // channels.
                QTimer::singleShot(0, &timeoutTimer, [this] { reap(); });
                return;
            }
    }
    // ask() uses the current channel only, so a retired one whose count has reached 0 gets no
    // further queries.
    void reap() {
        for (auto it = retired.begin(); it != retired.end();)
            it = (*it)->asking == 0 ? retired.erase(it) : it + 1;
    }

    // c-ares calls this when it wants to watch a socket differently; both flags 0 mean that it is
    // done with the descriptor.
    static void socketState(void* data, ares_socket_t fd, int readable, int writable) {
        auto* channel = static_cast<Channel*>(data);
        if (channel->closing || channel->state->destroying)
            return;
        Socket& socket = channel->sockets[fd];
        const auto want = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type,
                              bool on) {
            if (on && !n) {
                n = std::make_unique<QSocketNotifier>(fd, type);
                QObject::connect(n.get(), &QSocketNotifier::activated, [channel, fd, type] {
                    ares_process_fd(channel->channel,
                                    type == QSocketNotifier::Read ? fd : ARES_SOCKET_BAD,
                                    type == QSocketNotifier::Write ? fd : ARES_SOCKET_BAD);
                    // c-ares may have closed this very socket in the call above. The notifier, and
                    // with it the captured channel pointer, lives on until its deferred deletion.
                    channel->state->afterProcessing();
                });
            } else if (on) {
                n->setEnabled(true);
            } else if (n) {
                n->setEnabled(false);
            }
        };
        want(socket.read, QSocketNotifier::Read, readable);
        want(socket.write, QSocketNotifier::Write, writable);
        if (!readable && !writable) {
            // Closed, maybe from inside the notifier's own call: it goes after that.
            for (auto* n : {&socket.read, &socket.write})
                if (*n)
                    n->release()->deleteLater();
            // The system reuses descriptor numbers, so a later socket with the same number must
            // find no old entry.
            channel->sockets.erase(fd);
        }
    }

    // Runs after c-ares has handled replies or time-outs. Places that became free are not filled
    // here: the timer is set for now, and dispatch() does it in a coming turn.
    void afterProcessing() {
        reapLater();
        timeouts();
        if (!queue.empty() && asking < kMaxQueries)
            arm(monotonicNs());
    }

    // Asking c-ares for its next time-out looks at every query under way: only when the timer
    // is not already set for a time no later than any query begun since can end. A timer that
    // fires for a query answered meanwhile just looks again.
    void timeouts() {
        // With a time-out of 5 s, a timer with 4200 ms left stays as it is, since a query begun
        // now cannot time out before 5000 ms.
        const int newestMs = config ? std::max(1, config->options.timeoutS) * 1000 : 0;
        if (timeoutTimer.isActive() && timeoutTimer.remainingTime() <= newestMs)
            return;
        qint64 soonestMs = -1;
        for (Channel* c : channels()) {
            if (c->asking == 0)
                continue;
            timeval wait{};
            if (!ares_timeout(c->channel, nullptr, &wait))
                continue;
            // Rounded up to whole milliseconds: 1 s and 500 µs give 1001. Rounded down, the timer
            // would fire before the time-out is due and find nothing to end.
            const qint64 ms = qint64(wait.tv_sec) * 1000 + (wait.tv_usec + 999) / 1000;
            soonestMs = soonestMs < 0 ? ms : std::min(soonestMs, ms);
        }
        if (soonestMs < 0)
            timeoutTimer.stop();
        else
            timeoutTimer.start(int(std::min<qint64>(soonestMs, 1 << 30)));
    }

    void arm(qint64 atNs) {
        // An earlier wake stands: set for second 5, a request for second 8 changes nothing,
        // because dispatch() sets the timer again for whatever is first in the queue then.
        if (timerFd < 0 || (armedNs != 0 && armedNs <= atNs))
            return;
        // At least 1, because a zero time would switch the timerfd off and armedNs would read as
        // not set. An absolute time already past fires at once.
        armedNs = std::max<qint64>(atNs, 1);
        itimerspec when{};
        when.it_value.tv_sec = armedNs / 1000000000;
        when.it_value.tv_nsec = armedNs % 1000000000;
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void dispatch() {
        refresh();
        const qint64 now = monotonicNs();
        // The queue is sorted, so the first look-up not yet due ends the loop. If the limit ends
        // it, no timer is set here; afterProcessing() sets it when a place is free.
        while (!queue.empty() && asking < kMaxQueries) {
            const quint64 id = queue.front();
            const auto it = lookups.find(id);
            if (it == lookups.end()) {
                queue.pop_front(); // cancelled
                continue;
            }
            if (it->second.dueNs > now) {
                arm(it->second.dueNs);
                break;
            }
            // Taken out before advance(), which may run the caller's function and through it
            // change the queue and the map.
            queue.pop_front();
            it->second.config = config;
            advance(id);
        }
        timeouts();
    }

    // The next source of the look-up, or its end after the last.
    void advance(quint64 id) {
        // Called again after each source that gave no name. With "files" and "dns", a miss in the
        // hosts file leads to a query; if that fails too, the index is 2, the loop does not run,
        // and the last error is reported.
        Lookup& lookup = lookups.at(id);
        const Config& c = *lookup.config;
        const std::vector<std::string> none;
        const std::vector<std::string>& sources = c.sources ? *c.sources : none;
        while (lookup.source < sources.size()) {
            const std::string& source = sources[lookup.source++];
            if (source == "files") {
                if (const std::optional<QByteArray> name = c.hosts->nameOf(lookup.address)) {
                    finish(id, {0, QString::fromLocal8Bit(*name)});
                    return;
                }
                lookup.lastError = kNoData;
            } else if (c.options.attempts <= 0 || !current) {
                lookup.lastError = kTryAgain; // nothing is asked
            } else {
                lookup.attemptsLeft = c.options.attempts;
                ask(id);
                return;
            }
        }
        finish(id, {lookup.lastError, {}});
    }

    void ask(quint64 id) {
        Lookup& lookup = lookups.at(id);
        Channel* channel = current.get();
        // Counted before ares_query(), which may call answered() before it returns. For the same
        // reason the look-up must not be touched after that call.
        ++channel->asking;
        ++asking;
        const QByteArray name = ptrQueryName(lookup.address);
        ares_query(channel->channel, name.constData(), kClassIn, kTypePtr, &State::answered,
                   new Ask{this, channel, id});
    }

    static void answered(void* data, int status, int, unsigned char* answer, int length) {
        // Copied and freed first, so that each way out below leaves nothing behind.
        const Ask ask = *static_cast<Ask*>(data);
        delete static_cast<Ask*>(data);
        State* state = ask.state;
        // Lowered for cancelled and destroyed queries too, or their places would stay taken and a
        // retired channel would not be released.
        --ask.channel->asking;
        --state->asking;
        if (status == ARES_EDESTRUCTION || state->destroying)
            return;
        const auto it = state->lookups.find(ask.id);
        if (it == state->lookups.end())
            return; // cancelled meanwhile
        Lookup& lookup = it->second;
        if (status == ARES_SUCCESS) {
            const LookupResult result = ptrAnswer(answer, length);
            if (result.error == 0) {
                state->finish(ask.id, result);
                return;
            }
            lookup.lastError = result.error;
        } else if (askAgain(status) && --lookup.attemptsLeft > 0 && state->current) {
            state->ask(ask.id);
            return;
        } else {
            lookup.lastError = failure(status);
        }
        state->advance(ask.id);
    }

    void finish(quint64 id, const LookupResult& result) {
        const auto it = lookups.find(id);
        // Moved out and the entry erased before the call, so the caller's function may start new
        // look-ups or cancel this id. The id must still be in the map.
        Done done = std::move(it->second.done);
        lookups.erase(it);
        done(result);
    }
};

ReverseResolver& ReverseResolver::instance() {
    // Never destroyed, as the echo engine: its notifiers belong to the event loop's thread.
    static ReverseResolver* resolver = new ReverseResolver;
    return *resolver;
}

ReverseResolver::ReverseResolver(Files files) : state_(std::make_unique<State>(std::move(files))) {}

// Defined here because the unique_ptr can delete State only where its type is complete.
ReverseResolver::~ReverseResolver() = default;

// False when no list of sources could be made from nsswitch.conf. A list without "dns" needs no
// channel.
bool ReverseResolver::serves() {
    State& s = *state_;
    s.refresh();
    const auto& sources = s.config->sources;
    // Without a channel (c-ares refused the set-up, an unreadable resolv.conf say) the C library
    // asks, as it would anyway.
    return sources &&
           (s.current || std::find(sources->begin(), sources->end(), "dns") == sources->end());
}

quint64 ReverseResolver::start(in_addr address, Done done, qint64 notBeforeNs) {
    State& s = *state_;
    s.refresh();
    const auto& sources = s.config->sources;
    // Checked before an id is given: a call that throws leaves no look-up behind, and done is not
    // kept.
    if (sources && !s.current &&
        std::find(sources->begin(), sources->end(), "dns") != sources->end())
        throw Error(QCoreApplication::translate(
                        "Net", "The reverse name look-up of %1 cannot be started: %2")
                        .arg(addressText(address), s.channelError));
    if (s.timerFd < 0)
        throw Error(QCoreApplication::translate(
                        "Net", "The reverse name look-up of %1 cannot be started: no timer "
                               "(%2).")
                        .arg(addressText(address), systemError(errno)));
    const quint64 id = ++s.lastId;
    State::Lookup lookup;
    lookup.address = address;
    lookup.done = std::move(done);
    lookup.dueNs = notBeforeNs;
    s.lookups.emplace(id, std::move(lookup));
    auto at = s.queue.end();
    // Searched from the back, so equal times keep the order of their calls: with 10, 20, 20
    // waiting, a new 20 goes last and a new 15 after the 10. Cancelled ids are stepped over.
    while (at != s.queue.begin()) {
        const auto before = s.lookups.find(*std::prev(at));
        if (before != s.lookups.end() && before->second.dueNs <= notBeforeNs)
            break;
        --at;
    }
    s.queue.insert(at, id);
    // Never inside this call: from the timer, at its time or in the event loop's next turn.
    s.arm(std::max(notBeforeNs, monotonicNs()));
    return id;
}

// Destroys the stored function at once; an unknown or finished id changes nothing. A query already
// sent keeps its place in asking until c-ares reports its end.
void ReverseResolver::cancel(quint64 id) {
    state_->lookups.erase(id); // its place in the queue is skipped, its answer ignored
}

// Ids of cancelled look-ups can still stand in the queue, so its size would be too high.
int ReverseResolver::waiting() const {
    int count = 0;
    for (const quint64 id : state_->queue)
        count += state_->lookups.count(id) ? 1 : 0;
    return count;
}

// Includes queries whose look-up was cancelled but which c-ares has not ended yet.
int ReverseResolver::asking() const {
    return state_->asking;
}

} // namespace platform::net
