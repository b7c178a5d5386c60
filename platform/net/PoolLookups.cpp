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
    std::atomic<qint64> beganNs{0};     // when a worker took it; 0: not yet
    Done done;
    qint64 dueNs = 0;
    qint64 deadlineNs = 0;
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
    job->dueNs = std::max(notBeforeNs, monotonicNs());
    job->deadlineNs = std::max<qint64>(deadlineMs, 1) * 1000000;
    LookupPool::instance().run(
        [job, work = std::move(work), link = link_, id, this] {
            if (job->cancelled)
                return;
            job->beganNs = monotonicNs();
            const LookupResult result = work();
            link->post([this, job, id, result] {
                if (!job->cancelled)
                    end(id, result);
            });
        },
        what, notBeforeNs);
    jobs_.emplace(id, job);
    watch(id, job, job->dueNs + job->deadlineNs);
    return id;
}

// Looks at the job at atNs: given up when its worker has had it for the deadline, or when it
// has waited too long for one; otherwise looked at again when that may be so.
void PoolLookups::watch(quint64 id, const std::shared_ptr<Job>& job, qint64 atNs) {
    const qint64 waitMs = std::max<qint64>(0, atNs - monotonicNs() + 999999) / 1000000;
    QTimer::singleShot(std::chrono::milliseconds(waitMs), &receiver_, [this, id, job] {
        if (job->cancelled)
            return;
        const qint64 now = monotonicNs();
        const qint64 began = job->beganNs;
        if (began != 0 && now >= began + job->deadlineNs) {
            LookupPool::instance().replaceStuck();
            end(id, {kTryAgain, {}});
        } else if (began != 0) {
            watch(id, job, began + job->deadlineNs);
        } else if (now >= job->dueNs + kQueueDeadlines * job->deadlineNs) {
            end(id, {kTryAgain, {}});
        } else {
            watch(id, job, now + job->deadlineNs);
        }
    });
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
