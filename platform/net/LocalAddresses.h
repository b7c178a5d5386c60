#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <netinet/in.h>
#include <optional>
#include <vector>

namespace platform::net {

// The machine's own IPv4 addresses and its default gateways as the kernel lists them over
// netlink, for the "myhostname" source: read when first asked, and again after the kernel said
// that addresses or routes changed (a socket subscribed to those changes, looked at before each
// answer).
class LocalAddresses {
  public:
    LocalAddresses();
    ~LocalAddresses();
    LocalAddresses(const LocalAddresses&) = delete;
    LocalAddresses& operator=(const LocalAddresses&) = delete;

    // The name the "myhostname" source gives an address: "localhost" for 127.0.0.1, the host
    // name for 127.0.0.2 and the machine's own addresses, "_gateway" for a default gateway;
    // nullopt for any other.
    std::optional<QByteArray> myhostnameName(in_addr address);

  private:
    void reload();

    int events_ = -1; // subscribed to the changes
    bool stale_ = true;
    std::vector<quint32> own_;      // network order
    std::vector<quint32> gateways_; // network order
};

} // namespace platform::net
