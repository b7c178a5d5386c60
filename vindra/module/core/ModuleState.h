#pragma once

#include <QString>
#include <QtGlobal>

// The module-wide state. Plain variables, used by the one thread that runs the window.
extern qint32 LanguageId;      // 1 selects English, every other value German
extern qint32 HostOsIndex;     // the running Windows edition as the host numbers it, 1 to 18
extern quint32 ValidOsMask;    // bit n set: edition n + 1 is supported
extern bool SystemSupported;   // set by each run of the template's creation
extern bool DefaultsRequested; // raised by the Undo button, never lowered
extern QString SettingsDir;    // folder of PROBE.ini, with a trailing separator
extern bool ProbeWindowShown;  // raised by the first show of the probe window, never lowered

inline bool English() {
    return LanguageId == 1;
}
// The text of the active language.
inline QString Lang(const char* english, const char* german) {
    return QString::fromUtf8(English() ? english : german);
}

// Sets LanguageId, and the language of the texts that we and Qt add to the module's own (our
// messages, standard buttons, file dialogs) to match it.
void SetLanguageId(qint32 languageId);
