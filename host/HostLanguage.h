#pragma once

#include <QByteArray>
#include <QString>

class QLocale;

// The host window's own texts speak the session's language (platform::sessionLanguage(): the
// first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG, else the login's), whatever language the host
// gives the module. Also sets Qt's own texts to it until a module chooses its language. Needs the
// application object; texts already shown stay as they are.
void UseSessionLanguage(const QByteArray& locale);
void UseHostLanguage(const QLocale& locale);
// A host message (context "HostMain") in the session's language before the application object
// exists, which Qt's own translation needs.
QString EarlyText(const QByteArray& locale, const char* source);
// The locale the host's texts were last set to, for the numbers they show ("2,5 s" in German).
QLocale HostLocale();
// The LanguageId the host passes the module for that language: 0 (German) where it is German,
// else 1 (English).
int ModuleLanguageOf(const QByteArray& locale);
