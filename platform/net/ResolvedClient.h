#pragma once

#include "NameConfig.h"
#include "NameLookup.h"

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

class QSocketNotifier;

namespace platform::net {

// The "resolve" source: reverse look-ups asked of systemd-resolved over its Varlink socket
// (io.systemd.Resolve.ResolveAddress), on the event loop, many at once on several connections
// (each carries one call at a time, as the service answers them), with what the C library's
// "resolve" module makes of each answer: the first name; NOTFOUND for a negative answer;
// TRYAGAIN where the service says it cannot answer now (no name servers, a time-out, the
// network down); UNAVAIL where it cannot be reached or the call fails (the module's "fall
// back" case), each with the error number getnameinfo gives then.
class ResolvedClient {
  public:
    static constexpr int kConnections = 64;
    static constexpr int kCallTimeoutMs = 120000; // the module's own

    using Done = std::function<void(NssStatus, const LookupResult&)>;

    explicit ResolvedClient(std::string socketPath = "/run/systemd/resolve/io.systemd.Resolve");
    ~ResolvedClient(); // ends every call unanswered, calling nobody
    ResolvedClient(const ResolvedClient&) = delete;
    ResolvedClient& operator=(const ResolvedClient&) = delete;

    // done runs from the event loop, never inside this call, and never after cancel().
    quint64 resolve(in_addr address, Done done);
    void cancel(quint64 id);

  private:
    struct Connection;
    struct Call {
        in_addr address{};
        Done done;
    };
    void pump();
    void send(Connection& c, quint64 id);
    void readable(Connection& c);
    void drop(Connection& c);
    void finish(quint64 id, NssStatus status, const LookupResult& result);
    void finishLater(quint64 id, NssStatus status, const LookupResult& result);

    std::string path_;
    std::map<quint64, Call> calls_;
    std::deque<quint64> waiting_; // no connection free yet
    std::vector<std::unique_ptr<Connection>> connections_;
    quint64 lastId_ = 0;
    std::shared_ptr<bool> alive_;
};

} // namespace platform::net
