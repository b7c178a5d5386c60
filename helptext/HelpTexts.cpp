// The help-text library: texts by topic and kind, read from ZelHelp.txt beside the library
// (its notation is described at the top of that file).

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using Texts = std::map<std::pair<int, int>, std::string>;

std::string trimmed(const std::string& s) {
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string trailingTrimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

// A whole decimal number, or false.
bool wholeNumber(const std::string& s, int& out) {
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

// "[Topic 12]" gives 12; any other header gives false.
bool topicHeader(const std::string& line, int& topic) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return false;
    const std::string name = trimmed(line.substr(1, line.size() - 2));
    const std::string word = "topic";
    if (name.size() <= word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != word[i])
            return false;
    return wholeNumber(trimmed(name.substr(word.size())), topic);
}

Texts parse(std::istream& in) {
    Texts texts;
    bool inTopic = false;
    int topic = 0;
    std::string* current = nullptr; // the text that "+" lines continue
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trailingTrimmed(raw);
        const std::string t = trimmed(line);
        if (t.empty() || t.front() == ';')
            continue;
        if (t.front() == '[') {
            inTopic = topicHeader(t, topic);
            current = nullptr;
            continue;
        }
        if (t.front() == '+') {
            if (current)
                *current += '\n' + t.substr(1);
            continue;
        }
        current = nullptr;
        const std::size_t eq = line.find('=');
        int kind = 0;
        if (!inTopic || eq == std::string::npos || !wholeNumber(trimmed(line.substr(0, eq)), kind))
            continue;
        const auto [it, added] = texts.emplace(std::make_pair(topic, kind), line.substr(eq + 1));
        if (added) // the first of two equal kinds stands
            current = &it->second;
    }
    return texts;
}

std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

constexpr off_t kMaxTextFile = off_t(16) << 20;

// The text file's bytes; empty when it is missing. Only a regular file of a sane size is read,
// opened without blocking so that a FIFO in its place cannot hang the caller; anything else is
// told on stderr, since the C interface carries no error.
std::string readTextFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            std::fprintf(stderr, "Cannot read the help file \"%s\": %s\n", path.c_str(),
                         std::strerror(errno));
        return {};
    }
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        std::fprintf(stderr, "Cannot read the help file \"%s\": it is no regular file\n",
                     path.c_str());
    else if (st.st_size > kMaxTextFile)
        std::fprintf(stderr, "Cannot read the help file \"%s\": it is larger than 16 MiB\n",
                     path.c_str());
    else {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && off_t(bytes.size()) + n <= kMaxTextFile)
                bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return bytes;
}

// Read once; the answers point into it until the library is unloaded.
const Texts& texts() {
    static const Texts loaded = [] {
        std::istringstream in(readTextFile(ownFolder() + "/ZelHelp.txt"));
        return parse(in);
    }();
    return loaded;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char* GetHelpText(int topic, int kind) {
    try {
        const Texts& all = texts();
        const auto it = all.find({topic, kind});
        return it == all.end() ? nullptr : it->second.c_str();
    } catch (...) {
        return nullptr; // nothing may leave through the C interface
    }
}
