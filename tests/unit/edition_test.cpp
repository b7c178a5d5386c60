// The edition check of the window template.
#include "template/core/Edition.h"

#include <gtest/gtest.h>

// Index n from 1 to 18 stands for bit n - 1, and the indexes tried outside that range give no bit,
// so even a full mask refuses them while the check is in force.
TEST(Edition, BitOfEachIndexAndNoneOutside) {
    EXPECT_EQ(EditionBit(1), 1u);
    EXPECT_EQ(EditionBit(13), 4096u);
    EXPECT_EQ(EditionBit(18), 0x20000u);
    for (qint32 outside : {0, -1, 19, 32, 33})
        EXPECT_EQ(EditionBit(outside), 0u) << outside;
}

TEST(Edition, SupportedWhenInTheMaskOrTheCheckIsOff) {
    struct Case {
        qint32 index;
        quint32 mask;
        bool checkInForce;
        bool supported;
    };
    // In the last case 0x3FFFE holds bits 1 to 17 but not bit 0, so index 1 is refused.
    const Case cases[] = {
        {13, 4096, true, true},       {12, 4096, true, false},       {12, 4096, false, true},
        {0, 0xFFFFFFFF, true, false}, {19, 0xFFFFFFFF, true, false}, {0, 0, false, true},
        {18, 0x20000, true, true},    {1, 0x3FFFE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " / " << c.mask << " / " << c.checkInForce);
        EXPECT_EQ(EditionSupported(c.index, c.mask, c.checkInForce), c.supported);
    }
}
