#pragma once

#include "../Export.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform {

// Folder of the running executable (argument 0 of the process, not a loaded library), with a
// trailing separator.
PLATFORM_API QString executableDir();
PLATFORM_API void setExecutableDir(std::optional<QString> dir); // tests: a temporary folder

// The process's arguments, argument 0 first.
PLATFORM_API QStringList arguments();
PLATFORM_API void setArguments(std::optional<QStringList> args); // tests

// Starts a program without waiting; never through a shell. False when it could not start.
PLATFORM_API bool startDetached(const QString& program, const QStringList& args);
// Tests: receives every startDetached call in place of starting the program; empty restores it.
using StartDetachedFn = std::function<bool(const QString& program, const QStringList& args)>;
PLATFORM_API void setStartDetached(StartDetachedFn start);

// A stored file name as this platform opens it: a backslash is a folder separator here.
PLATFORM_API QString localPath(const QString& storedName);

} // namespace platform
