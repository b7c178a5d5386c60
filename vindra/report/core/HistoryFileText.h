#pragma once

#include <QString>

// The whole history file for the viewer: its raw lines, the section header included, each
// line UTF-8 or, when it is not valid UTF-8, Windows-1252. Empty when there is no such file;
// throws platform::Error naming the file when it exists but cannot be read.
QString HistoryFileText(const QString& path);
