/*
 * Tracks handler depth with two flags, pending_ and scheduled_, which are never reset, so a
 * deferred request is released once.
 */
#include "WindowLifetime.h"

bool WindowLifetime::leaveHandler() {
    if (--depth_ != 0 || !pending_ || scheduled_)
        return false;
    scheduled_ = true;
    return true;
}

WindowLifetime::Request WindowLifetime::requestDestroy() {
    if (pending_)
        return Request::AlreadyPending;
    if (depth_ == 0)
        return Request::DestroyNow;
    pending_ = true;
    return Request::Deferred;
}
