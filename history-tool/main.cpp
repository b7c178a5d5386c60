// vindra-history: the answer history and the results of sweeps, for the shell and cron.
#include "HistoryTool.h"

#include "platform/locale/DateTimeText.h"
#include "platform/locale/LoginLocale.h"
#include "platform/locale/Translations.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    // The dates of the user's runs are read in the locale they were written in (LoginLocale.h).
    const std::vector<platform::LocaleSource> locales = platform::loginLocaleSources();
    const QStringList notes = platform::adoptLoginLocale(locales);
    QCoreApplication app(argc, argv);
    // Our texts in the session's language, as the host's own are.
    platform::useLanguage(platform::languageCode(platform::sessionLanguage(locales).name));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("vindra-history %s\n", VINDRA_VERSION);
        return 0;
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    for (const QString& note : notes)
        err << "vindra-history: " << note << '\n';
    return history_tool::Run(arguments, out, err, platform::currentDateTime());
}
