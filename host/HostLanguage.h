#pragma once

class QLocale;

// The host's own window speaks the system's language (LC_ALL, LC_MESSAGES, LANG), whatever
// language the host gives the module. Also sets Qt's own texts to it until a module chooses its
// language. Needs the application object; texts already shown stay as they are.
void UseSystemLanguage();
void UseHostLanguage(const QLocale& locale);
// The locale the host's texts were last set to, for the numbers they show ("2,5 s" in German).
QLocale HostLocale();
