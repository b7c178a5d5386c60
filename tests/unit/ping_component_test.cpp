// The ping component against the scripted backend: the echo values that reach the backend, and
// the values it refuses before anything is sent.
#include "platform/Error.h"
#include "platform/net/Ping.h"
#include "support/ScriptedProbeBackend.h"

#include <gtest/gtest.h>
#include <memory>

using platform::net::ScriptedProbeBackend;

// The backend is installed before the component is made and removed after it is gone, so the
// component does not outlive the backend it sends through.
class PingComponent : public ::testing::Test {
  protected:
    void SetUp() override {
        auto scripted = std::make_unique<ScriptedProbeBackend>();
        // The plain pointer must be taken before the move, which leaves the unique_ptr null. It
        // owns nothing and serves only to script echoes and read the recorded calls.
        backend = scripted.get();
        platform::net::setProbeBackend(std::move(scripted));
        ping = std::make_unique<platform::TPing>();
        ping->Address = QStringLiteral("10.0.0.1");
    }
    void TearDown() override {
        ping.reset();
        platform::net::setProbeBackend(nullptr);
    }

    ScriptedProbeBackend* backend = nullptr;
    std::unique_ptr<platform::TPing> ping;
};

// One component is used for the three rows, so a value kept from an earlier Ping() would show up
// in the next row.
TEST_F(PingComponent, SendsTheValuesLastSet) {
    backend->echoes["10.0.0.1"] = {1, 3, 1};
    const struct {
        int size, timeout, ttl, flags;
    } cases[] = {{56, 4000, 64, 0}, {2, 1, 255, 2}, {32767, 150, 2, 0}};
    for (const auto& c : cases) {
        ping->Size = c.size;
        ping->Timeout = c.timeout;
        ping->TTL = c.ttl;
        ping->Flags = c.flags;
        EXPECT_EQ(ping->Ping(), 1);
        // This has to stop the test when nothing was recorded, because back() on an empty
        // container is undefined.
        ASSERT_FALSE(backend->calls.empty());
        const platform::net::EchoParams& sent = backend->calls.back().params;
        EXPECT_EQ(sent.size, c.size);
        EXPECT_EQ(sent.timeoutMs, c.timeout);
        EXPECT_EQ(sent.ttl, c.ttl);
        EXPECT_EQ(sent.flags, c.flags);
        EXPECT_EQ(ping->ReplyRtt(), 3u);
    }
}

// A row names the field to spoil through a pointer to member; the other fields keep their
// defaults, so the message can only come from that value.
TEST_F(PingComponent, ValuesThatCannotTravelAreRefusedBeforeSending) {
    const struct {
        int platform::TPing::*field;
        int value;
        const char* message;
    } cases[] = {
        {&platform::TPing::TTL, 256,
         "The time to live 256 cannot be sent: it must lie between 0 and 255."},
        {&platform::TPing::Size, 65508,
         "The data size 65508 cannot be sent: it must lie between 0 and 65507."},
        {&platform::TPing::Timeout, -1,
         "The time-out -1 cannot be sent: it must lie between 0 and 2147483647."},
        {&platform::TPing::Flags, 256,
         "The flags byte 256 cannot be sent: it must lie between 0 and 255."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh component for each row keeps the bad value of one row out of the next.
        platform::TPing refusing;
        refusing.Address = QStringLiteral("10.0.0.1");
        refusing.*c.field = c.value;
        try {
            refusing.Ping();
            // Reached only if Ping() returns without throwing; the loop still goes on to the other
            // rows.
            ADD_FAILURE() << "sent";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
    // The refusals must come before the backend is called, so it has recorded nothing.
    EXPECT_TRUE(backend->calls.empty());
}
