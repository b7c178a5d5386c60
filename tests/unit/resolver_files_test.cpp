// The resolver's files (nsswitch.conf, resolv.conf, hosts) read through the file layer: a FIFO,
// a device, a folder, /dev/zero, a link to each, or a file too large in the place of one never
// blocks or grows the run; the look-up cannot begin, and the error names the file. No look-up
// is asked: every case ends before one would be.
#include "platform/Error.h"
#include "platform/net/ReverseResolver.h"

#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::net::ResolverFiles;
using platform::net::ReverseResolver;

namespace {

struct Special {
    const char* name;
    const char* kind; // what the error says it is
    // The file to use in place of `path` (made there, or one of the system's); empty when it
    // could not be made.
    std::string (*make)(const std::string& path);
};

std::string fifo(const std::string& path) {
    return mkfifo(path.c_str(), 0644) == 0 ? path : std::string();
}
std::string folder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 ? path : std::string();
}
std::string linkTo(const std::string& target, const std::string& path) {
    return !target.empty() && symlink(target.c_str(), path.c_str()) == 0 ? path : std::string();
}
// Larger than any bound, and costs no disk: a hole.
std::string huge(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool made = fd >= 0 && ftruncate(fd, off_t(1) << 30) == 0;
    if (fd >= 0)
        close(fd);
    return made ? path : std::string();
}

const Special kSpecials[] = {
    {"Fifo", "a FIFO", fifo},
    {"Device", "a character device", [](const std::string&) { return std::string("/dev/null"); }},
    {"Folder", "a folder", folder},
    {"DevZero", "a character device", [](const std::string&) { return std::string("/dev/zero"); }},
    {"LinkToFifo", "a FIFO", [](const std::string& p) { return linkTo(fifo(p + ".target"), p); }},
    {"LinkToDevice", "a character device",
     [](const std::string& p) { return linkTo("/dev/null", p); }},
    {"LinkToFolder", "a folder",
     [](const std::string& p) { return linkTo(folder(p + ".target"), p); }},
    {"LinkToDevZero", "a character device",
     [](const std::string& p) { return linkTo("/dev/zero", p); }},
    {"Huge", "larger than", huge},
};

// Which of the three files is made special; the others are ordinary ones that need it.
enum class Which { Nsswitch, Resolv, Hosts };
struct Case {
    const char* name;
    Which which;
    Special special;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const auto& [name, which] : {std::pair{"Nsswitch", Which::Nsswitch},
                                      {"ResolvConf", Which::Resolv},
                                      {"Hosts", Which::Hosts}})
        for (const Special& s : kSpecials)
            all.push_back({name, which, s});
    return all;
}

class ResolverFilesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResolverFilesTest, SpecialFileInItsPlaceIsRefusedNamingIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ResolverFiles files;
    files.nsswitchConf = QFile::encodeName(dir.filePath("nsswitch.conf")).toStdString();
    files.resolvConf = QFile::encodeName(dir.filePath("resolv.conf")).toStdString();
    files.hosts = QFile::encodeName(dir.filePath("hosts")).toStdString();
    std::string* special = GetParam().which == Which::Nsswitch ? &files.nsswitchConf
                           : GetParam().which == Which::Resolv ? &files.resolvConf
                                                               : &files.hosts;
    for (std::string* path : {&files.nsswitchConf, &files.resolvConf, &files.hosts}) {
        if (path == special) {
            *path = GetParam().special.make(*path);
            ASSERT_FALSE(path->empty()) << "cannot make the " << GetParam().special.name;
            continue;
        }
        QFile f(QString::fromStdString(*path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(path == &files.nsswitchConf ? "hosts: files dns\n"
                : path == &files.resolvConf ? "nameserver 127.0.0.1\n"
                                            : "127.0.0.1 localhost\n");
    }
    ReverseResolver resolver(files);
    in_addr address{};
    inet_pton(AF_INET, "127.0.0.1", &address);
    try {
        resolver.start(address, [](const platform::net::LookupResult&) {});
        FAIL() << "the look-up began";
    } catch (const platform::Error& e) {
        const QString message = e.message();
        EXPECT_TRUE(message.contains(QString::fromStdString(*special)) &&
                    message.contains(QLatin1String(GetParam().special.kind)))
            << message.toStdString();
        EXPECT_TRUE(message.startsWith(QLatin1String("The reverse name look-up of 127.0.0.1")))
            << message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ResolverFilesTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name) + info.param.special.name;
                         });

} // namespace
