#include "MacMakers.h"

#include "../Error.h"
#include "../file/File.h"

#include <QDir>

namespace platform::net {

namespace {

constexpr qint64 kMostPerFile = qint64(64) << 20; // the MA-L file is 3 MB
constexpr int kBlockBits[] = {36, 28, 24};        // the longest first

quint64 keyOf(int bits, quint64 prefix) {
    return quint64(bits) << 56 | prefix;
}

struct Field {
    qsizetype offset = 0;
    qsizetype length = 0;
    bool quoted = false;
};

// Reads one field of a record from `at`, leaving `at` after the comma or line break that ends
// it; *last tells that a line break (or the end) did.
Field nextField(const QByteArray& text, qsizetype& at, bool* last) {
    const qsizetype size = text.size();
    const char* d = text.constData();
    Field f;
    if (at < size && d[at] == '"') {
        f.quoted = true;
        f.offset = ++at;
        while (at < size && !(d[at] == '"' && (at + 1 >= size || d[at + 1] != '"')))
            at += d[at] == '"' ? 2 : 1;
        f.length = at - f.offset;
        while (at < size && d[at] != ',' && d[at] != '\n')
            ++at; // the closing quote, and anything up to the separator
    } else {
        f.offset = at;
        while (at < size && d[at] != ',' && d[at] != '\n')
            ++at;
        f.length = at - f.offset;
        if (f.length > 0 && d[f.offset + f.length - 1] == '\r')
            --f.length;
    }
    *last = at >= size || d[at] == '\n';
    if (at < size)
        ++at;
    return f;
}

bool hexPrefix(const char* d, qsizetype length, quint64* value) {
    if (length != 6 && length != 7 && length != 9)
        return false;
    quint64 v = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = d[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        v = v << 4 | quint64(digit);
    }
    *value = v;
    return true;
}

} // namespace

MacMakers::MacMakers(QString folder) : folder_(std::move(folder)) {}

QString MacMakers::makerOf(const MacAddress& mac) {
    if (mac[0] & 0x02)
        return QString::fromLatin1(LocallyAdministered);
    load();
    quint64 m = 0;
    for (const quint8 octet : mac)
        m = m << 8 | octet;
    for (const int bits : kBlockBits) {
        const auto it = blocks_.find(keyOf(bits, m >> (48 - bits)));
        if (it == blocks_.end())
            continue;
        const Name& n = it->second;
        QString name = QString::fromUtf8(files_[n.file].constData() + n.offset, n.length);
        if (n.quoted)
            name.replace(QLatin1String("\"\""), QLatin1String("\""));
        return name.trimmed();
    }
    return QString();
}

void MacMakers::load() {
    if (loaded_)
        return;
    loaded_ = true;
    for (const char* name : {"oui36.csv", "iab.csv", "mam.csv", "oui.csv"})
        read(QString::fromLatin1(name));
}

void MacMakers::read(const QString& name) {
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFile(QDir(folder_).filePath(name), kMostPerFile);
    } catch (const Error&) {
        return; // a file that cannot be read gives no makers, as a missing one
    }
    if (!bytes)
        return;
    const quint32 file = quint32(files_.size());
    files_.push_back(std::move(*bytes));
    const QByteArray& text = files_.back();
    qsizetype at = 0;
    while (at < text.size()) {
        // Registry, Assignment, Organization Name, and the rest of the record.
        Field fields[3];
        int count = 0;
        bool last = false;
        while (!last) {
            const Field f = nextField(text, at, &last);
            if (count < 3)
                fields[count++] = f;
        }
        quint64 prefix = 0;
        if (count < 3 || fields[1].quoted ||
            !hexPrefix(text.constData() + fields[1].offset, fields[1].length, &prefix))
            continue; // the header, or a line that is no assignment
        const int bits = int(fields[1].length) * 4;
        blocks_.emplace(keyOf(bits, prefix), Name{file, quint32(fields[2].offset),
                                                  quint32(fields[2].length), fields[2].quoted});
    }
}

QString macText(const MacAddress& mac) {
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

} // namespace platform::net
