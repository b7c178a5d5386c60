#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

// Text for the targets: mostly Latin-1, with the UTF-16 units that have bitten the INI service
// (lone surrogates, blanks that are not ASCII, a byte order mark, names that fold to ASCII).
inline QString fuzzText(FuzzedDataProvider& in, size_t maxBytes) {
    static const char16_t special[16] = {0xFEFF, 0x212A, 0x017F, 0x00A0, 0xD800, 0xDC00,
                                         0x2028, 0x0085, 0xFFFD, 0x1E9E, 0x0130, u'"',
                                         u'\'',  u'=',   u'\t',  u'\r'};
    const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
    QString text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0xF0)
            text += QChar(special[b - 0xF0]);
        else if (b >= 0xE0 && i + 1 < bytes.size())
            text += QChar(
                char16_t(0xD800 + ((b & 0x0F) << 8) + static_cast<unsigned char>(bytes[++i])));
        else
            text += QChar(char16_t(b));
    }
    return text;
}

inline const QString& fuzzFolder() {
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    static const QString path = dir.path();
    return path;
}

inline void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

inline QByteArray getFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}
