// The makers of MAC addresses from the registry's four files: the longest block first.
#include "platform/net/MacMakers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::net::MacAddress;
using platform::net::MacMakers;

namespace {

const char* const kHeader = "Registry,Assignment,Organization Name,Organization Address\n";

void write(const QTemporaryDir& dir, const char* name, const QByteArray& rows) {
    QFile f(dir.filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kHeader + rows);
}

MacAddress mac(quint64 value) {
    MacAddress m{};
    for (int i = 5; i >= 0; --i, value >>= 8)
        m[size_t(i)] = quint8(value);
    return m;
}

} // namespace

TEST(MacMakersTest, LongestBlockOfTheFourFilesWins) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One MA-L block, with an MA-M, an MA-S and an IAB block inside it, as the registry assigns
    // them; names quoted as the registry quotes them, one across two lines.
    write(dir, "oui.csv",
          "MA-L,001122,Large Maker,Street 1\n"
          "MA-L,0050C2,IEEE Registration Authority,\"445 Hoes Lane, Piscataway\"\n"
          "MA-L,A0B1C2,\"Comma, Inc.\",\"Two\nlines\"\r\n"
          "MA-L,A0B1C3,\"Say \"\"Hi\"\" Ltd\",x\n");
    write(dir, "mam.csv", "MA-M,0011223,Medium Maker,\"Street, 2\"\n");
    write(dir, "oui36.csv", "MA-S,001122345,Small Maker,Street 3\n");
    write(dir, "iab.csv", "IAB,0050C2123,Iab Maker,Street 4\n");
    MacMakers makers(dir.path());
    const struct {
        const char* name;
        quint64 mac;
        const char* maker;
    } cases[] = {
        {"MA-L only", 0x001122ffffff, "Large Maker"},
        {"MA-M inside the MA-L block", 0x00112231ffff, "Medium Maker"},
        {"MA-S inside the MA-M block", 0x001122345abc, "Small Maker"},
        {"next to the MA-S block", 0x001122346abc, "Medium Maker"},
        {"IAB inside the authority's block", 0x0050c2123456, "Iab Maker"},
        {"rest of the authority's block", 0x0050c2999999, "IEEE Registration Authority"},
        {"quoted with a comma", 0xa0b1c2000001, "Comma, Inc."},
        {"quoted with quotes", 0xa0b1c3000001, "Say \"Hi\" Ltd"},
        {"in no block", 0x001123000000, ""},
        {"locally administered", 0x021122ffffff, "(locally administered)"},
        {"locally administered, in no block", 0xfe0000000001, "(locally administered)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makers.makerOf(mac(c.mac)), QString::fromUtf8(c.maker));
    }
    EXPECT_EQ(makers.blocks(), 7u);
}

TEST(MacMakersTest, MissingOrUnreadableFilesGiveNoMaker) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MacMakers none(dir.filePath("no-such-folder"));
    EXPECT_EQ(none.makerOf(mac(0x001122ffffff)), QString());
    EXPECT_EQ(none.makerOf(mac(0x021122ffffff)), QString("(locally administered)"));
    // Only the MA-L file, and a folder where the MA-M file should be: the others still serve.
    write(dir, "oui.csv", "MA-L,001122,Large Maker,x\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("mam.csv"));
    MacMakers some(dir.path());
    EXPECT_EQ(some.makerOf(mac(0x00112231ffff)), QString("Large Maker"));
}

TEST(MacMakersTest, MacTextIsLowerCaseWithColons) {
    EXPECT_EQ(platform::net::macText(mac(0x00AB0C0DEEFF)), QString("00:ab:0c:0d:ee:ff"));
}

// The files Debian installs, where the package is there: every block reads, in one go.
TEST(MacMakersTest, InstalledRegistryReads) {
    if (!QFile::exists(QString::fromLatin1(MacMakers::DefaultFolder) + "/oui.csv"))
        GTEST_SKIP() << "ieee-data is not installed";
    MacMakers makers;
    EXPECT_EQ(makers.makerOf(mac(0x000000000001)), QString("XEROX CORPORATION"));
    EXPECT_GT(makers.blocks(), 30000u);
    // The registry's own block holds the IAB blocks of others.
    EXPECT_EQ(makers.makerOf(mac(0x0050c2000123)), QString("T.L.S. Corp."));
}
