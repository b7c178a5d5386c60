#pragma once

// When a window may be destroyed. A handler of the window may ask for its destruction (the
// host's close command does); deleting the window then would pull it from under the handler.
// So the handlers running are counted, and a request made while one runs is kept until the
// outermost one returns.
class WindowLifetime {
  public:
    enum class Request {
        DestroyNow,     // nothing runs: destroy the window at once
        Deferred,       // a handler runs: hide the window; it goes once the handlers return
        AlreadyPending, // asked before: nothing more to do
    };

    void enterHandler() { ++depth_; }
    // True exactly once: when the outermost handler returns after a deferred request.
    bool leaveHandler();
    Request requestDestroy();

    bool destroyPending() const { return pending_; }
    bool handlerRunning() const { return depth_ > 0; }

  private:
    int depth_ = 0;
    bool pending_ = false;
    bool scheduled_ = false;
};
