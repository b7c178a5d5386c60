/*
 * Turns the text of nsswitch.conf, resolv.conf and the hosts file into values that the resolver
 * can act on. The callers pass the contents in, so nothing here opens a file. hostLine finds the
 * one line that counts and has it split into sources, each bracket changing the source before it.
 * resolverOptions lays the environment's options over those of the file. HostsFile does its
 * parsing once, in the constructor, and leaves a sorted list that nameOf searches.
 */
#include "NameConfig.h"

#include <QList>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <unordered_set>

namespace platform::net {

namespace {

// The blanks of isspace in the C locale, whatever locale the process has set.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The blank-separated words of a line.
std::vector<QByteArray> words(const QByteArray& line) {
    std::vector<QByteArray> result;
    int at = 0;
    while (at < line.size()) {
        while (at < line.size() && space(line[at]))
            ++at;
        const int start = at;
        while (at < line.size() && !space(line[at]))
            ++at;
        // Blanks at the end of the line leave at equal to start, and no empty word is added.
        if (at > start)
            result.push_back(line.mid(start, at - start));
    }
    return result;
}

// The options of one "options" line or of RES_OPTIONS, over what is there.
void applyOptions(const QByteArray& text, ResolverOptions& options) {
    for (const QByteArray& word : words(text)) {
        // The C library reads the number as atoi does: digits after the colon, up to a bound.
        const auto number = [&](const char* prefix) {
            // atoi gives 0 where no digits follow, and only the upper bound is applied:
            // "timeout:45" becomes 30, "timeout:x" becomes 0, which longestQueryMs counts as one
            // second.
            return std::atoi(word.constData() + std::strlen(prefix));
        };
        if (word.startsWith("timeout:"))
            options.timeoutS = std::min(number("timeout:"), 30);
        else if (word.startsWith("attempts:"))
            options.attempts = std::min(number("attempts:"), 5);
        else if (word == "use-vc")
            options.useVc = true;
        else if (word == "edns0")
            options.edns0 = true;
    }
}

} // namespace

namespace {

// "[STATUS=ACTION ...]" over the default actions; false where the C library would not take it
// as we do (merge, an unknown word).
bool applyActions(const QByteArray& text, HostSource* source) {
    // In the order of NssStatus, since the position found here is the index into returns.
    static const char* const statuses[] = {"success", "notfound", "unavail", "tryagain"};
    for (QByteArray item : words(text)) {
        item = item.toLower();
        const bool negated = item.startsWith('!');
        if (negated)
            item.remove(0, 1);
        const int equals = item.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArray status = item.left(equals);
        const QByteArray action = item.mid(equals + 1);
        if (action != "return" && action != "continue")
            return false;
        const auto* found = std::find(std::begin(statuses), std::end(statuses), status);
        if (found == std::end(statuses))
            return false;
        const int which = int(found - std::begin(statuses));
        // With "!" the action goes to every status but the one named: "!unavail=return" sets 0, 1
        // and 3 and leaves 2 as it was. A later item overrides an earlier one for the same status.
        for (int i = 0; i < 4; ++i)
            if ((i == which) != negated)
                source->returns[i] = action == "return";
    }
    return true;
}

// The sources and actions of one line's text after "hosts:".
std::optional<std::vector<HostSource>> parseLine(const QByteArray& text) {
    std::vector<HostSource> sources;
    int at = 0;
    while (at < text.size()) {
        if (space(text[at])) {
            ++at;
        } else if (text[at] == '[') {
            // A bracket needs a source before it to apply to. When an item is refused, the source
            // may be half changed, but the whole list is dropped with it.
            const int close = text.indexOf(']', at);
            if (close < 0 || sources.empty() ||
                !applyActions(text.mid(at + 1, close - at - 1), &sources.back()))
                return std::nullopt;
            at = close + 1;
        } else {
            const int start = at;
            // A bracket ends a name as a blank does, so "dns[NOTFOUND=return]" reads like "dns
            // [NOTFOUND=return]".
            while (at < text.size() && !space(text[at]) && text[at] != '[')
                ++at;
            HostSource source;
            source.name = text.mid(start, at - start).toStdString();
            sources.push_back(source);
        }
    }
    // A "hosts:" line that names no source gives nullopt, unlike a missing line, for which
    // hostLine supplies the default.
    if (sources.empty())
        return std::nullopt;
    return sources;
}

} // namespace

std::optional<std::vector<HostSource>> hostLine(const QByteArray& nsswitchConf) {
    std::optional<QByteArray> line;
    for (QByteArray text : nsswitchConf.split('\n')) {
        const int comment = text.indexOf('#');
        // Cut before the colon is sought, so a "hosts:" that is commented out does not count.
        if (comment >= 0)
            text.truncate(comment);
        const int colon = text.indexOf(':');
        if (colon < 0 || text.left(colon).trimmed() != "hosts")
            continue;
        if (line)
            return std::nullopt; // a second line: which one counts is not worth guessing
        line = text.mid(colon + 1);
    }
    return parseLine(line ? *line : QByteArray("dns [!UNAVAIL=return] files"));
}

ResolverOptions resolverOptions(const QByteArray& resolvConf, const QByteArray& resOptionsEnv) {
    ResolverOptions options;
    int servers = 0;
    for (const QByteArray& line : resolvConf.split('\n')) {
        if (line.startsWith('#') || line.startsWith(';'))
            continue;
        // The keyword must start the line and be followed by a blank. Several such lines add up,
        // the later number winning.
        if (line.startsWith("options") && line.size() > 7 && space(line[7]))
            applyOptions(line.mid(7), options);
        if (line.startsWith("nameserver") && line.size() > 10 && space(line[10]) &&
            !line.mid(10).trimmed().isEmpty())
            ++servers;
    }
    // Applied last, so its numbers replace the file's; the flags can only be switched on.
    applyOptions(resOptionsEnv, options);
    options.servers = std::clamp(servers, 1, 3);
    return options;
}

HostsFile::HostsFile(const QByteArray& text) {
    std::unordered_set<quint32> seen;
    for (QByteArray line : text.split('\n')) {
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        int at = 0;
        while (at < line.size() && space(line[at]))
            ++at;
        const int addressEnd =
            int(std::find_if(line.begin() + at, line.end(), space) - line.begin());
        // The line is blank or holds only a comment.
        if (addressEnd == at)
            continue;
        const QByteArray addressText = line.mid(at, addressEnd - at);
        at = addressEnd;
        while (at < line.size() && space(line[at]))
            ++at;
        const int nameEnd = int(std::find_if(line.begin() + at, line.end(), space) - line.begin());
        // A line of an address alone names it with the empty name, as the C library reads it.
        const QByteArray name = line.mid(at, nameEnd - at);
        in_addr v4{};
        in6_addr v6{};
        if (inet_pton(AF_INET, addressText.constData(), &v4) != 1) {
            if (inet_pton(AF_INET6, addressText.constData(), &v6) != 1)
                continue;
            if (IN6_IS_ADDR_V4MAPPED(&v6))
                std::memcpy(&v4, v6.s6_addr + 12, 4);
            else if (IN6_IS_ADDR_LOOPBACK(&v6))
                v4.s_addr = htonl(INADDR_LOOPBACK);
            else
                continue;
        }
        // Only the first line of an address is kept. This has to happen before the sort, which
        // loses the file's order.
        if (seen.insert(v4.s_addr).second)
            lines_.push_back({v4.s_addr, name});
    }
    // Compares the raw network-order values, which need not be the numeric order of the addresses;
    // nameOf must search with the same comparison.
    std::sort(lines_.begin(), lines_.end(),
              [](const Line& a, const Line& b) { return a.address < b.address; });
}

std::optional<QByteArray> HostsFile::nameOf(in_addr address) const {
    const auto it =
        std::lower_bound(lines_.begin(), lines_.end(), address.s_addr,
                         [](const Line& line, quint32 wanted) { return line.address < wanted; });
    // lower_bound stops at the first address that is not smaller, which may be a different one or
    // the end. A line without a name still gives a value, the empty name, and not nullopt.
    if (it == lines_.end() || it->address != address.s_addr)
        return std::nullopt;
    return it->name;
}

} // namespace platform::net
