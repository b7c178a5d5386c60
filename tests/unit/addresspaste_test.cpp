// Addresses, blocks and ranges typed or pasted into an octet field of the range entry.
#include "probe/core/AddressPaste.h"
#include "probing/core/RangeWalk.h"

#include <gtest/gtest.h>

namespace {

using Kind = AddressPaste::Kind;

// One input with the parts expected from it. start and end are compared as text, so "010" and "10"
// differ.
struct Case {
    const char* name;
    const char* text;
    Kind kind;
    const char* start; // joined by "."
    // Empty where the input gives no second address: a lone address, plain octet input or refused
    // text.
    const char* end;
};

} // namespace

TEST(AddressPasteTest, BlocksRangesAndAddresses) {
    const Case cases[] = {
        {"/0: every host address", "0.0.0.0/0", Kind::Block, "0.0.0.1", "255.255.255.254"},
        {"/8 of an address inside it", "10.1.2.3/8", Kind::Block, "10.0.0.1", "10.255.255.254"},
        {"/24", "192.168.7.0/24", Kind::Block, "192.168.7.1", "192.168.7.254"},
        {"/24 with blanks and leading zeros", "  192.168.007.000 / 24\n", Kind::Block,
         "192.168.7.1", "192.168.7.254"},
        {"/30", "10.0.0.8/30", Kind::Block, "10.0.0.9", "10.0.0.10"},
        {"/31: both addresses", "10.0.0.7/31", Kind::Block, "10.0.0.6", "10.0.0.7"},
        {"/32: the address itself", "10.0.0.5/32", Kind::Block, "10.0.0.5", "10.0.0.5"},
        {"top of the space", "255.255.255.255/24", Kind::Block, "255.255.255.1", "255.255.255.254"},
        {"range as typed", "10.0.0.1-10.0.010.20", Kind::Range, "10.0.0.1", "10.0.010.20"},
        {"range with blanks", "10.0.0.1 - 10.0.0.2", Kind::Range, "10.0.0.1", "10.0.0.2"},
        // Values are the octet check's to judge, with its marks, after the fields are filled.
        {"range with a bad octet", "10.0.0.1-10.0.0.300", Kind::Range, "10.0.0.1", "10.0.0.300"},
        {"address", "127.0.10.1", Kind::Address, "127.0.10.1", ""},
        {"address with a bad octet", "10.0.0.x", Kind::Address, "10.0.0.x", ""},
        {"an octet", "10", Kind::None, "", ""},
        {"a sign", "-5", Kind::None, "", ""},
        {"empty", "", Kind::None, "", ""},
        // Bad prefixes.
        {"prefix 33", "10.0.0.0/33", Kind::Invalid, "", ""},
        {"prefix -1", "10.0.0.0/-1", Kind::Invalid, "", ""},
        {"prefix +8", "10.0.0.0/+8", Kind::Invalid, "", ""},
        {"no prefix", "10.0.0.0/", Kind::Invalid, "", ""},
        {"prefix of letters", "10.0.0.0/x", Kind::Invalid, "", ""},
        {"prefix 100", "10.0.0.0/100", Kind::Invalid, "", ""},
        {"two prefixes", "10.0.0.0/8/8", Kind::Invalid, "", ""},
        // Bad octets.
        {"block octet 256", "10.256.0.0/16", Kind::Invalid, "", ""},
        {"block octet of letters", "10.a.0.0/16", Kind::Invalid, "", ""},
        {"block of three octets", "10.0.0/24", Kind::Invalid, "", ""},
        {"block octet missing", "10..0.0/24", Kind::Invalid, "", ""},
        {"negative block octet", "10.-1.0.0/16", Kind::Invalid, "", ""},
        {"address of three octets", "10.0.1", Kind::Invalid, "", ""},
        {"address of five octets", "10.0.0.1.5", Kind::Invalid, "", ""},
        {"address ending in a dot", "10.0.0.", Kind::Invalid, "", ""},
        {"range of one address", "10.0.0.1-", Kind::Invalid, "", ""},
        {"range of three", "10.0.0.1-10.0.0.2-10.0.0.3", Kind::Invalid, "", ""},
    };
    // The last check works both ways: a refused text needs a reason that quotes it, trimmed, and
    // other kinds must not have one. Every string contains the empty string, so for the empty
    // input it is the test for an empty reason that decides.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // true asks for English messages, as the next test shows.
        const AddressPaste p = ParseAddressPaste(QString::fromUtf8(c.text), true);
        // Cast to int so that a failure prints a readable number for the enum class.
        EXPECT_EQ(int(p.kind), int(c.kind));
        // Joining an empty list gives an empty string, which is what the rows without addresses
        // expect.
        EXPECT_EQ(p.start.join(QLatin1Char('.')), QString::fromUtf8(c.start));
        EXPECT_EQ(p.end.join(QLatin1Char('.')), QString::fromUtf8(c.end));
        // A refused text is named in the reason.
        EXPECT_EQ(!p.error.isEmpty() && p.error.contains(QString::fromUtf8(c.text).trimmed()),
                  c.kind == Kind::Invalid)
            << p.error.toStdString();
    }
}

TEST(AddressPasteTest, BlockKnowsItsPrefixAndFirstAddressAndSpeaksBothLanguages) {
    const AddressPaste p = ParseAddressPaste(QStringLiteral("10.1.2.3/8"), false);
    EXPECT_EQ(p.prefix, 8);
    EXPECT_EQ(AddressText(p.base), "10.0.0.0");
    // The same bad prefix is read once per language, since the flag picks the wording of the
    // reason and not whether the text is accepted.
    EXPECT_TRUE(ParseAddressPaste(QStringLiteral("10.0.0.0/33"), false)
                    .error.contains(QString::fromUtf8("Präfixlänge")));
    EXPECT_TRUE(
        ParseAddressPaste(QStringLiteral("10.0.0.0/33"), true).error.contains("prefix length"));
}
