#pragma once

#include "../Export.h"

#include <QString>

namespace platform {

// The language of the texts we and Qt add to the Parts' own: our messages (written in English,
// translated in translations/*.ts and built into this library) and Qt's (standard buttons, file
// dialogs, context menus: Qt's own qtbase_*.qm). "en" needs no translation; any other language
// takes ours and Qt's where they exist. Replaces the language set before; needs the application
// object. Host and module share one process and so one language of Qt's texts: the last set.
PLATFORM_API void useLanguage(const QString& language);
PLATFORM_API QString currentLanguage(); // "en" until useLanguage says otherwise

// Where our messages are built in, for tests: ":/vindra/translations/vindra_<language>.qm".
PLATFORM_API QString ourTranslationFile(const QString& language);

} // namespace platform
