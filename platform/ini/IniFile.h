#pragma once

#include "../Export.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Text of the files this service reads: UTF-8, or Windows-1252 when the bytes are not valid
// UTF-8, so nothing is lost.
PLATFORM_API QString decodeFileText(const QByteArray& bytes);
// The text with its line ends as the service reads them (CR LF, LF, a CR alone) made LF; the
// text itself when it has no CR.
PLATFORM_API QString lineFeedsOnly(QString text);

// The content of an initialization file as read once, asked as IniFile is asked.
class PLATFORM_API IniText {
  public:
    IniText() = default;
    explicit IniText(QByteArray bytes) : bytes_(std::move(bytes)) {}

    const QByteArray& bytes() const { return bytes_; }
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;
    QStringList readSection(const QString& section) const;
    QList<QPair<QString, QString>> readSectionValues(const QString& section) const;
    QStringList readSections() const;
    bool sectionExists(const QString& section) const;

  private:
    QByteArray bytes_;
};

// An initialization file with the conventions of the Windows private-profile service (lines as
// ini/IniLines.h reads them). Nothing is cached: every call opens, reads and (for writes)
// atomically replaces the file (platform::AtomicReplace). Names and values that would not read
// back as written are refused; a value with blanks at either end, or quotes of its own around it,
// is written in a pair of quotes, which reading drops.
class PLATFORM_API IniFile {
  public:
    explicit IniFile(QString path);

    const QString& fileName() const { return path_; }
    bool exists() const;

    // The whole file, read once; std::nullopt when it is missing. Throws platform::Error naming
    // the file when it cannot be read, is no regular file or holds no text (a NUL byte).
    std::optional<IniText> read() const;

    // The calls below read the file anew each time. A missing file reads as an empty one; one that
    // cannot be read throws platform::Error naming it.

    // The value, trimmed and with one pair of enclosing quotes dropped; std::nullopt when the
    // key (or section, or file) is absent. A present key with an empty value gives "".
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;

    // Key names of a section in file order (the first of equal keys only); empty when absent.
    QStringList readSection(const QString& section) const;
    // Those keys with their values as value() gives them, from one read of the file.
    QList<QPair<QString, QString>> readSectionValues(const QString& section) const;
    QStringList readSections() const;
    bool sectionExists(const QString& section) const;

    // Replace in place, or append at the end of the section, creating the section at the end
    // of the file and the file itself when missing. Throws platform::Error naming the file.
    void writeString(const QString& section, const QString& key, const QString& value);
    // The same bytes as writing each pair in turn with writeString, in one replacement.
    void writeStrings(const QString& section, const QList<QPair<QString, QString>>& pairs);
    // Adds the header of a section without keys at the end of the file when it is absent (the
    // registry's keys exist without values). Throws platform::Error naming the file.
    void ensureSection(const QString& section);
    // Removes the header line and every line of the section; no-op when absent.
    void eraseSection(const QString& section);
    // The same bytes as eraseSection followed by writeStrings, in one replacement, so the section
    // is never missing from the file in between.
    void replaceSection(const QString& section, const QList<QPair<QString, QString>>& pairs);

  private:
    QString path_;
};

} // namespace platform
