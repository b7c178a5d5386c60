#pragma once

#include "../Export.h"

#include <QString>

namespace platform {

// Where the program's own files and the user's files are, told by the folders the running
// executable sits in (never by what may be written: root may write /usr/bin).
//
// Installed: the executable in <prefix>/bin with the private library folder
// <prefix>/lib/<triplet>/vindra holding the module. The user's settings are then kept in
// $XDG_CONFIG_HOME/vindra, the socket helper is <prefix>/libexec/vindra/vindra-icmp-socket and
// the system-wide settings <prefix>/etc/vindra (/etc/vindra for the prefix /usr).
//
// Portable: any other folder (a build, an unpacked copy): everything beside the executable.
PLATFORM_API bool installedLayout();

// The folder of the module and our libraries, with a trailing separator.
PLATFORM_API QString libraryDir();

// The folder of the socket helper, with a trailing separator.
PLATFORM_API QString helperDir();

// The folder of PROBE.ini, with a trailing separator. For an installed program the user's own
// folder: made with mode 0700 when missing, and seeded with the system-wide PROBE.ini when it has
// none yet. Whatever cannot be made is left for the reader or writer of the file to report, with
// the file's name.
PLATFORM_API QString settingsDir();

// The user's configuration folder, $XDG_CONFIG_HOME or ~/.config (the account's home when HOME is
// not set, as under env -i).
PLATFORM_API QString userConfigBase();

// The user's own folders of an installed program ($XDG_CONFIG_HOME/vindra, $XDG_DATA_HOME/vindra
// and their defaults under the home folder), without a trailing separator; not made here.
PLATFORM_API QString userConfigDir();
PLATFORM_API QString userDataDir();

// The system-wide settings folder of an installed program, without a trailing separator.
PLATFORM_API QString systemConfigDir();

// Makes folder and every missing parent with mode 0700 (a folder that exists keeps its mode).
// Returns an empty text, or why it could not, naming the folder.
PLATFORM_API QString makeUserFolder(const QString& folder);

} // namespace platform
