#include "Messages.h"

#include "../Error.h"
#include "platform/ui/Guard.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Registered ids share the 16-bit range above the system's own messages.
constexpr unsigned FirstRegisteredMessage = 0xC000;
constexpr unsigned LastRegisteredMessage = 0xFFFF;
constexpr HWND FirstHandle = 0x10000;

struct MessageNames {
    std::mutex mutex;
    QHash<QString, unsigned> ids;
    unsigned next = FirstRegisteredMessage;
};

MessageNames& messageNames() {
    static MessageNames names;
    return names;
}

struct Window {
    HWND handle;
    QObject* owner;
    // Shared so that a procedure unregistering its own window is not destroyed while it runs.
    std::shared_ptr<const WndProcFn> wndProc;
    QMetaObject::Connection ownerDestroyed;
};

// Registration order is kept because a broadcast visits the windows in that order.
struct WindowTable {
    std::mutex mutex;
    std::vector<Window> windows;
    HWND next = FirstHandle;

    const Window* find(HWND handle) const {
        for (const Window& w : windows)
            if (w.handle == handle)
                return &w;
        return nullptr;
    }
};

WindowTable& windowTable() {
    static WindowTable table;
    return table;
}

std::shared_ptr<const WndProcFn> procedureOf(HWND window) {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const Window* w = table.find(window);
    return w ? w->wndProc : nullptr;
}

// Runs on the owner's thread for a message sent from another thread. The window may have gone
// between posting and delivery; then nothing is called. An exception must not reach the event
// loop that delivered the call, so it gets the standard error box here.
LRESULT deliver(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    const std::shared_ptr<const WndProcFn> proc = procedureOf(window);
    if (!proc)
        return 0;
    try {
        return (*proc)(msg, wParam, lParam);
    } catch (...) {
        showException(nullptr, std::current_exception());
        return 0;
    }
}

// Sends to one window. On the owner's thread an exception of the procedure reaches the caller.
LRESULT sendToWindow(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    WindowTable& table = windowTable();
    std::future<LRESULT> answer;
    {
        std::unique_lock<std::mutex> lock(table.mutex);
        const Window* w = table.find(window);
        if (!w)
            return 0;
        if (w->owner->thread() == QThread::currentThread()) {
            const std::shared_ptr<const WndProcFn> proc = w->wndProc;
            lock.unlock();
            return (*proc)(msg, wParam, lParam);
        }
        // Posted while the table is locked: the owner cannot be destroyed in between, since its
        // destruction unregisters the window under the same lock. Should the owner go before the
        // call is delivered, Qt drops the call and the broken promise answers 0.
        auto promise = std::make_shared<std::promise<LRESULT>>();
        answer = promise->get_future();
        QMetaObject::invokeMethod(
            w->owner,
            [promise, window, msg, wParam, lParam] {
                promise->set_value(deliver(window, msg, wParam, lParam));
            },
            Qt::QueuedConnection);
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return 0;
    }
}

} // namespace

unsigned RegisterWindowMessage(const char* name) {
    if (!name || !*name)
        return 0;
    // Names compare without regard to case, as the system's message names do.
    const QString key = QString::fromUtf8(name).toCaseFolded();
    MessageNames& names = messageNames();
    std::lock_guard<std::mutex> lock(names.mutex);
    const auto found = names.ids.constFind(key);
    if (found != names.ids.constEnd())
        return found.value();
    if (names.next > LastRegisteredMessage)
        return 0;
    const unsigned id = names.next++;
    names.ids.insert(key, id);
    return id;
}

HWND registerWindow(QObject* owner, WndProcFn wndProc) {
    if (!owner || !wndProc)
        throw Error(QCoreApplication::translate("Messages",
                                                "A window needs an owner and a window procedure"));
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const HWND handle = table.next++;
    // A window whose owner is destroyed without unregistering must not be reached any more.
    const QMetaObject::Connection destroyed =
        QObject::connect(owner, &QObject::destroyed, [handle] { unregisterWindow(handle); });
    table.windows.push_back(
        {handle, owner, std::make_shared<const WndProcFn>(std::move(wndProc)), destroyed});
    return handle;
}

void unregisterWindow(HWND window) {
    WindowTable& table = windowTable();
    std::shared_ptr<const WndProcFn> released; // destroyed after the lock is given back
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = std::find_if(table.windows.begin(), table.windows.end(),
                               [window](const Window& w) { return w.handle == window; });
        if (it == table.windows.end())
            return;
        released = std::move(it->wndProc);
        QObject::disconnect(it->ownerDestroyed);
        table.windows.erase(it);
    }
}

bool isWindow(HWND window) {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.find(window) != nullptr;
}

std::vector<HWND> windowList() {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<HWND> handles;
    handles.reserve(table.windows.size());
    for (const Window& w : table.windows)
        handles.push_back(w.handle);
    return handles;
}

LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (window != HWND_BROADCAST)
        return sendToWindow(window, msg, wParam, lParam);

    // The windows present when the broadcast starts, in registration order; one that goes
    // meanwhile is skipped, one that comes meanwhile is not reached. A failing window does not
    // keep the notice from the others: the first exception is rethrown once all had it.
    const std::vector<HWND> targets = windowList();
    std::exception_ptr firstError;
    for (HWND target : targets) {
        try {
            sendToWindow(target, msg, wParam, lParam);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    return 0;
}

} // namespace platform
