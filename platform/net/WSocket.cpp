#include "../Error.h"
#include "NameLookup.h"
#include "OwnerLink.h"
#include "Ping.h"

namespace platform {

TWSocket::TWSocket(QObject* parent) : QObject(parent), link_(std::make_shared<OwnerLink>(this)) {}

TWSocket::~TWSocket() {
    link_->cut();
}

void TWSocket::ReverseDnsLookup(const QString& address) {
    in_addr where;
    if (!net::parseDotted(address, &where))
        throw Error(QStringLiteral("The reverse name look-up of \"%1\" cannot be started: it is "
                                   "not a dotted IPv4 address (error %2).")
                        .arg(address)
                        .arg(net::kInvalidArgument));
    // A new look-up replaces a pending one, whose result is then dropped.
    const quint64 generation = ++generation_;
    pending_ = false;
    auto link = link_;
    net::runDetached(
        [link, generation, where, self = this] {
            const net::LookupResult result = net::reverseName(where);
            link->post([self, generation, result] {
                if (!self->pending_ || self->generation_ != generation)
                    return;
                self->pending_ = false;
                self->DnsResult = result.text;
                self->DnsResultList = result.error ? QStringList() : QStringList{result.text};
                if (self->OnDnsLookupDone)
                    self->OnDnsLookupDone(self, result.error);
            });
        },
        QStringLiteral("The reverse name look-up of %1").arg(address));
    pending_ = true;
}

void TWSocket::CancelDnsLookup() {
    pending_ = false;
    ++generation_;
}

} // namespace platform
