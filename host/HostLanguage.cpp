/*
 * Chooses the language of the host's own texts and loads its message catalogue from the program's
 * resources. The chosen locale sits in one function-local static, which UseHostLanguage writes and
 * HostLocale reads. UseSessionLanguage turns a POSIX locale name into a QLocale and passes it on
 * to UseHostLanguage, while EarlyText loads a catalogue for itself on each call and installs
 * nothing.
 */
#include "HostLanguage.h"

#include "platform/locale/LoginLocale.h"
#include "platform/locale/Translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {
QLocale& hostLocale() {
    static QLocale locale = QLocale::system();
    return locale;
}

QString catalogueOf(const QString& language) {
    return QStringLiteral(":/vindra-host/translations/vindra-host_%1.qm").arg(language);
}
} // namespace

QLocale HostLocale() {
    return hostLocale();
}

void UseSessionLanguage(const QByteArray& locale) {
    // de_DE.UTF-8@euro is QLocale's de_DE; C and POSIX are English.
    const QString language = platform::languageCode(locale);
    // The region is kept only where the name starts with the language found; otherwise the bare
    // language makes the QLocale.
    const QString name =
        QString::fromLatin1(locale).section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    UseHostLanguage(QLocale(name.startsWith(language) ? name : language));
}

int ModuleLanguageOf(const QByteArray& locale) {
    return platform::languageCode(locale) == QLatin1String("de") ? 0 : 1;
}

QString EarlyText(const QByteArray& locale, const char* source) {
    QTranslator translator;
    if (translator.load(catalogueOf(platform::languageCode(locale)))) {
        const QString translated = translator.translate("HostMain", source);
        if (!translated.isEmpty())
            return translated;
    }
    return QString::fromUtf8(source);
}

void UseHostLanguage(const QLocale& locale) {
    // Ours alone, apart from the module's: the host's texts follow the system, the module's its
    // own language.
    static std::unique_ptr<QTranslator> host;
    hostLocale() = locale;
    // Must come before the return for English: going from German to English needs the old
    // catalogue taken out and nothing put in.
    if (host) {
        QCoreApplication::removeTranslator(host.get());
        host.reset();
    }
    QString language = locale.name().section(QLatin1Char('_'), 0, 0);
    if (language.isEmpty() || language == QLatin1String("C"))
        language = QStringLiteral("en");
    platform::useLanguage(language);
    if (language == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    // Without a catalogue for the language, the texts stay as written in the source.
    if (translator->load(catalogueOf(language))) {
        QCoreApplication::installTranslator(translator.get());
        host = std::move(translator);
    }
}
