/*
 * Keeps one pair of installed translators for the process, Qt's and ours, behind a single mutex.
 * useLanguage takes the old pair out, records the new name and loads what exists for it;
 * currentLanguage reads that name back, whether or not a file was found.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct Installed {
    std::mutex mutex;
    QString language = QStringLiteral("en");
    std::unique_ptr<QTranslator> qt, ours;
};

Installed& installed() {
    static Installed s;
    return s;
}

std::unique_ptr<QTranslator> load(const QString& file, const QString& folder = QString()) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file, folder))
        return nullptr;
    // Qt keeps just the pointer, so the result must be held for as long as it is installed.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace

QString ourTranslationFile(const QString& language) {
    return QStringLiteral(":/vindra/translations/vindra_%1.qm").arg(language);
}

void useLanguage(const QString& language) {
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    // s.ours is null when our file did not load or no application object existed yet, so a
    // repeated call with the same language tries again.
    if (language == s.language && (language == QLatin1String("en") || s.ours))
        return;
    for (std::unique_ptr<QTranslator>* t : {&s.qt, &s.ours})
        if (*t) {
            QCoreApplication::removeTranslator(t->get());
            t->reset();
        }
    s.language = language;
    if (language == QLatin1String("en") || !QCoreApplication::instance())
        return;
    // Qt's first, ours after: the last installed is asked first, and our texts are ours alone.
    s.qt = load(QStringLiteral("qtbase_") + language,
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    s.ours = load(ourTranslationFile(language));
}

QString currentLanguage() {
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.language;
}

} // namespace platform
