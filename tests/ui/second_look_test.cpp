// The second look in the window: for each SecondLook level, what a row shows (lamp, response,
// last answer, MAC, maker), the history line it leaves and its row in the exported results. The
// scripted backend gives what the look finds, as far as the level set allows.
#include "support/WindowFixture.h"

#include "probing/core/CsvText.h"
#include "probing/core/ResultModel.h"
#include "template/Pictures.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

using platform::net::SecondSight;
using Seen = SecondSight::Seen;

namespace {

constexpr platform::net::MacAddress kLocal1{0x02, 0, 0x5e, 0, 0x53, 0x01};
constexpr platform::net::MacAddress kLocal2{0x02, 0, 0x5e, 0, 0x53, 0x02};

class SecondLookWindow : public ScriptedSweepFixture {
  protected:
    void SetUp() override {
        ScriptedSweepFixture::SetUp();
        script(true);
        backend->reverse[QStringLiteral("10.0.0.6")] = {0, QStringLiteral("six.test"), 0};
        writeFile(QStringLiteral("ZelProbeReport.txt"),
                  "[REPORT]\r\n10.0.0.2=01.01.2025 08:00:00\r\n10.0.0.4=01.01.2025 08:00:00\r\n");
    }

    // What the look would find: with `sights` false, nothing at all (the echo alone).
    void script(bool sights) {
        const auto sight = [&](Seen seen, quint16 port,
                               std::optional<platform::net::MacAddress> mac, bool absent = false) {
            return sights ? SecondSight{seen, port, absent, mac} : SecondSight{};
        };
        // .1 answers; .2 drops echo on the link; .3 answers TCP 445 only, off the link; .4 the
        // link says nobody is there; .5 nothing at all; .6 named, seen on the link.
        backend->echoes[QStringLiteral("10.0.0.1")] = {1, 2, 1, sight(Seen::None, 0, kLocal1)};
        backend->echoes[QStringLiteral("10.0.0.2")] = {0, 0, 1, sight(Seen::Neighbour, 0, kLocal2)};
        backend->echoes[QStringLiteral("10.0.0.3")] = {0, 0, 1, sight(Seen::Tcp, 445, {})};
        backend->echoes[QStringLiteral("10.0.0.4")] = {0, 0, 1, sight(Seen::None, 0, {}, true)};
        backend->echoes[QStringLiteral("10.0.0.6")] = {0, 0, 1, sight(Seen::Neighbour, 0, kLocal1)};
    }

    void sweep(int level, qint32 language = 0) {
        writeSettings(QByteArray("TimeOut=30\r\nSecondLook=") + QByteArray::number(level) +
                          "\r\nSecondLookPorts=445\r\n",
                      {{"10.0.0.1", "10.0.0.6", "lab", true}});
        w = create(language);
        ASSERT_TRUE(w);
        w->PingButton->click();
    }

    int lamp(int row) const {
        const QImage shown = resultLamp(w, row).convertToFormat(QImage::Format_ARGB32);
        for (int status = 0; status < 4; ++status)
            if (Lamp(status).toImage().convertToFormat(QImage::Format_ARGB32) == shown)
                return status;
        return -1;
    }

    // Each row: its lamp, then every cell.
    QStringList row(int r) const {
        QStringList cells{QString::number(lamp(r))};
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            cells << resultText(w, r, c);
        return cells;
    }

    // The exported results rows: status, response_ms, seen_by, mac, vendor, and whether an
    // answer time is there.
    QStringList results() {
        const QString file = path(QStringLiteral("export.csv"));
        dialogs->fileAnswers.push_back(file);
        w->ListView->findChild<QAction*>(QStringLiteral("ResultExport"))->trigger();
        QStringList out;
        const std::vector<CsvRow> rows = ParseCsv(QString::fromUtf8(readFile("export.csv")), file);
        for (size_t i = 1; i < rows.size(); ++i) {
            const QStringList& f = rows[i].fields;
            out << QStringList{f[1], f[2], f[6], f[7], f[8], f[4].isEmpty() ? "-" : "time"}.join(
                '|');
        }
        return out;
    }

    TFormVindra* w = nullptr;
};

const QString kNow = QStringLiteral("07.03.2025 14:05:09");
const QString kBefore = QStringLiteral("01.01.2025 08:00:00");
const QString kLocal = QStringLiteral("(locally administered)");

} // namespace

TEST_F(SecondLookWindow, EachLevelShowsWhatItsLookFound) {
    const struct {
        int level;
        std::vector<QStringList> rows;
        QByteArray history;
        QStringList results;
    } cases[] = {
        {0,
         {{"2", "10.0.0.1", "2", "", kNow, "", ""},
          {"0", "10.0.0.2", "", "", kBefore, "", ""},
          {"0", "10.0.0.3", "", "", "", "", ""},
          {"0", "10.0.0.4", "", "", kBefore, "", ""},
          {"0", "10.0.0.5", "", "", "", "", ""},
          {"1", "10.0.0.6", "", "six.test", "", "", ""}},
         "[REPORT]\r\n10.0.0.2=01.01.2025 08:00:00\r\n10.0.0.4=01.01.2025 08:00:00\r\n"
         "10.0.0.1=07.03.2025 14:05:09\r\n10.0.0.3=\r\n10.0.0.5=\r\n10.0.0.6=\r\n",
         {"answered|2|echo|||time", "silent|||||-", "silent|||||-", "silent|||||-", "silent|||||-",
          "silent|||||-"}},
        {1,
         {{"2", "10.0.0.1", "2", "", kNow, "02:00:5e:00:53:01", kLocal},
          {"3", "10.0.0.2", "ARP", "", kNow, "02:00:5e:00:53:02", kLocal},
          {"0", "10.0.0.3", "", "", "", "", ""},
          {"0", "10.0.0.4", "", "", kBefore, "", ""},
          {"0", "10.0.0.5", "", "", "", "", ""},
          {"3", "10.0.0.6", "ARP", "six.test", kNow, "02:00:5e:00:53:01", kLocal}},
         "[REPORT]\r\n10.0.0.2=07.03.2025 14:05:09\r\n10.0.0.4=01.01.2025 08:00:00\r\n"
         "10.0.0.1=07.03.2025 14:05:09\r\n10.0.0.3=\r\n10.0.0.5=\r\n"
         "10.0.0.6=07.03.2025 14:05:09\r\n",
         {"answered|2|echo|02:00:5e:00:53:01|" + kLocal + "|time",
          "present||arp|02:00:5e:00:53:02|" + kLocal + "|time", "silent|||||-", "absent|||||-",
          "silent|||||-", "present||arp|02:00:5e:00:53:01|" + kLocal + "|time"}},
        {2,
         {{"2", "10.0.0.1", "2", "", kNow, "02:00:5e:00:53:01", kLocal},
          {"3", "10.0.0.2", "ARP", "", kNow, "02:00:5e:00:53:02", kLocal},
          {"3", "10.0.0.3", "TCP 445", "", kNow, "", ""},
          {"0", "10.0.0.4", "", "", kBefore, "", ""},
          {"0", "10.0.0.5", "", "", "", "", ""},
          {"3", "10.0.0.6", "ARP", "six.test", kNow, "02:00:5e:00:53:01", kLocal}},
         "[REPORT]\r\n10.0.0.2=07.03.2025 14:05:09\r\n10.0.0.4=01.01.2025 08:00:00\r\n"
         "10.0.0.1=07.03.2025 14:05:09\r\n10.0.0.3=07.03.2025 14:05:09\r\n10.0.0.5=\r\n"
         "10.0.0.6=07.03.2025 14:05:09\r\n",
         {"answered|2|echo|02:00:5e:00:53:01|" + kLocal + "|time",
          "present||arp|02:00:5e:00:53:02|" + kLocal + "|time", "present||tcp:445|||time",
          "absent|||||-", "silent|||||-", "present||arp|02:00:5e:00:53:01|" + kLocal + "|time"}},
    };
    const QByteArray original = readFile(QStringLiteral("ZelProbeReport.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        writeFile(QStringLiteral("ZelProbeReport.txt"), original);
        sweep(c.level);
        ASSERT_EQ(resultRows(w), int(c.rows.size()));
        for (int r = 0; r < resultRows(w); ++r)
            EXPECT_EQ(row(r), c.rows[size_t(r)]) << r;
        EXPECT_EQ(readFile(QStringLiteral("ZelProbeReport.txt")), c.history);
        EXPECT_EQ(results(), c.results);
        EXPECT_EQ(backend->secondLook.level, 0); // the sweep gave its look back
        ModuleFree();
    }
    // Only the export's file dialogs: no error and no message.
    for (const auto& shown : dialogs->shown)
        EXPECT_EQ(shown.kind, platform::ScriptedDialogs::Kind::SaveFile)
            << shown.text.toStdString();
}

// With SecondLook=0 nothing the look could find reaches a row, a lamp or the history: the same
// sweep without anything to find leaves the same window and the same bytes.
TEST_F(SecondLookWindow, LevelZeroIsTheEchoAlone) {
    const QByteArray original = readFile(QStringLiteral("ZelProbeReport.txt"));
    std::vector<QStringList> shown[2];
    QByteArray history[2];
    for (const bool sights : {true, false}) {
        script(sights);
        writeFile(QStringLiteral("ZelProbeReport.txt"), original);
        sweep(0);
        for (int r = 0; r < resultRows(w); ++r)
            shown[sights].push_back(row(r));
        history[sights] = readFile(QStringLiteral("ZelProbeReport.txt"));
        ModuleFree();
    }
    ASSERT_EQ(shown[true].size(), 6u);
    EXPECT_EQ(shown[true], shown[false]);
    EXPECT_EQ(history[true], history[false]);
}

// The Part's four columns keep their captions and widths; MAC and the maker follow.
TEST_F(SecondLookWindow, TwoColumnsAfterThePartsFour) {
    for (const qint32 language : {1, 0}) {
        SCOPED_TRACE(language);
        sweep(1, language);
        QStringList captions;
        QList<int> widths;
        for (int c = 0; c < ResultModel::ColumnCount; ++c) {
            captions << w->ListView->model()->headerData(c, Qt::Horizontal).toString();
            widths << w->ListView->header()->sectionSize(c);
        }
        EXPECT_EQ(captions, language == 1
                                ? (QStringList{"IP Adress", "Response (ms)", "DNS Name",
                                               "Last Answer from", "MAC", "Vendor"})
                                : (QStringList{"IP Adresse", "Antwortzeit (ms)", "DNS Name",
                                               "Letzte Antwort am", "MAC", "Hersteller"}));
        EXPECT_EQ(widths.mid(0, 4), (QList<int>{125, 100, 180, 120}));
        ModuleFree();
    }
}
