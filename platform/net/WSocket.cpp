/*
 * Runs one reverse look-up at a time and reports it through OnDnsLookupDone. ReverseDnsLookup()
 * takes over a call begun ahead or starts one; its result fills DnsResult and DnsResultList before
 * the handler runs.
 */
#include "../Error.h"

#include "NameLookup.h"
#include "OwnerLink.h"
#include "Ping.h"
#include "ProbeAhead.h"
#include <QCoreApplication>

namespace platform {

TWSocket::TWSocket(QObject* parent) : QObject(parent), link_(std::make_shared<OwnerLink>(this)) {}

TWSocket::~TWSocket() {
    link_->cut();
    call_.reset(); // cancels a pending look-up
}

void TWSocket::ReverseDnsLookup(const QString& address) {
    in_addr where;
    if (!net::parseDotted(address, &where))
        throw Error(QCoreApplication::translate(
                        "Net", "The reverse name look-up of \"%1\" cannot be started: it is "
                               "not a dotted IPv4 address (error %2).")
                        .arg(address)
                        .arg(net::kInvalidArgument));
    // A new look-up replaces a pending one, whose result is then dropped.
    const quint64 generation = ++generation_;
    pending_ = false;
    call_.reset();
    std::shared_ptr<net::LookupCall> call = Ahead ? Ahead->takeReverse(where) : nullptr;
    // A call made ahead may have failed to start; its error is thrown here, as a fresh start would
    // throw.
    if (call && call->error)
        std::rethrow_exception(call->error);
    if (!call)
        call = net::startReverse(where); // throws, naming the address
    call_ = call;
    pending_ = true;
    const auto deliver = [this, generation] {
        // A delivery already posted can outlive its look-up; the number shows whether it still
        // belongs to the current one.
        if (!pending_ || generation_ != generation || !call_)
            return;
        pending_ = false;
        const net::LookupResult result = call_->result;
        // Released before the handler runs, so that the handler may start another look-up.
        call_.reset();
        DnsResult = result.text;
        DnsResultList = result.error ? QStringList() : QStringList{result.text};
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, result.error);
    };
    if (call->done)
        link_->post(deliver); // it finished ahead: reported from the event loop all the same
    else
        call->onDone = deliver;
}

void TWSocket::CancelDnsLookup() {
    pending_ = false;
    // Makes a delivery already posted do nothing.
    ++generation_;
    call_.reset();
}

} // namespace platform
