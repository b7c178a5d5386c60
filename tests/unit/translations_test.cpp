// Every message we add is German as well: the .ts in the tree holds a finished translation of
// each, with the same placeholders, and lupdate finds no text in the code that it lacks.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <set>

namespace {

struct Message {
    QString context, source, translation;
    bool unfinished = false;
};

std::vector<Message> readTs(const QString& path) {
    std::vector<Message> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            m = Message{context, {}, {}, false};
        } else if (xml.name() == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QStringView type = xml.attributes().value(QLatin1String("type"));
            m.unfinished = type == QLatin1String("unfinished") ||
                           type == QLatin1String("vanished") || type == QLatin1String("obsolete");
            m.translation = xml.readElementText();
            out.push_back(m);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return out;
}

std::multiset<QString> placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("%[0-9]+|%n"));
    std::multiset<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

QString row(const Message& m) {
    return m.context + QStringLiteral(": \"") + m.source + QLatin1Char('"');
}

struct Catalogue {
    const char* ts;
    QStringList folders; // the code whose messages it holds
};

TEST(Translations, EveryMessageOfTheCodeHasItsGerman) {
    const QString source = QStringLiteral(VINDRA_SOURCE_DIR);
    const QString lupdate =
        QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
    ASSERT_TRUE(QFile::exists(lupdate)) << lupdate.toStdString() << ": install qt6-l10n-tools";
    const Catalogue catalogues[] = {
        {"vindra_de.ts", {source + "/platform", source + "/vindra", source + "/history-tool"}},
        {"vindra-host_de.ts", {source + "/host"}},
    };
    for (const Catalogue& c : catalogues) {
        SCOPED_TRACE(c.ts);
        const QString ts = source + QStringLiteral("/translations/") + QLatin1String(c.ts);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // lupdate works on a copy: what it adds to the copy is what the code has and the tree
        // lacks.
        const QString copy = dir.filePath(QLatin1String(c.ts));
        ASSERT_TRUE(QFile::copy(ts, copy));
        QProcess run;
        run.start(lupdate, c.folders + QStringList{"-no-obsolete", "-locations", "none", "-silent",
                                                   "-ts", copy});
        ASSERT_TRUE(run.waitForFinished(30000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

        const std::vector<Message> messages = readTs(copy);
        ASSERT_GT(messages.size(), 0u);
        QStringList failures;
        for (const Message& m : messages) {
            if (m.unfinished || m.translation.trimmed().isEmpty())
                failures << row(m) + QStringLiteral(" has no German");
            else if (placeholders(m.source) != placeholders(m.translation))
                failures << row(m) + QStringLiteral(" and its German hold other placeholders: ") +
                                m.translation;
        }
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
        // The tree's own file is up to date as well: nothing left that the code no longer has.
        EXPECT_EQ(readTs(ts).size(), messages.size()) << "build the target update_translations";
    }
}

} // namespace
