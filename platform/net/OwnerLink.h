#pragma once

#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

namespace platform {

// Lets a worker thread hand a result to its owner's thread without ever touching a destroyed
// owner: the owner cuts the link first thing in its destructor, and Qt discards whatever was
// already posted to an object when that object goes away.
class OwnerLink {
  public:
    explicit OwnerLink(QObject* owner) : owner_(owner) {}

    void cut() {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = nullptr;
    }

    // Runs f later on the owner's thread, or never when the owner is gone by then.
    template <class F> void post(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_)
            QMetaObject::invokeMethod(owner_, std::move(f), Qt::QueuedConnection);
    }

  private:
    std::mutex mutex_;
    QObject* owner_;
};

} // namespace platform
