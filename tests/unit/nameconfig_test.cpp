// The name service's configuration as the C library reads it: the "hosts:" line of
// nsswitch.conf with its actions, and the resolver's options of resolv.conf and RES_OPTIONS.
#include "platform/net/NameConfig.h"
#include "support/HostsLines.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using platform::net::hostLine;
using platform::net::HostsFile;
using platform::net::HostSource;
using platform::net::NssStatus;
using platform::net::ResolverOptions;
using platform::net::resolverOptions;

namespace {

// A source with what each status does, in the order SUCCESS NOTFOUND UNAVAIL TRYAGAIN: "r"
// return, "c" continue.
HostSource source(const char* name, const char* actions = "rccc") {
    HostSource s;
    s.name = name;
    // The characters of `actions` and the slots of `returns` share one order, so the string needs
    // at least four characters. The default "rccc" returns on SUCCESS alone; "rrcr" is what
    // [!UNAVAIL=return] makes of it: NOTFOUND and TRYAGAIN turn to return, UNAVAIL keeps its
    // continue.
    for (int i = 0; i < 4; ++i)
        s.returns[i] = actions[i] == 'r';
    return s;
}

using Line = std::optional<std::vector<HostSource>>;

struct LineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* text;
    // No value stands for a text that hostLine refuses as a whole. A text without a "hosts:" line
    // is not refused: it expects the default list.
    Line expected;
};

// A bracket changes only the source before it, and only the statuses it covers. In
// "NegatedContinue", [!SUCCESS=continue] sets the three other statuses to continue, which they
// were already, so "rccc" stays.
const LineCase kLines[] = {
    {"FilesDns", "hosts: files dns\n", Line({source("files"), source("dns")})},
    {"OtherLinesAndTabs", "passwd: files\nhosts:\tdns\tfiles\n",
     Line({source("dns"), source("files")})},
    {"CommentedLine", "#hosts: mdns\nhosts: files\n", Line({source("files")})},
    {"CommentAfterSources", "hosts: files dns # mdns4\n", Line({source("files"), source("dns")})},
    {"Debian", "hosts: files mdns4_minimal [NOTFOUND=return] dns myhostname\n",
     Line({source("files"), source("mdns4_minimal", "rrcc"), source("dns"), source("myhostname")})},
    {"Fedora", "hosts: files myhostname resolve [!UNAVAIL=return] dns\n",
     Line({source("files"), source("myhostname"), source("resolve", "rrcr"), source("dns")})},
    {"Systemd", "hosts: mymachines resolve [!UNAVAIL=return] files myhostname dns\n",
     Line({source("mymachines"), source("resolve", "rrcr"), source("files"), source("myhostname"),
           source("dns")})},
    {"SeveralActionsGluedAndInAnyCase", "hosts: dns[notfound=RETURN SUCCESS=continue] files\n",
     Line({source("dns", "crcc"), source("files")})},
    {"NegatedContinue", "hosts: dns [!SUCCESS=continue] files\n",
     Line({source("dns", "rccc"), source("files")})},
    {"UnknownSourceKept", "hosts: files ldap dns\n",
     Line({source("files"), source("ldap"), source("dns")})},
    {"NoLineIsTheLibrarysDefault", "passwd: files\n",
     Line({source("dns", "rrcr"), source("files")})},
    {"NoFileIsTheLibrarysDefault", "", Line({source("dns", "rrcr"), source("files")})},
    {"SecondLine", "hosts: files dns\nhosts: files\n", std::nullopt},
    {"EmptyLine", "hosts:\n", std::nullopt},
    {"Merge", "hosts: files [SUCCESS=merge] dns\n", std::nullopt},
    {"UnclosedBracket", "hosts: files [NOTFOUND=return dns\n", std::nullopt},
    {"BracketFirst", "hosts: [NOTFOUND=return] dns\n", std::nullopt},
    {"UnknownStatus", "hosts: files [FOUND=return] dns\n", std::nullopt},
};

class HostLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(HostLine, ReadAsTheLibraryReadsIt) {
    const Line got = hostLine(GetParam().text);
    // Must come before the comparison and must be an ASSERT: it ends the test when only one side
    // holds a value, so that both may be dereferenced below.
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        // Vectors compare element by element, so the order of the sources counts as well as their
        // actions.
        EXPECT_EQ(*got, *GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, HostLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ResolverOptions, AsTheLibraryReadsThem) {
    // The first argument is the text of resolv.conf, the second that of RES_OPTIONS. The values
    // start with the time-out in seconds and the attempts, and end with the number of servers,
    // which is 1 when no nameserver line is given.
    EXPECT_EQ(resolverOptions("", ""), (ResolverOptions{5, 2, false, false, 1}));
    EXPECT_EQ(resolverOptions("options timeout:1 attempts:1\n", ""),
              (ResolverOptions{1, 1, false, false, 1}));
    // Values too large are cut to the bound: 99 becomes 30, and 9 becomes 5.
    EXPECT_EQ(resolverOptions("options timeout:99 attempts:9 use-vc edns0\n", ""),
              (ResolverOptions{30, 5, true, true, 1}));
    // Both comment signs, "#" and ";", hide a line, so the time-out stays 5 and the 3 attempts
    // come from the second argument.
    EXPECT_EQ(resolverOptions("# options timeout:1\n;options attempts:1\n", "attempts:3"),
              (ResolverOptions{5, 3, false, false, 1}));
    // Four servers: the C library takes three.
    EXPECT_EQ(resolverOptions("nameserver 127.0.0.1\nnameserver 127.0.0.2\nnameserver ::1\n"
                              "nameserver 127.0.0.4\n# nameserver 127.0.0.5\nnameserver\n",
                              ""),
              (ResolverOptions{5, 2, false, false, 3}));
}

TEST(ResolverOptions, LongestQueryIsEveryAttemptToEveryServer) {
    // Time-out times attempts times servers, in milliseconds: 5 s x 2 x 1 is 10000, and below 1 s
    // x 3 x 2 is 6000.
    EXPECT_EQ((ResolverOptions{5, 2, false, false, 1}).longestQueryMs(), 10000);
    EXPECT_EQ((ResolverOptions{1, 3, false, false, 2}).longestQueryMs(), 6000);
    // The C library waits at least a second, and makes at least one attempt.
    EXPECT_EQ((ResolverOptions{0, 0, false, false, 1}).longestQueryMs(), 1000);
}

// What getnameinfo gives for each of the lines, as the net test sees it.
TEST(HostsFile, LinesReadAsTheLibraryReadsThem) {
    const HostsFile hosts(kHostsLines);
    // An empty name and no value are different results, and comparing optionals keeps them apart.
    // The addresses belong to the lines in kHostsLines, so a change there must be matched here.
    const std::pair<const char*, std::optional<QByteArray>> cases[] = {
        {"127.0.0.1", QByteArray("six-loopback")},
        {"127.0.0.20", std::nullopt},
        {"127.0.0.21", QByteArray()},
        {"127.0.0.22", QByteArray("first-of-two")},
        {"127.0.0.23", QByteArray("indented")},
        {"127.0.0.24", QByteArray()},
        {"127.0.0.25", QByteArray("mapped")},
        {"127.0.0.26", std::nullopt},
        {"127.0.0.27", QByteArray("trailing-blank")},
        {"127.0.0.28", std::nullopt},
    };
    for (const auto& [text, name] : cases) {
        SCOPED_TRACE(text);
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, text, &address), 1);
        EXPECT_EQ(hosts.nameOf(address), name);
    }
}

} // namespace
