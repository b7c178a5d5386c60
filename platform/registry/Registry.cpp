#include "Registry.h"

#include "../Error.h"
#include "../file/File.h"
#include "../ini/IniFile.h"
#include "../process/Layout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <limits>

// One INI section per key path, one line per value with its type in front of the data:
//   BSControl=dword:1
//   LastKey=sz:HKEY_CURRENT_USER\Software\...
// Text that the INI conventions would not give back as written (line breaks, control
// characters, trailing blanks, which are trimmed on reading) is kept percent-encoded: szx:...

namespace platform {

namespace {

const QString DwordTag = QStringLiteral("dword:");
const QString StringTag = QStringLiteral("sz:");
const QString EncodedStringTag = QStringLiteral("szx:");

IniFile store() {
    return IniFile(registryFile());
}

// The folder is made on the first write; IniFile makes only the file.
IniFile storeForWriting() {
    const QString file = registryFile();
    const QString folder = QFileInfo(file).absolutePath();
    // Private, as the user's settings beside it.
    if (!makeUserFolder(folder).isEmpty())
        throw Error(QCoreApplication::translate(
                        "Registry", "Cannot create the folder %1 for the registry file %2")
                        .arg(quotedPath(folder), quotedPath(file)));
    return IniFile(file);
}

bool storableAsIs(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return text.isEmpty() || text.back() != QLatin1Char(' ');
}

QString encodeString(const QString& text) {
    if (storableAsIs(text))
        return StringTag + text;
    return EncodedStringTag + QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

std::optional<QString> decodeString(const QString& stored) {
    if (stored.startsWith(StringTag, Qt::CaseInsensitive))
        return stored.mid(StringTag.size());
    if (stored.startsWith(EncodedStringTag, Qt::CaseInsensitive))
        return QString::fromUtf8(
            QByteArray::fromPercentEncoding(stored.mid(EncodedStringTag.size()).toLatin1()));
    return std::nullopt;
}

// Decimal; a 32-bit value written as unsigned (as the system's tools show it) reads back too.
std::optional<qint32> decodeDword(const QString& stored) {
    if (!stored.startsWith(DwordTag, Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const qlonglong v = stored.mid(DwordTag.size()).toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<qint32>::min() ||
        v > qlonglong(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return static_cast<qint32>(static_cast<quint32>(v));
}

} // namespace

QString registryFile() {
    const QString overridden = qEnvironmentVariable("VINDRA_REGISTRY");
    if (!overridden.isEmpty())
        return overridden;
    // XDG: an unset, empty or relative value means ~/.config; without HOME (a cron line run
    // with env -i) the account's home.
    return userConfigDir() + QStringLiteral("/registry.ini");
}

RegistryKey::RegistryKey(const QString& path, bool create) : path_(path) {
    if (path.trimmed().isEmpty())
        throw Error(QCoreApplication::translate("Registry", "A registry key needs a path"));
    if (store().sectionExists(path))
        return;
    if (!create)
        throw Error(QCoreApplication::translate("Registry", "The registry key %1 does not exist")
                        .arg(quotedPath(path)));
    storeForWriting().ensureSection(path);
}

bool RegistryKey::valueExists(const QString& name) const {
    return store().value(path_, name).has_value();
}

qint32 RegistryKey::readInteger(const QString& name) const {
    const std::optional<QString> stored = store().value(path_, name);
    if (!stored)
        throw Error(QCoreApplication::translate("Registry", "The value %1 of key %2 does not exist")
                        .arg(quotedPath(name), quotedPath(path_)));
    const std::optional<qint32> value = decodeDword(*stored);
    if (!value)
        throw Error(QCoreApplication::translate("Registry",
                                                "The value %1 of key %2 is not a 32-bit integer")
                        .arg(quotedPath(name), quotedPath(path_)));
    return *value;
}

QString RegistryKey::readString(const QString& name) const {
    const std::optional<QString> stored = store().value(path_, name);
    if (!stored)
        throw Error(QCoreApplication::translate("Registry", "The value %1 of key %2 does not exist")
                        .arg(quotedPath(name), quotedPath(path_)));
    const std::optional<QString> value = decodeString(*stored);
    if (!value)
        throw Error(
            QCoreApplication::translate("Registry", "The value %1 of key %2 is not a string")
                .arg(quotedPath(name), quotedPath(path_)));
    return *value;
}

void RegistryKey::writeInteger(const QString& name, qint32 value) {
    storeForWriting().writeString(path_, name,
                                  DwordTag + QString::number(static_cast<quint32>(value)));
}

void RegistryKey::writeString(const QString& name, const QString& value) {
    storeForWriting().writeString(path_, name, encodeString(value));
}

} // namespace platform
