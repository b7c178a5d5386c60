#pragma once

#include "platform/ini/IniLines.h"

#include <QString>
#include <functional>

// Section "REPORT" of a history file as the INI service reads it (the first section of the
// name; lines as platform/ini/IniLines.h reads them), read piece by piece so that a history of
// any size costs no copy of it: f(line number, name, value) for every key line of the section,
// in file order, the value trimmed with one pair of enclosing quotes dropped. Keys met again
// come again; the first line of a key is the one that counts. False when the file is missing;
// throws platform::Error naming the file when it cannot be read, is no regular file, or holds a
// NUL byte where `text` asks for text throughout (as IniFile::read does).
bool ReadHistorySection(
    const QString& path, bool text,
    const std::function<void(int line, platform::ini::Bytes name, platform::ini::Bytes value)>& f);

// The text of a name or value: ASCII as it is, else UTF-8, else Windows-1252.
QString HistoryText(platform::ini::Bytes bytes);
