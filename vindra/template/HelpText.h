#pragma once

#include <QString>

// A text of the help-text library, copied at once; empty when the library or the text is missing.
QString HelpText(qint32 topic, qint32 kind);

enum HelpKind : qint32 { HelpGerman = 2, HelpEnglish = 4, HelpRegistryKey = 5 };
