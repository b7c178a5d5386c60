// When a window asked to go is destroyed: at once, or once its running handlers return.
#include "template/core/WindowLifetime.h"

#include <gtest/gtest.h>

using Request = WindowLifetime::Request;

TEST(WindowLifetime, NothingRunningDestroysAtOnce) {
    WindowLifetime lifetime;
    lifetime.enterHandler();
    EXPECT_FALSE(lifetime.leaveHandler()) << "no request, nothing to destroy";
    EXPECT_EQ(lifetime.requestDestroy(), Request::DestroyNow);
    EXPECT_FALSE(lifetime.destroyPending());
}

// Handlers nest (a handler sends a message whose handler asks for destruction): only the
// outermost one's return may destroy the window, and only once.
TEST(WindowLifetime, RequestDuringNestedHandlersWaitsForTheOutermost) {
    struct Case {
        const char* name;
        int depth;     // handlers running when the request comes
        int requestAt; // at which depth of the unwinding the request is made
    };
    const Case cases[] = {
        {"one handler", 1, 1},
        {"inner of two", 2, 2},
        {"outer of two, after the inner returned", 2, 1},
        {"innermost of three", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowLifetime lifetime;
        for (int i = 0; i < c.depth; ++i)
            lifetime.enterHandler();
        int destroyed = 0;
        for (int depth = c.depth; depth >= 1; --depth) {
            if (depth == c.requestAt) {
                EXPECT_EQ(lifetime.requestDestroy(), Request::Deferred);
                EXPECT_EQ(lifetime.requestDestroy(), Request::AlreadyPending);
                EXPECT_TRUE(lifetime.destroyPending());
            }
            const bool now = lifetime.leaveHandler();
            EXPECT_EQ(now, depth == 1) << "leaving depth " << depth;
            destroyed += now;
        }
        EXPECT_EQ(destroyed, 1);
        EXPECT_FALSE(lifetime.handlerRunning());
    }
}

// Between the deferred destruction being scheduled and carried out, more handlers may run
// (queued events); they must neither schedule it again nor let a new request destroy at once.
TEST(WindowLifetime, HandlersAfterTheScheduleChangeNothing) {
    WindowLifetime lifetime;
    lifetime.enterHandler();
    ASSERT_EQ(lifetime.requestDestroy(), Request::Deferred);
    ASSERT_TRUE(lifetime.leaveHandler());
    for (int i = 0; i < 2; ++i) {
        lifetime.enterHandler();
        EXPECT_EQ(lifetime.requestDestroy(), Request::AlreadyPending);
        EXPECT_FALSE(lifetime.leaveHandler());
    }
    EXPECT_EQ(lifetime.requestDestroy(), Request::AlreadyPending);
    EXPECT_TRUE(lifetime.destroyPending());
}
