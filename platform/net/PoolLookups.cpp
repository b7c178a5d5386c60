#include "PoolLookups.h"

#include "Clock.h"
#include "LookupPool.h"
#include "OwnerLink.h"
#include "ProbeBackend.h"

#include <QTimer>
#include <algorithm>
#include <atomic>

namespace platform::net {

struct PoolLookups::Job {
    std::atomic<bool> cancelled{false}; // a worker that has not begun it skips it
    Done done;
};

PoolLookups::PoolLookups() : link_(std::make_shared<OwnerLink>(&receiver_)) {}

PoolLookups::~PoolLookups() {
    link_->cut();
    for (const auto& [id, job] : jobs_)
        job->cancelled = true;
}

quint64 PoolLookups::start(std::function<LookupResult()> work, Done done,
                           const std::function<QString()>& what, qint64 notBeforeNs,
                           qint64 deadlineMs) {
    const quint64 id = nextProbeTicket();
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    LookupPool::instance().run(
        [job, work = std::move(work), link = link_, id, this] {
            if (job->cancelled)
                return;
            const LookupResult result = work();
            link->post([this, job, id, result] {
                if (!job->cancelled)
                    end(id, result);
            });
        },
        what, notBeforeNs);
    jobs_.emplace(id, job);
    const qint64 nowNs = monotonicNs();
    const qint64 untilMs = std::max<qint64>(0, notBeforeNs - nowNs) / 1000000 + deadlineMs;
    QTimer::singleShot(std::chrono::milliseconds(untilMs), &receiver_, [this, id, job] {
        if (!job->cancelled)
            end(id, {kTryAgain, {}});
    });
    return id;
}

void PoolLookups::cancel(quint64 id) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end())
        return;
    it->second->cancelled = true;
    jobs_.erase(it);
}

void PoolLookups::end(quint64 id, const LookupResult& result) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end())
        return;
    const std::shared_ptr<Job> job = it->second;
    job->cancelled = true; // the other of answer and deadline does nothing
    jobs_.erase(it);
    job->done(result);
}

} // namespace platform::net
