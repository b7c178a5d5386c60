// The event-driven reverse resolver against getnameinfo, inside the harness, with the test name
// server answering each kind of answer; and the name service's files as both read them.
#include "platform/net/Clock.h"
#include "platform/net/NameConfig.h"
#include "platform/net/NameLookup.h"
#include "platform/net/ReverseResolver.h"
#include "support/EnvVar.h"
#include "support/HostsLines.h"
#include "support/NetHarness.h"
#include "support/TestNameServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using nettest::TestNameServer;
using platform::net::LookupResult;
using platform::net::ReverseResolver;

namespace {

// Text that is not a dotted address leaves the zero address, as the result of inet_pton is not
// looked at. The value is in network byte order.
in_addr parsed(const QString& text) {
    in_addr a{};
    inet_pton(AF_INET, text.toLatin1().constData(), &a);
    return a;
}

// Error and name in one string, so that one comparison covers both and a failure prints both: 0
// "h1.example.test" for a name, 11004 "" for an error without one.
std::string shown(const LookupResult& r) {
    return std::to_string(r.error) + " \"" + r.text.toStdString() + "\"";
}

// What the resolver gives for each address, all asked at once.
std::map<QString, LookupResult> resolveAll(ReverseResolver& resolver,
                                           const QStringList& addresses) {
    // The addresses must differ from one another: two equal ones would share an entry, the map
    // would never reach the size of the list, and the loop would run its full 60 s. An address
    // without an answer is missing from the map, so callers check the count or the size.
    std::map<QString, LookupResult> results;
    for (const QString& address : addresses)
        resolver.start(parsed(address),
                       [&results, address](const LookupResult& r) { results[address] = r; });
    QElapsedTimer clock;
    clock.start();
    // No event loop runs in these tests, so the resolver's work goes on while events are processed
    // here. The 20 ms bound each wait, which lets the loop look at the clock again.
    while (results.size() < size_t(addresses.size()) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return results;
}

// A missing file and an empty one both give an empty array.
QByteArray contentOf(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files in /etc are the harness's own, bound over the system's: written in place.
void rewrite(const char* path, const QByteArray& text) {
    // Truncated, or a shorter text would leave the tail of the longer one behind it. The file
    // closes on return, which writes out its buffer, so the next look-up reads the whole text.
    QFile file(QString::fromLatin1(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    ASSERT_EQ(file.write(text), text.size());
}

class ResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VINDRA_REQUIRE_NET_HARNESS();
        resolv_ = contentOf("/etc/resolv.conf");
        nsswitch_ = contentOf("/etc/nsswitch.conf");
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp. The saved texts would then be empty, and the
        // lines below would empty the system's own files.
        if (!nettest::harnessAvailable())
            return;
        nettest::setHosts(nettest::defaultHosts());
        rewrite("/etc/resolv.conf", resolv_);
        rewrite("/etc/nsswitch.conf", nsswitch_);
    }

    // Each address through the resolver and through getnameinfo: the same error and name.
    void expectSameAsLibrary(const QStringList& addresses) {
        // Made after the caller has rewritten the files, and all its answers are in before
        // getnameinfo is asked, address by address. The assertion on the count guards the at()
        // below, which would throw for a missing answer.
        ReverseResolver resolver;
        const std::map<QString, LookupResult> ours = resolveAll(resolver, addresses);
        for (const QString& address : addresses) {
            SCOPED_TRACE(address.toStdString());
            ASSERT_TRUE(ours.count(address)) << "no answer from the resolver";
            const LookupResult library = platform::net::reverseName(parsed(address));
            EXPECT_EQ(shown(ours.at(address)), shown(library));
        }
    }

    // The contents before the test, put back byte for byte by TearDown. The hosts file is not
    // kept, as the harness can give its default text again.
    QByteArray resolv_, nsswitch_;
};

// Macros and not constants, because the table joins them with the quotes around them into one
// literal. The labels make 40 + 1 + 15 + 8 = 64 characters here and one more in the next, so the
// two names lie on either side of a limit of 64.
#define kName64 "a234567890123456789012345678901234567890.b23456789012345.example"
#define kName65 "a234567890123456789012345678901234567890.b234567890123456.example"
#define kName250                                                                                   \
    "x23456789012345678901234567890123456789012345678901234567890.y2345678901234567890123456789"   \
    "012345678901234567890123456789.z23456789012345678901234567890123456789012345678901234567890"  \
    ".w23456789012345678901234567890123456789012345678901234567890.v23456789"

// The rules of all cases go to one server, so every case needs an address of its own. In the table
// 11004 stands with names that do not exist, have no data or are not acceptable as host names, and
// 11002 with servers that fail, refuse or stay silent.
struct Case {
    const char* name;
    const char* address;
    QStringList rule;     // of the name server
    const char* expected; // what getnameinfo gives (error and name), as shown()
};

// Addresses on loopback only; their queries go to the test name server on 127.0.0.1.
const Case kCases[] = {
    {"HostsFileBeforeTheNameServer",
     "127.0.0.2",
     {"--ptr", "127.0.0.2", "dns-alpha.example.test"},
     "0 \"alpha.vindra.test\""},
    {"Ptr", "127.0.77.1", {"--ptr", "127.0.77.1", "h1.example.test"}, "0 \"h1.example.test\""},
    {"FirstOfTwoPtr",
     "127.0.77.2",
     {"--ptr", "127.0.77.2", "first.example.test,second.example.test"},
     "0 \"first.example.test\""},
    {"CnameThenPtr",
     "127.0.77.3",
     {"--cname", "127.0.77.3", "3.0-25.77.0.127.in-addr.arpa", "classless.example.test"},
     "0 \"classless.example.test\""},
    {"Nxdomain", "127.0.77.4", {"--nxdomain", "127.0.77.4"}, "11004 \"\""},
    {"Servfail", "127.0.77.5", {"--servfail", "127.0.77.5"}, "11002 \"\""},
    {"Refused", "127.0.77.6", {"--refused", "127.0.77.6"}, "11002 \"\""},
    {"NoData", "127.0.77.7", {"--nodata", "127.0.77.7"}, "11004 \"\""},
    {"TruncatedAskedAgainOverTcp",
     "127.0.77.8",
     {"--truncated", "127.0.77.8", "tcp.example.test"},
     "0 \"tcp.example.test\""},
    {"SpecialCharacters",
     "127.0.77.9",
     {"--ptr", "127.0.77.9", "odd(name) with;space.example"},
     "11004 \"\""},
    {"Underscore",
     "127.0.77.15",
     {"--ptr", "127.0.77.15", "_under_score.example"},
     "0 \"_under_score.example\""},
    {"LeadingHyphen", "127.0.77.16", {"--ptr", "127.0.77.16", "-leading.example"}, "11004 \"\""},
    {"InnerLeadingHyphen",
     "127.0.77.17",
     {"--ptr", "127.0.77.17", "inner.-leading.example"},
     "0 \"inner.-leading.example\""},
    {"TrailingHyphen",
     "127.0.77.18",
     {"--ptr", "127.0.77.18", "trailing-.example"},
     "0 \"trailing-.example\""},
    {"Star", "127.0.77.19", {"--ptr", "127.0.77.19", "*.example"}, "11004 \"\""},
    {"Name250", "127.0.77.20", {"--ptr", "127.0.77.20", kName250}, "0 \"" kName250 "\""},
    {"NameOf64", "127.0.77.10", {"--ptr", "127.0.77.10", kName64}, "0 \"" kName64 "\""},
    {"NameOf65", "127.0.77.11", {"--ptr", "127.0.77.11", kName65}, "0 \"" kName65 "\""},
    {"MixedCase",
     "127.0.77.12",
     {"--ptr", "127.0.77.12", "MiXeD.Example.TEST"},
     "0 \"MiXeD.Example.TEST\""},
    {"NeverAnswered", "127.0.77.13", {"--drop", "127.0.77.13"}, "11002 \"\""},
    {"Slow",
     "127.0.77.14",
     {"--ptr", "127.0.77.14", "slow.example.test", "--delay-of", "127.0.77.14", "300"},
     "0 \"slow.example.test\""},
};

TEST_F(ResolverTest, EveryKindOfAnswerGivesWhatGetnameinfoGives) {
    QStringList rules, addresses;
    for (const Case& c : kCases) {
        // Joined into one list, so that a single server answers the whole table while the look-ups
        // are under way together. The dropped and the delayed query then show that they do not
        // disturb the others.
        rules += c.rule;
        addresses << QString::fromLatin1(c.address);
    }
    TestNameServer server(rules);
    ReverseResolver resolver;
    const std::map<QString, LookupResult> ours = resolveAll(resolver, addresses);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString address = QString::fromLatin1(c.address);
        ASSERT_TRUE(ours.count(address)) << "no answer from the resolver";
        const LookupResult library = platform::net::reverseName(parsed(address));
        // Two comparisons with different aims: the first holds the resolver to the library, the
        // second holds the library to the table, so that a wrong set-up which makes both fail
        // alike is noticed.
        EXPECT_EQ(shown(ours.at(address)), shown(library));
        EXPECT_EQ(shown(library), c.expected);
    }
    // The truncated answer was asked for again over TCP, by both.
    EXPECT_EQ(server.takeQueries().count("tcp 8.77.0.127.in-addr.arpa"), 2);
}

TEST_F(ResolverTest, HostsFileLinesReadAsTheLibraryReadsThem) {
    TestNameServer server({"--default", "nxdomain"});
    rewrite("/etc/hosts", kHostsLines);
    expectSameAsLibrary({"127.0.0.1", "127.0.0.20", "127.0.0.21", "127.0.0.22", "127.0.0.23",
                         "127.0.0.24", "127.0.0.25", "127.0.0.26", "127.0.0.27"});
}

TEST_F(ResolverTest, AttemptsAndTimeOutOfResolvConfAskAsOftenAsTheLibrary) {
    TestNameServer server({"--drop", "127.0.78.1"});
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1\noptions attempts:2\n");
    const LookupResult library = platform::net::reverseName(parsed(QStringLiteral("127.0.78.1")));
    // Taking the queries here separates the library's from those the resolver sends next, so the
    // two counts can be compared.
    const int libraryQueries = int(server.takeQueries(2).size());
    ReverseResolver resolver;
    const auto ours = resolveAll(resolver, {QStringLiteral("127.0.78.1")});
    EXPECT_EQ(int(server.takeQueries(libraryQueries).size()), libraryQueries);
    // Fixes the number itself: a server that never answers is asked once for each of the two
    // attempts. Without this, two equal but wrong counts would pass.
    EXPECT_EQ(libraryQueries, 2);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(shown(ours.begin()->second), shown(library));
}

TEST_F(ResolverTest, OrderOfNsswitchConfIsKept) {
    TestNameServer server(
        {"--ptr", "127.0.0.2", "dns-alpha.example.test", "--nxdomain", "127.0.0.9"});
    rewrite("/etc/nsswitch.conf", "hosts: dns files\n");
    expectSameAsLibrary({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.9")});
    ReverseResolver resolver;
    const auto ours = resolveAll(resolver, {QStringLiteral("127.0.0.2")});
    // Compared with the name itself, as the comparison with the library would also hold if both
    // had read the hosts file first.
    EXPECT_EQ(shown(ours.begin()->second), "0 \"dns-alpha.example.test\"");
    rewrite("/etc/nsswitch.conf", "hosts: files\n");
    expectSameAsLibrary({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
}

TEST_F(ResolverTest, SaysOnceWhenTheLookUpsGoToTheLibrary) {
    ReverseResolver resolver;
    EXPECT_EQ(resolver.poolNote(), QString());
    // A source whose module is not installed, or has no reverse look-up (compat), is only
    // UNAVAIL, as for the C library: the note names the first one the C library alone asks.
    rewrite("/etc/nsswitch.conf", "hosts: files notinstalled compat dns myhostname mdns4\n");
    EXPECT_EQ(resolver.poolNote(),
              QStringLiteral("host names through the C library: nsswitch.conf names mdns4"));
    rewrite("/etc/nsswitch.conf", "hosts: files [SUCCESS=merge] dns\n");
    EXPECT_EQ(resolver.poolNote(), QStringLiteral("host names through the C library: the hosts "
                                                  "line of nsswitch.conf is one only the C "
                                                  "library reads"));
    rewrite("/etc/nsswitch.conf", "hosts:    dns  files # comment\n");
    EXPECT_EQ(resolver.poolNote(), QString());
}

// A child in a mount namespace of its own, with an /etc that holds no resolv.conf: what
// getnameinfo gives there.
LookupResult libraryWithoutResolvConf(const QString& address) {
    int pipe_[2];
    // 9999 marks a failure of the arrangement and not of a look-up. No expected result has it, so
    // a child that could not set up its /etc cannot pass for an answer.
    if (pipe(pipe_) != 0)
        return {9999, {}};
    // A child, because the new mount namespace and the emptied /etc would otherwise stay with the
    // test process for the tests after this one.
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_[0]);
        // Both files are read before the mount, which hides the old /etc.
        const QByteArray hosts = contentOf("/etc/hosts");
        const QByteArray nsswitch = contentOf("/etc/nsswitch.conf");
        // The order is needed: first a namespace of its own, then all mounts made private, and
        // then the empty /etc. Without the middle step the mount could spread back to the parent's
        // namespace. The child leaves by _exit, so that it runs none of the exit handlers and
        // flushes none of the buffers copied from the test.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/etc", "tmpfs", 0, "size=64k") != 0)
            _exit(3);
        // The hosts file and the order of sources are put back, so that resolv.conf is the one of
        // the three files that is absent.
        for (const auto& [name, text] :
             {std::pair{"/etc/hosts", hosts}, {"/etc/nsswitch.conf", nsswitch}}) {
            const int fd = open(name, O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || write(fd, text.constData(), size_t(text.size())) != text.size())
                _exit(4);
            close(fd);
        }
        const LookupResult r = platform::net::reverseName(parsed(address));
        // Sent as the error, a space and the name, for instance "0 default-server.example.test".
        // After an error the part behind the space may be empty.
        const QByteArray out = QByteArray::number(r.error) + ' ' + r.text.toUtf8();
        if (write(pipe_[1], out.constData(), size_t(out.size())) != out.size())
            _exit(5);
        _exit(0);
    }
    // The parent's write end must be closed, or the reading below would never see the end of the
    // pipe.
    close(pipe_[1]);
    QByteArray out;
    char chunk[256];
    for (ssize_t n; (n = read(pipe_[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, int(n));
    close(pipe_[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {9999, QStringLiteral("child ended with %1").arg(status)};
    // Split at the first space, which follows the number; any later one would belong to the name.
    const int space = out.indexOf(' ');
    return {quint16(out.left(space).toUInt()), QString::fromUtf8(out.mid(space + 1))};
}

TEST_F(ResolverTest, WithoutResolvConfTheLocalNameServerIsAskedAsByTheLibrary) {
    TestNameServer server({"--ptr", "127.0.79.1", "default-server.example.test"});
    const LookupResult library = libraryWithoutResolvConf(QStringLiteral("127.0.79.1"));
    platform::net::ResolverFiles files;
    files.resolvConf = "/nonexistent/resolv.conf";
    ReverseResolver resolver(files);
    const auto ours = resolveAll(resolver, {QStringLiteral("127.0.79.1")});
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(shown(ours.begin()->second), shown(library));
    EXPECT_EQ(shown(library), "0 \"default-server.example.test\"");
}

TEST_F(ResolverTest, ManyQueriesAreUnderWayAtOnce) {
    TestNameServer server({}); // drops every query
    ReverseResolver resolver;
    int finished = 0;
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        const in_addr a{htonl(0x7f500000u + quint32(i))}; // 127.80.0.0 onwards
        resolver.start(a, [&finished](const LookupResult&) { ++finished; });
    }
    EXPECT_EQ(int(server.takeQueries(kCount).size()), kCount);
    // As no query is answered, all must still be under way when the server has seen the last one.
    // A limit on queries at one time would show here as a smaller number.
    EXPECT_EQ(resolver.asking(), kCount);
    EXPECT_EQ(finished, 0);
}

TEST_F(ResolverTest, CancelledOrDestroyedLookUpNeverCalls) {
    TestNameServer server({"--default", "ptr", "--delay", "50"});
    // Declared outside the block, since it must outlive the resolver: the check comes after the
    // resolver has gone.
    bool called = false;
    {
        ReverseResolver resolver;
        const quint64 asked = resolver.start(parsed(QStringLiteral("127.0.81.1")),
                                             [&called](const LookupResult&) { called = true; });
        const quint64 waiting = resolver.start(
            parsed(QStringLiteral("127.0.81.2")), [&called](const LookupResult&) { called = true; },
            1);
        // Not begun inside the call.
        EXPECT_EQ(resolver.asking(), 0);
        // Both are still queued, as start() returns before anything is sent. The caller thus has
        // the number for cancel() before a callback could come.
        EXPECT_EQ(resolver.waiting(), 2);
        server.takeQueries(1);
        resolver.cancel(asked);
        resolver.cancel(waiting);
        // Shows that the resolver still works after the cancellations, and lets time pass in which
        // a cancelled answer could arrive. The server's default name is built from the address,
        // 127-0-81-3 for 127.0.81.3.
        const auto later = resolveAll(resolver, {QStringLiteral("127.0.81.3")});
        EXPECT_EQ(shown(later.begin()->second), "0 \"127-0-81-3.ptr.test\"");
        resolver.start(parsed(QStringLiteral("127.0.81.4")),
                       [&called](const LookupResult&) { called = true; });
        // Waits until the fourth query has reached the server, so the resolver is destroyed with a
        // query truly under way.
        server.takeQueries(1);
    }
    QElapsedTimer clock;
    clock.start();
    // 200 ms is four times the server's delay of 50 ms, so an answer to the destroyed resolver has
    // come by then, and a callback left behind would have run.
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(called);
}

} // namespace

namespace {

TEST_F(ResolverTest, ResolvConfChangedWhileQueriesAreUnderWayTakesEffectForTheNextOnes) {
    TestNameServer server({"--drop", "127.0.82.1", "--ptr", "127.0.82.2", "after.example.test",
                           "--delay-of", "127.0.82.2", "100"});
    ReverseResolver resolver;
    // Keyed by the order of the look-ups and not by address, because the first and the third ask
    // for the same one.
    std::map<QString, LookupResult> results;
    resolver.start(parsed(QStringLiteral("127.0.82.1")),
                   [&results](const LookupResult& r) { results[QStringLiteral("first")] = r; });
    // The first query must have been sent before the file changes, or it would be made with the
    // new options. Taking it here also leaves it out of the count further down.
    ASSERT_EQ(server.takeQueries(1).size(), 1);
    // Two attempts from now on: the query under way keeps its one, the next gets two.
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:2\n");
    resolver.start(parsed(QStringLiteral("127.0.82.2")),
                   [&results](const LookupResult& r) { results[QStringLiteral("second")] = r; });
    resolver.start(parsed(QStringLiteral("127.0.82.1")),
                   [&results](const LookupResult& r) { results[QStringLiteral("third")] = r; });
    QElapsedTimer clock;
    clock.start();
    while (results.size() < 3 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(shown(results[QStringLiteral("first")]), "11002 \"\"");
    EXPECT_EQ(shown(results[QStringLiteral("second")]), "0 \"after.example.test\"");
    EXPECT_EQ(shown(results[QStringLiteral("third")]), "11002 \"\"");
    // Since the first query: the third look-up asked twice.
    EXPECT_EQ(server.takeQueries(3).count("udp 1.82.0.127.in-addr.arpa"), 2);
    // The old channel went when its last query ended; the resolver goes on with the new one.
    const auto after = resolveAll(resolver, {QStringLiteral("127.0.82.2")});
    EXPECT_EQ(shown(after.begin()->second), "0 \"after.example.test\"");
}

} // namespace

namespace {

// Nobody listens on port 53: each query is refused at once (an ICMP port unreachable on
// loopback), which the C library takes as that server's failure, not as a wait for its time-out.
// Many queries on one socket must each end so, although the kernel keeps only one pending error
// on it. The time-out is 5 s, so a look-up that waited for it cannot pass for a refused one.
TEST_F(ResolverTest, BurstToARefusingServerEndsAtOnceAsTheLibrarySays) {
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n");
    constexpr int kCount = 300;
    QStringList addresses;
    for (int i = 0; i < kCount; ++i)
        addresses << QStringLiteral("127.83.%1.%2").arg(i / 256).arg(i % 256);
    ReverseResolver resolver;
    QElapsedTimer clock;
    clock.start();
    const std::map<QString, LookupResult> ours = resolveAll(resolver, addresses);
    // Taken straight after the answers are in, before the comparisons below, so that it measures
    // the burst alone.
    const qint64 tookMs = clock.elapsed();
    ASSERT_EQ(int(ours.size()), kCount);
    for (const auto& [address, result] : ours)
        EXPECT_EQ(shown(result), "11002 \"\"") << address.toStdString();
    // Nothing may stay behind as under way after its callback has run, or the refused queries
    // would go on holding their places.
    EXPECT_EQ(resolver.asking(), 0);
    // Half the time-out: none of them waited for it.
    EXPECT_LT(tookMs, 2500);
    // The C library, asked the same way, says the same.
    for (const QString& address : {addresses.first(), addresses.last()})
        EXPECT_EQ(shown(platform::net::reverseName(parsed(address))), "11002 \"\"");
}

} // namespace

namespace {

// Hostile answers of the name server, each against getnameinfo with the same server and the
// options timeout:2 attempts:2.
struct HostileCase {
    const char* name;
    QStringList rule;     // of the name server, for kHostile
    const char* expected; // what getnameinfo gives, as shown()
};
#define kHostile "127.0.84.1"
const HostileCase kHostileCases[] = {
    // The first attempt's answer comes after its time-out, while the second waits: the C library
    // sends the second with the same ID on the same socket and takes the late answer. A second
    // from either end of the wait, so that a loaded machine's late timers keep it inside.
    {"LateAnswerOfTheFirstAttempt",
     {"--ptr", kHostile, "late.example.test", "--delay-of", kHostile, "3000"},
     "0 \"late.example.test\""},
    {"ResponseCodeSixWithAPtrRecord", {"--rcode", kHostile, "6", "yx.example.test"}, "11004 \"\""},
    // A datagram shorter than a header ends the attempt at that server, the answer unread.
    {"RuntBeforeEachAnswer", {"--runt", kHostile, "runt.example.test"}, "11002 \"\""},
    // Datagrams of another ID are none of the query's, for both. Fewer than the C library's
    // socket holds unread (about 250 this small, by default): with more, whether its answer is
    // among those the kernel drops is a matter of who runs when, not a rule to match.
    {"JunkBeforeEachAnswer",
     {"--junk", kHostile, "100", "junk.example.test"},
     "0 \"junk.example.test\""},
};

TEST_F(ResolverTest, HostileAnswersGiveWhatGetnameinfoGives) {
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:2 attempts:2\n");
    const QString address = QStringLiteral(kHostile);
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.name);
        TestNameServer server(c.rule);
        const LookupResult library = platform::net::reverseName(parsed(address));
        ReverseResolver resolver;
        const auto ours = resolveAll(resolver, {address});
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(shown(ours.begin()->second), shown(library));
        EXPECT_EQ(shown(library), c.expected);
    }
}

// One address's query is answered truncated, and the TCP connection that asks it again is closed
// by the server 0.3 s later, unanswered; 199 others are answered over UDP after 0.4 s.
TEST_F(ResolverTest, ClosedTcpConnectionEndsOnlyTheQueryOnIt) {
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n");
    const QString closed = QStringLiteral("127.0.85.200");
    TestNameServer server(
        {"--default", "ptr", "--delay", "400", "--truncated-close", closed, "300"});
    QStringList addresses;
    for (int i = 1; i <= 200; ++i)
        addresses << QStringLiteral("127.0.85.%1").arg(i);
    ReverseResolver resolver;
    const std::map<QString, LookupResult> ours = resolveAll(resolver, addresses);
    ASSERT_EQ(ours.size(), 200u);
    for (int i = 1; i < 200; ++i)
        EXPECT_EQ(shown(ours.at(addresses[i - 1])),
                  "0 \"127-0-85-" + std::to_string(i) + ".ptr.test\"")
            << i;
    const LookupResult library = platform::net::reverseName(parsed(closed));
    EXPECT_EQ(shown(ours.at(closed)), shown(library));
    EXPECT_EQ(shown(platform::net::reverseName(parsed(addresses[0]))), "0 \"127-0-85-1.ptr.test\"");
}

quint16 checksum(const QByteArray& bytes) {
    quint32 sum = 0;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        sum += (quint8(bytes[i]) << 8) | quint8(bytes[i + 1]);
    if (bytes.size() % 2)
        sum += quint8(bytes.back()) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// An ICMP port unreachable to 127.0.0.1, as if the name server's host sent it for a datagram from
// 127.0.0.1:port to 127.0.0.1:53: it quotes the IP and the UDP header, then `quoted`.
void forgeUnreachable(quint16 port, const QByteArray& quoted) {
    QByteArray ip(20, '\0');
    ip[0] = 0x45;
    const int total = 20 + 8 + int(quoted.size()) + 40;
    ip[2] = char(total >> 8);
    ip[3] = char(total);
    ip[8] = 64;
    ip[9] = IPPROTO_UDP;
    for (int at : {12, 16}) {
        ip[at] = 127;
        ip[at + 3] = 1;
    }
    const quint16 ipSum = checksum(ip);
    ip[10] = char(ipSum >> 8);
    ip[11] = char(ipSum);
    QByteArray udp(8, '\0');
    udp[0] = char(port >> 8);
    udp[1] = char(port);
    udp[3] = 53;
    udp[5] = char(8 + quoted.size() + 40);
    QByteArray icmp(8, '\0');
    icmp[0] = 3; // destination unreachable
    icmp[1] = 3; // port unreachable
    icmp += ip + udp + quoted;
    const quint16 sum = checksum(icmp);
    icmp[2] = char(sum >> 8);
    icmp[3] = char(sum);
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sendto(fd, icmp.constData(), size_t(icmp.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              icmp.size());
    close(fd);
}

// Fifty queries under way on one socket, answered after 2 s (the errors come first also on a
// loaded machine; the time-out is 5 s). The C library gives each look-up a socket of its own, so
// an ICMP error ends the one query whose port it quotes; here one socket carries them all, so an
// error that quotes only the UDP header names none of them and ends none (with attempts:1 the C
// library's one look-up on that port would give 11002, the others their names), and one that
// quotes the query's ID ends that query alone, as it ends the C library's.
TEST_F(ResolverTest, ForgedPortUnreachableEndsOnlyTheQueryItQuotes) {
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n");
    TestNameServer server({"--log-ids", "--default", "ptr", "--delay", "2000"});
    QStringList addresses;
    for (int i = 1; i <= 50; ++i)
        addresses << QStringLiteral("127.0.86.%1").arg(i);
    ReverseResolver resolver;
    std::map<QString, LookupResult> ours;
    for (const QString& address : addresses)
        resolver.start(parsed(address),
                       [&ours, address](const LookupResult& r) { ours[address] = r; });
    const QList<QByteArray> queries = server.takeQueries(50);
    ASSERT_EQ(queries.size(), 50);
    // "udp 7.86.0.127.in-addr.arpa ID PORT"
    std::map<QByteArray, std::pair<quint16, quint16>> idAndPort;
    for (const QByteArray& line : queries) {
        const QList<QByteArray> words = line.split(' ');
        ASSERT_EQ(words.size(), 4) << line.toStdString();
        idAndPort[words[1]] = {quint16(words[2].toUInt()), quint16(words[3].toUInt())};
    }
    const auto [id, port] = idAndPort.at("7.86.0.127.in-addr.arpa");
    forgeUnreachable(port, {});
    forgeUnreachable(port, QByteArray(1, char(id >> 8)) + char(id));
    QElapsedTimer clock;
    clock.start();
    while (ours.size() < 50 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(ours.size(), 50u);
    for (int i = 1; i <= 50; ++i)
        EXPECT_EQ(shown(ours.at(addresses[i - 1])),
                  i == 7 ? "11002 \"\"" : "0 \"127-0-86-" + std::to_string(i) + ".ptr.test\"")
            << i;
}

} // namespace

namespace {

// Three name servers, 127.0.53.1 to 127.0.53.3, with the rules of each for kAsked.
#define kAsked "127.0.87.1"
const char* const kServers[] = {"127.0.53.1", "127.0.53.2", "127.0.53.3"};

struct ServersCase {
    const char* name;
    std::array<QStringList, 3> rules;
    const char* options;    // resolv.conf's
    const char* resOptions; // RES_OPTIONS, nullptr for none
    const char* expected;   // what getnameinfo gives, as shown()
};

const ServersCase kServersCases[] = {
    {"EachServerRefusesInEachAttempt",
     {QStringList{"--refused", kAsked}, {"--refused", kAsked}, {"--refused", kAsked}},
     "timeout:1 attempts:2",
     nullptr,
     "11002 \"\""},
    {"SecondAnswersAfterTheFirstRefuses",
     {QStringList{"--refused", kAsked},
      {"--ptr", kAsked, "second.example.test"},
      {"--ptr", kAsked, "third.example.test"}},
     "timeout:1 attempts:2",
     nullptr,
     "0 \"second.example.test\""},
    {"ThirdAnswersAfterTwoSilentOnes",
     {QStringList{"--drop", kAsked}, {"--drop", kAsked}, {"--ptr", kAsked, "third.example.test"}},
     "timeout:1 attempts:2",
     nullptr,
     "0 \"third.example.test\""},
    {"ResOptionsOverResolvConf",
     {QStringList{"--refused", kAsked}, {"--refused", kAsked}, {"--refused", kAsked}},
     "timeout:1 attempts:1",
     "attempts:2",
     "11002 \"\""},
};

class ThreeServers {
  public:
    explicit ThreeServers(const std::array<QStringList, 3>& rules) {
        for (int i = 0; i < 3; ++i)
            servers_[size_t(i)] = std::make_unique<TestNameServer>(
                QStringList{"--listen", QString::fromLatin1(kServers[i])} + rules[size_t(i)]);
    }
    // How often each was asked since the last call.
    std::array<int, 3> asked() {
        std::array<int, 3> counts{};
        for (size_t i = 0; i < 3; ++i)
            counts[i] = int(servers_[i]->takeQueries().size());
        return counts;
    }
    TestNameServer& first() { return *servers_[0]; }

  private:
    std::array<std::unique_ptr<TestNameServer>, 3> servers_;
};

QByteArray resolvConfOfThree(const char* comment, const char* options) {
    QByteArray text = QByteArray("# ") + comment + "\n";
    for (const char* server : kServers)
        text += QByteArray("nameserver ") + server + "\n";
    return text + "options " + options + "\n";
}

std::string countsText(const std::array<int, 3>& counts) {
    return std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
           std::to_string(counts[2]);
}

// Each server asked as often as the C library asks it, in each attempt, and the same answer.
TEST_F(ResolverTest, ThreeNameServersAreAskedAsTheLibraryAsksThem) {
    const QString address = QStringLiteral(kAsked);
    for (const ServersCase& c : kServersCases) {
        SCOPED_TRACE(c.name);
        ThreeServers servers(c.rules);
        rewrite("/etc/resolv.conf", resolvConfOfThree(c.name, c.options));
        EnvVar resOptions("RES_OPTIONS", c.resOptions);
        const LookupResult library = platform::net::reverseName(parsed(address));
        const std::array<int, 3> libraryAsked = servers.asked();
        ReverseResolver resolver;
        const auto ours = resolveAll(resolver, {address});
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(shown(ours.begin()->second), shown(library));
        EXPECT_EQ(shown(library), c.expected);
        EXPECT_EQ(countsText(servers.asked()), countsText(libraryAsked));
    }
}

TEST_F(ResolverTest, LookUpsDueTogetherBeginInTheOrderOfTheirStart) {
    ThreeServers servers({QStringList{"--default", "ptr"}, {}, {}});
    rewrite("/etc/resolv.conf", resolvConfOfThree("order", "timeout:1 attempts:2"));
    ReverseResolver resolver;
    const qint64 due = platform::net::monotonicNs() + 50'000'000;
    QList<QByteArray> expected;
    int done = 0;
    for (int i = 1; i <= 12; ++i) {
        resolver.start(
            parsed(QStringLiteral("127.0.88.%1").arg(i)), [&done](const LookupResult&) { ++done; },
            due);
        expected << "udp " + QByteArray::number(i) + ".88.0.127.in-addr.arpa";
    }
    EXPECT_EQ(servers.first().takeQueries(12), expected);
    while (done < 12)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

} // namespace

namespace {

// 16 384 look-ups at once against a name server that holds few datagrams unread: the queries in
// flight keep to what it answers, and a query it dropped is asked again in the next attempt. The
// C library's default time-out: on a loaded machine the burst can outlast a 1 s attempt, and a
// look-up whose every datagram met a full buffer would then try again while it is still full.
TEST_F(ResolverTest, BurstToANameServerWithASmallReceiveBufferLosesNoName) {
    rewrite("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    TestNameServer server({"--receive-buffer", "32768", "--default", "ptr"});
    constexpr int kCount = 16384;
    ReverseResolver resolver;
    int named = 0, done = 0;
    for (int i = 0; i < kCount; ++i) {
        const in_addr a{htonl(0x7f590000u + quint32(i))}; // 127.89.0.0 onwards
        resolver.start(a, [&named, &done](const LookupResult& r) {
            ++done;
            named += r.error == 0 ? 1 : 0;
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (done < kCount && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(done, kCount);
    EXPECT_EQ(named, kCount);
    std::printf("%d named in %lld ms\n", named, clock.elapsed());
}

// Runs a program of the system (ip, a daemon), its output to ours; false when it failed.
bool runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The namespace's own address and its default gateway, on a veth pair inside the test's own
// network namespace (nothing is there to answer): what the "myhostname" source names.
const QString kOwn = QStringLiteral("198.18.0.5");
const QString kGateway = QStringLiteral("198.18.0.1");
class OwnAddressAndGateway {
  public:
    OwnAddressAndGateway() {
        ok_ = runTool("ip", {"link", "add", "vres0", "type", "veth", "peer", "name", "vres1"}) &&
              runTool("ip", {"link", "set", "vres0", "up"}) &&
              runTool("ip", {"link", "set", "vres1", "up"}) &&
              runTool("ip", {"addr", "add", kOwn + "/24", "dev", "vres0"}) &&
              runTool("ip", {"route", "add", "default", "via", kGateway});
    }
    ~OwnAddressAndGateway() { runTool("ip", {"link", "del", "vres0"}); }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// systemd-resolved, run inside the test's namespaces: a tmpfs over /run/systemd for its socket,
// and a resolved.conf of its own bound over the system's that asks only the test name server
// (no fallback servers, no DNSSEC, no cache, no stub listener). It reads that file as its own
// user, so the file is readable by all.
class RunningResolved {
  public:
    static constexpr const char* kDaemon = "/lib/systemd/systemd-resolved";
    static constexpr const char* kSocket = "/run/systemd/resolve/io.systemd.Resolve";

    RunningResolved() {
        if (access(kDaemon, X_OK) != 0 || access("/etc/systemd/resolved.conf", F_OK) != 0) {
            why_ = "systemd-resolved is not installed (scripts/setup.sh installs it)";
            return;
        }
        if (mount("tmpfs", "/run/systemd", "tmpfs", 0, "mode=0755") != 0) {
            why_ = "cannot mount a tmpfs over /run/systemd";
            return;
        }
        mounted_ = true;
        conf_.setFileTemplate(QDir::tempPath() + QStringLiteral("/resolved.XXXXXX.conf"));
        if (!conf_.open() ||
            conf_.write("[Resolve]\nDNS=127.0.0.1\nFallbackDNS=\nDNSSEC=no\nLLMNR=no\n"
                        "MulticastDNS=no\nDNSStubListener=no\nCache=no\n") < 0 ||
            !conf_.flush() || !conf_.setPermissions(conf_.permissions() | QFile::ReadOther) ||
            mount(conf_.fileName().toLocal8Bit().constData(), "/etc/systemd/resolved.conf", nullptr,
                  MS_BIND, nullptr) != 0) {
            why_ = "cannot bind a resolved.conf of its own";
            return;
        }
        bound_ = true;
        daemon_.setProgram(QString::fromLatin1(kDaemon));
        daemon_.setStandardOutputFile(QProcess::nullDevice());
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start();
        QElapsedTimer clock;
        clock.start();
        while (access(kSocket, F_OK) != 0 && clock.elapsed() < 10000)
            QThread::msleep(20);
        if (access(kSocket, F_OK) != 0)
            why_ = "systemd-resolved did not make its socket";
    }
    ~RunningResolved() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
        if (bound_)
            umount2("/etc/systemd/resolved.conf", MNT_DETACH);
        if (mounted_)
            umount2("/run/systemd", MNT_DETACH);
    }
    // Empty when it runs.
    const std::string& why() const { return why_; }

  private:
    std::string why_;
    bool mounted_ = false, bound_ = false;
    QTemporaryFile conf_;
    QProcess daemon_;
};

// The distributions' lines, and the plain one.
struct DistributionLine {
    const char* name;
    const char* line;
    bool resolve; // names "resolve": run with systemd-resolved and without
};
const DistributionLine kLines[] = {
    {"FilesDns", "files dns", false},
    {"Debian", "files mdns4_minimal [NOTFOUND=return] dns myhostname", false},
    {"Ubuntu", "files mdns4_minimal [NOTFOUND=return] dns", false},
    {"Fedora", "files myhostname resolve [!UNAVAIL=return] dns", true},
    {"Systemd", "mymachines resolve [!UNAVAIL=return] files myhostname dns", true},
};

// Every kind of address each line may route differently; the name server names the namespace's
// own address and gateway too, so that the order of "dns" and "myhostname" shows.
const QString kAnswered = QStringLiteral("198.18.1.1");
const QString kNxdomain = QStringLiteral("198.18.1.2");
const QString kServfail = QStringLiteral("198.18.1.3");
const QString kTimeOut = QStringLiteral("198.18.1.4");
const QString kLinkLocal = QStringLiteral("169.254.7.8");
const QStringList kNameServerRules = {"--ptr",      kAnswered,  "answered.example.test",
                                      "--nxdomain", kNxdomain,  "--servfail",
                                      kServfail,    "--drop",   kTimeOut,
                                      "--ptr",      kLinkLocal, "link-local.example.test",
                                      "--ptr",      kOwn,       "dns-own.example.test",
                                      "--ptr",      kGateway,   "dns-gateway.example.test"};

class DistributionLines : public ResolverTest,
                          public ::testing::WithParamInterface<DistributionLine> {
  protected:
    // Through the resolver and through getnameinfo under the line: the same name and error for
    // each address. What getnameinfo gave, by address.
    std::map<QString, std::string> compare(const QStringList& addresses) {
        rewrite("/etc/nsswitch.conf", QByteArray("hosts: ") + GetParam().line + "\n");
        ReverseResolver resolver;
        const std::map<QString, LookupResult> ours = resolveAll(resolver, addresses);
        std::map<QString, std::string> library;
        for (const QString& address : addresses) {
            SCOPED_TRACE(address.toStdString());
            library[address] = shown(platform::net::reverseName(parsed(address)));
            EXPECT_TRUE(ours.count(address)) << "no answer from the resolver";
            if (ours.count(address)) {
                EXPECT_EQ(shown(ours.at(address)), library[address]);
            }
        }
        return library;
    }
};

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

TEST_P(DistributionLines, EveryAddressGivesWhatGetnameinfoGives) {
    OwnAddressAndGateway net;
    ASSERT_TRUE(net.ok()) << "cannot make the veth pair of the test";
    TestNameServer server(kNameServerRules);
    const QStringList addresses = {kAnswered,
                                   kNxdomain,
                                   kServfail,
                                   kTimeOut,
                                   kLinkLocal,
                                   kOwn,
                                   kGateway,
                                   QStringLiteral("127.0.0.1"),
                                   QStringLiteral("127.0.0.2")};
    // Without systemd-resolved ("resolve" is UNAVAIL: its socket is missing).
    const std::map<QString, std::string> library = compare(addresses);
    // The routes the line takes, as getnameinfo shows them.
    const std::string line = GetParam().line;
    const bool myhostnameFirst = line.find("myhostname") < line.find("dns");
    EXPECT_EQ(library.at(kAnswered), "0 \"answered.example.test\"");
    EXPECT_EQ(library.at(kOwn),
              myhostnameFirst ? "0 \"" + hostName() + "\"" : "0 \"dns-own.example.test\"");
    EXPECT_EQ(library.at(kGateway),
              myhostnameFirst ? "0 \"_gateway\"" : "0 \"dns-gateway.example.test\"");
    if (!GetParam().resolve)
        return;
    RunningResolved resolved;
    if (!resolved.why().empty())
        GTEST_SKIP() << resolved.why();
    // Through systemd-resolved, which asks the same name server. A query it never gets an
    // answer to takes it half a minute and more: the time-out is left out here.
    QStringList throughResolved = addresses;
    throughResolved.removeAll(kTimeOut);
    const std::map<QString, std::string> viaResolved = compare(throughResolved);
    EXPECT_EQ(viaResolved.at(kAnswered), "0 \"answered.example.test\"");
}

INSTANTIATE_TEST_SUITE_P(Lines, DistributionLines, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<DistributionLine>& info) {
                             return std::string(info.param.name);
                         });

// "myhostname" reads the addresses and routes once, and again after the kernel says they
// changed: one resolver sees an address added and one removed, and a gateway that went.
TEST_F(ResolverTest, MyhostnameFollowsTheAddressesAndRoutesAsTheyChange) {
    OwnAddressAndGateway net;
    ASSERT_TRUE(net.ok()) << "cannot make the veth pair of the test";
    rewrite("/etc/nsswitch.conf", "hosts: myhostname\n");
    const QString added = QStringLiteral("198.19.0.6"); // another subnet: not a secondary
    const std::string host = "0 \"" + hostName() + "\"";
    ReverseResolver resolver;
    const auto first = resolveAll(resolver, {kOwn, added, kGateway});
    EXPECT_EQ(shown(first.at(kOwn)), host);
    EXPECT_EQ(shown(first.at(added)), "11004 \"\"");
    EXPECT_EQ(shown(first.at(kGateway)), "0 \"_gateway\"");
    ASSERT_TRUE(runTool("ip", {"addr", "add", added + "/24", "dev", "vres0"}));
    ASSERT_TRUE(runTool("ip", {"route", "del", "default"}));
    ASSERT_TRUE(runTool("ip", {"addr", "del", kOwn + "/24", "dev", "vres0"}));
    const auto after = resolveAll(resolver, {kOwn, added, kGateway});
    for (const QString& address : {kOwn, added, kGateway}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(shown(after.at(address)), shown(platform::net::reverseName(parsed(address))));
    }
    EXPECT_EQ(shown(after.at(added)), host);
    EXPECT_EQ(shown(after.at(kOwn)), "11004 \"\"");
    EXPECT_EQ(shown(after.at(kGateway)), "11004 \"\"");
}

// The actions after each status, with nobody serving the name server's port (every query is
// refused at once): the C library's "dns" then answers NOTFOUND, not UNAVAIL, and "files"
// NOTFOUND without asking anyone.
TEST_F(ResolverTest, ActionsAfterEachStatusAsTheLibraryTakesThem) {
    const QString address = QStringLiteral("198.18.5.5");
    for (const char* line :
         {"files dns [NOTFOUND=return] myhostname", "files dns [UNAVAIL=return] myhostname",
          "files dns [!NOTFOUND=return] myhostname", "files [NOTFOUND=return] dns",
          "dns [!UNAVAIL=return] files", "mymachines [UNAVAIL=return] dns",
          "dns [NOTFOUND=continue] myhostname [NOTFOUND=return] files"}) {
        SCOPED_TRACE(line);
        rewrite("/etc/nsswitch.conf", QByteArray("hosts: ") + line + "\n");
        expectSameAsLibrary({address, QStringLiteral("127.0.0.2")});
    }
}

// systemd-resolved's socket there but nobody behind it (the service ended without removing it):
// a connection is refused, and "resolve" is UNAVAIL, as the module says, so
// "[!UNAVAIL=return]" goes on and "[UNAVAIL=return]" ends the look-up.
TEST_F(ResolverTest, ResolveSocketThatRefusesIsUnavailable) {
    ASSERT_EQ(mount("tmpfs", "/run/systemd", "tmpfs", 0, "mode=0755"), 0);
    const std::shared_ptr<void> unmount(nullptr,
                                        [](void*) { umount2("/run/systemd", MNT_DETACH); });
    ASSERT_EQ(mkdir("/run/systemd/resolve", 0755), 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strcpy(where.sun_path, RunningResolved::kSocket);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    close(fd); // the name stays, and nobody listens
    TestNameServer server({"--ptr", "198.18.6.1", "dns.example.test"});
    for (const char* line : {"resolve [!UNAVAIL=return] dns", "resolve [UNAVAIL=return] dns",
                             "files myhostname resolve [!UNAVAIL=return] dns"}) {
        SCOPED_TRACE(line);
        rewrite("/etc/nsswitch.conf", QByteArray("hosts: ") + line + "\n");
        expectSameAsLibrary({QStringLiteral("198.18.6.1"), QStringLiteral("198.18.6.2")});
    }
}

} // namespace
