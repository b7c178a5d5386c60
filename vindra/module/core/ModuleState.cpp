/*
 * Holds the module-wide variables; SetLanguageId stores the id first, because English() reads it
 * to pick the platform's language.
 */
#include "ModuleState.h"

#include "platform/locale/Translations.h"

qint32 LanguageId = 0;
qint32 HostOsIndex = 0;
quint32 ValidOsMask = 0;
bool SystemSupported = false;
bool DefaultsRequested = false;
QString SettingsDir;
bool ProbeWindowShown = false;

void SetLanguageId(qint32 languageId) {
    LanguageId = languageId;
    platform::useLanguage(English() ? QStringLiteral("en") : QStringLiteral("de"));
}
