// The answer history file: values read, and after every step the file exactly as writing every
// row of the result list in turn (IniFile::writeStrings) leaves it, whichever way it was written.
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "probing/core/HistoryFile.h"
#include "probing/core/HistoryIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString kSection = QStringLiteral("REPORT");

class HistoryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }

  public:
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

  protected:
    QTemporaryDir dir;
    QString previous;
};

// The result list of a sweep: HistoryFile writes `name`, and the reference copy `name.ref` gets
// every row written in turn after every step, as the step is defined.
class Sweep {
  public:
    Sweep(HistoryFileTest& test, HistoryFile& history) : test_(test), history_(history) {}

    void clear() { rows_.clear(); }

    // One step: the stored answer read (checked against the reference), the row added, the
    // whole list rewritten; then both files must hold the same bytes.
    void step(const QString& name, const HistoryRow& row) {
        const QString stored = history_.lastAnswer(name, row.address);
        ASSERT_EQ(stored, platform::IniFile(test_.path(name + ".ref"))
                              .value(kSection, row.address)
                              .value_or(QString()))
            << row.address.toStdString();
        rows_.append(row);
        history_.rewrite(name, int(rows_.size()), [this](int i) { return rows_[i]; });
        QList<QPair<QString, QString>> pairs;
        for (const HistoryRow& r : rows_)
            pairs.append({r.address, r.lastAnswer});
        platform::IniFile(test_.path(name + ".ref")).writeStrings(kSection, pairs);
        // Rows that wait for their batch are not in the file yet.
        if (!history_.pending()) {
            ASSERT_EQ(test_.read(name), test_.read(name + ".ref")) << "after " << rows_.size();
        }
    }

    // Before the list is emptied, as the sweep does.
    void flush(const QString& name) {
        history_.flush();
        ASSERT_EQ(test_.read(name), test_.read(name + ".ref")) << "after " << rows_.size();
    }

    // A change made by someone else, to both files alike.
    void change(const QString& name, const std::function<void(const QString& path)>& edit) {
        edit(test_.path(name));
        edit(test_.path(name + ".ref"));
    }

  private:
    HistoryFileTest& test_;
    HistoryFile& history_;
    QList<HistoryRow> rows_;
};

QString address(int i) {
    return QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
}

const QString kTime = QStringLiteral("07.03.2025 14:05:09");
const QString kOtherTime = QStringLiteral("08.03.2025 09:00:00"); // same length

// A last answer of a random sweep: mostly a time of either length, some empty, a few shorter.
QString randomValue(QRandomGenerator& random) {
    const int pick = int(random.bounded(100));
    return pick < 60   ? kTime
           : pick < 80 ? kOtherTime
           : pick < 95 ? QString()
                       : QStringLiteral("07.03.2025");
}

// The file's inode number: the same while it is written in place.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs `child` in a forked process and returns its exit status.
int inChild(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

TEST_F(HistoryFileTest, WindowsStyleNameOpensRelativeToTheCurrentFolder) {
    HistoryFile history;
    const QString stored = QStringLiteral(".\\ZelProbeReport.txt");
    EXPECT_EQ(HistoryFile::fileName(stored), QStringLiteral("./ZelProbeReport.txt"));
    EXPECT_EQ(history.lastAnswer(stored, QStringLiteral("10.0.0.1")), QString()); // no file yet
    EXPECT_EQ(read("ZelProbeReport.txt"), "<absent>");

    history.rewrite(stored, 1, [](int) { return HistoryRow{QStringLiteral("10.0.0.1"), {}}; });
    EXPECT_EQ(read("ZelProbeReport.txt"), "[REPORT]\r\n10.0.0.1=\r\n");
}

TEST_F(HistoryFileTest, ReadsValuesOfTheFirstSectionReportAsTheIniServiceDoes) {
    write("h.txt",
          "[OTHER]\r\n10.0.0.1=elsewhere\r\n[report]\r\n10.0.0.1=07.03.2025 14:05:09\r\n"
          "10.0.0.2=\r\n  10.0.0.3 =  \"quoted\"  \r\n10.0.0.4=first\r\n10.0.0.4=second\n"
          "10.0.0.5=gr\xC3\xBC\xC3\x9F\r\n10.0.0.6=caf\xE9\r\n[REPORT]\r\n10.0.0.7=late\r\n");
    HistoryFile history;
    const struct {
        const char* address;
        QString expected;
    } cases[] = {
        {"10.0.0.1", kTime},
        {"10.0.0.2", QString()},
        {"10.0.0.3", QStringLiteral("quoted")},
        {" 10.0.0.3 ", QStringLiteral("quoted")},
        {"10.0.0.4", QStringLiteral("first")},
        {"10.0.0.5", QString::fromUtf8("gr\xC3\xBC\xC3\x9F")},
        {"10.0.0.6", QString::fromLatin1("caf\xE9")}, // not UTF-8: read as Windows-1252
        {"10.0.0.7", QString()},                      // the second section of the name is not read
        {"10.0.0.8", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(history.lastAnswer(QStringLiteral("h.txt"), QString::fromLatin1(c.address)),
                  c.expected);
    }
}

TEST_F(HistoryFileTest, EveryStepLeavesTheBytesOfTheFullRewrite) {
    // Files the first sweep meets; each then gets rows added one by one, with addresses met
    // again, values of other lengths and a list cleared in between.
    const struct {
        const char* what;
        QByteArray before; // empty: no file
    } cases[] = {
        {"no file", {}},
        {"empty file", ""},
        {"only the header", "[REPORT]\r\n"},
        {"other sections around, comments and blanks after the keys",
         "; by hand\r\n[NOTES]\r\nkeep = this \r\n\r\n[REPORT]\r\n; comment\r\n"
         "10.0.0.9=01.01.2020 08:00:00\r\n10.0.0.1=\r\n\r\n; tail comment\r\n[TAIL]\nx=y\n"},
        {"line feeds only and no final line break",
         "[REPORT]\n10.0.0.1=07.03.2025 14:05:09\n10.0.0.2=03.03.2025"},
        {"blanks around names, quotes, duplicate keys and another case",
         "[ report ]\r\n  10.0.0.1 = 01.01.2020 08:00:00 \r\n10.0.0.2=\"x\"\r\n"
         "10.0.0.2=second\r\n"},
        {"a second section of the name", "[REPORT]\r\n10.0.0.1=a\r\n[X]\r\n[REPORT]\r\nz=1\r\n"},
        {"byte order mark", "\xEF\xBB\xBF[REPORT]\r\n10.0.0.1=07.03.2025 14:05:09\r\n"},
        {"names that are not ASCII", "[R\xC3\x89PORT]\r\n[REPORT]\r\nk\xC3\xA9y=1\r\n"},
        {"the section not last, a long tail after it",
         "[REPORT]\r\n10.0.0.1=x\r\n[TAIL]\r\n" + QByteArray(5000, 'y') + "\r\n"},
        {"a carriage return inside a line", "[REPORT]\r\n10.0.0.1=a\rb\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path("h.txt"));
        QFile::remove(path("h.txt.ref"));
        if (!c.before.isNull()) {
            write("h.txt", c.before);
            write("h.txt.ref", c.before);
        }
        HistoryFile history;
        Sweep sweep(*this, history);
        const QString name = QStringLiteral("h.txt");
        for (int i = 0; i < 12; ++i) {
            sweep.step(name, {address(i % 9), i % 3 ? kTime : QString()});
            if (HasFatalFailure())
                return;
        }
        sweep.clear(); // a new sweep, or the list-clearing button
        for (int i = 0; i < 12; ++i) {
            sweep.step(name, {address(i), i % 4 ? kOtherTime : QStringLiteral("08.03.2025")});
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(HistoryFileTest, RandomSweepsMatchTheFullRewriteAtEveryStep) {
    // New and known addresses, values of other lengths, cleared lists, the name changed and back,
    // and edits by someone else.
    QRandomGenerator random(20251222);
    HistoryFile history;
    Sweep sweep(*this, history);
    const QString names[] = {QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    int edits = 0;
    for (int round = 0; round < 6; ++round) {
        sweep.clear();
        const QString& name = names[round % 3 == 2 ? 1 : 0];
        const int length = 150 + int(random.bounded(150));
        for (int i = 0; i < length; ++i) {
            const QString value = randomValue(random);
            sweep.step(name, {address(int(random.bounded(400))), value});
            ASSERT_FALSE(HasFatalFailure());
            if (random.bounded(200) == 0) {
                ++edits;
                sweep.change(name, [&](const QString& file) {
                    platform::IniFile(file).writeString(kSection, address(i),
                                                        QStringLiteral("by hand"));
                });
            }
        }
    }
    // Every row was read and rewritten only where the file was new or edited by someone else.
    EXPECT_LE(history.fullRewrites(), 2 + edits);
    EXPECT_GT(history.replacements(), 0);
}

TEST_F(HistoryFileTest, BatchesLeaveTheBytesOfOneStepAtATime) {
    // The random sweeps above, their rows written in batches of several sizes, replacements
    // of the file here and on the writer thread: after each batch and at the end the file is
    // what one step at a time leaves, and every step reads what one step at a time would have
    // read, also while the thread writes. Someone else edits the file only between batches.
    for (const bool writer : {false, true})
        for (const int batch : {2, 5, 64, 100000}) {
            SCOPED_TRACE(
                QStringLiteral("batch %1, writer thread %2").arg(batch).arg(writer).toStdString());
            QRandomGenerator random(20270103 + batch);
            for (const char* name : {"a.txt", "b.txt"})
                for (const QString& file : {path(name), path(name) + ".ref"})
                    QFile::remove(file);
            HistoryFile history(100);
            history.setBatchLimits(batch, 1000000);
            history.setWriterThread(writer);
            Sweep sweep(*this, history);
            const QString names[] = {QStringLiteral("a.txt"), QStringLiteral("b.txt")};
            QString name = names[0];
            for (int round = 0; round < 6; ++round) {
                sweep.flush(name);
                ASSERT_FALSE(HasFatalFailure());
                sweep.clear();
                name = names[round % 3 == 2 ? 1 : 0];
                const int length = 100 + int(random.bounded(150));
                for (int i = 0; i < length; ++i) {
                    const QString value = randomValue(random);
                    if (random.bounded(100) == 0)
                        name = names[1 - (name == names[1] ? 0 : 1)]; // the name changed mid-sweep
                    sweep.step(name, {address(int(random.bounded(400))), value});
                    ASSERT_FALSE(HasFatalFailure());
                    if (!history.pending() && random.bounded(20) == 0)
                        sweep.change(name, [&](const QString& file) {
                            platform::IniFile(file).writeString(kSection, address(i),
                                                                QStringLiteral("by hand"));
                        });
                }
            }
            sweep.flush(name);
            EXPECT_GT(history.batches(), 0);
        }
}

TEST_F(HistoryFileTest, TheIndexWritesInPlaceReplacesOncePerBatchAndRereadsAChangedFile) {
    // 300 addresses known; batches of 50 rows spread through them.
    QByteArray start = "[REPORT]\r\n";
    for (int i = 0; i < 300; ++i)
        start += address(i).toLatin1() + '=' + (i % 2 ? kTime.toLatin1() : QByteArray()) + "\r\n";
    write("h.txt", start);
    write("h.txt.ref", start);
    HistoryFile history;
    history.setBatchLimits(50, 1000000);
    history.prepare(QStringLiteral("h.txt")); // read in the background
    Sweep sweep(*this, history);
    const QString name = QStringLiteral("h.txt");
    // One list: its first row alone, each case's 50 rows then make one batch.
    sweep.step(name, {address(299), kOtherTime});
    sweep.flush(name);
    const auto batch = [&](int first, const QString& value) {
        for (int i = 0; i < 50; ++i)
            sweep.step(name, {address(first + 6 * i), value});
        ASSERT_FALSE(history.pending());
    };
    const auto counts = [&] {
        return std::make_pair(history.replacements(), history.fullRewrites());
    };
    const struct {
        const char* what;
        int first;          // every sixth address from this one
        QString value;      // each row's
        bool sameInode;     // written in place
        int replaced, full; // replacements and full rewrites the batch makes
    } cases[] = {
        {"answers of the same length", 1, kOtherTime, true, 0, 0},
        {"lines unchanged", 1, kOtherTime, true, 0, 0},
        {"empty values get an answer: longer lines", 0, kTime, false, 1, 0},
        {"answers of another length", 2, QStringLiteral("07.03.2025"), false, 1, 0},
        {"the same length again, at the lines moved", 0, kOtherTime, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ino_t inode = inodeOf(path(name));
        const auto before = counts();
        batch(c.first, c.value);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(inodeOf(path(name)) == inode, c.sameInode);
        EXPECT_EQ(counts(), std::make_pair(before.first + c.replaced, before.second + c.full));
    }
    EXPECT_LE(history.indexBytes(), 300 * 32);

    // Another process adds a line and changes one between two batches: the next batch reads
    // the file again and writes every row of the list onto it.
    sweep.clear();
    for (int i = 0; i < 49; ++i)
        sweep.step(name, {address(3 + 6 * i), kTime});
    sweep.flush(name);
    ASSERT_FALSE(HasFatalFailure());
    const int status = inChild([&] {
        sweep.change(name, [](const QString& file) {
            platform::IniFile(file).writeString(kSection, QStringLiteral("10.9.9.9"),
                                                QStringLiteral("other"));
            platform::IniFile(file).writeString(kSection, address(3), QStringLiteral("other"));
        });
        return 0;
    });
    ASSERT_EQ(status, 0);
    const auto before = counts();
    sweep.step(name, {address(299), kTime});
    sweep.flush(name);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(history.fullRewrites(), before.second + 1);
    EXPECT_TRUE(read(name).contains("10.9.9.9=other\r\n"));
    EXPECT_TRUE(read(name).contains(address(3).toLatin1() + '=' + kTime.toLatin1() + "\r\n"));
    EXPECT_EQ(history.lastAnswer(name, QStringLiteral("10.9.9.9")), QStringLiteral("other"));
}

TEST_F(HistoryFileTest, OnlyALineThatWouldCrossAPageReplacesTheFile) {
    // A first sweep adds every address, a second one gives each a new time of the same length:
    // each page boundary lies in at most one line. Only the very first step, without a file,
    // reads and rewrites every row.
    const qsizetype page = sysconf(_SC_PAGESIZE);
    HistoryFile history;
    Sweep sweep(*this, history);
    const QString name = QStringLiteral("h.txt");
    const int addresses = 600;
    for (const QString& value : {kTime, kOtherTime}) {
        sweep.clear();
        const int before = history.replacements();
        for (int i = 0; i < addresses; ++i) {
            sweep.step(name, {address(i), value});
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_LE(history.replacements() - before, read(name).size() / page);
        EXPECT_EQ(history.fullRewrites(), 1);
    }
}

TEST_F(HistoryFileTest, LinksAndChangedPermissionsTakeTheFullRewrite) {
    HistoryFile history;
    Sweep sweep(*this, history);
    const QString name = QStringLiteral("h.txt");
    sweep.step(name, {address(1), kTime});
    sweep.step(name, {address(2), kTime});
    const int before = history.fullRewrites();
    // A second name for the file: rewriting in place would change it too, the full rewrite not.
    ASSERT_EQ(link(QFile::encodeName(path(name)).constData(),
                   QFile::encodeName(path("second")).constData()),
              0);
    sweep.step(name, {address(3), kTime});
    EXPECT_EQ(history.fullRewrites(), before + 1);
    EXPECT_EQ(read("second"), "[REPORT]\r\n10.0.0.1=07.03.2025 14:05:09\r\n"
                              "10.0.0.2=07.03.2025 14:05:09\r\n");
    sweep.step(name, {address(4), kTime}); // the new file has one name again
    EXPECT_EQ(history.fullRewrites(), before + 1);
    ASSERT_EQ(chmod(QFile::encodeName(path(name)).constData(), 0600), 0);
    sweep.step(name, {address(5), kTime});
    EXPECT_EQ(history.fullRewrites(), before + 2);
}

TEST_F(HistoryFileTest, UnwritableFileIsNamedAndLeftAsItWas) {
    write("folder", "a plain file where a folder should be");
    HistoryFile history;
    const QString name = path("folder") + QStringLiteral("/h.txt");
    try {
        history.rewrite(name, 1, [](int) { return HistoryRow{QStringLiteral("10.0.0.1"), {}}; });
        ADD_FAILURE() << "written";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(HistoryFile::fileName(name))) << e.what();
    }
    EXPECT_EQ(read("folder"), "a plain file where a folder should be");
}

TEST_F(HistoryFileTest, ALineIsWrittenInPlaceExactlyWhenItsWriteStaysWithinOnePage) {
    // Small pages put many boundaries into a short file. From each step's sizes before and after,
    // its write is [begin, end) and crosses a boundary when begin and end - 1 lie in two pages.
    // New lines (written at the end) and known ones (same length, rewritten where they stand).
    for (const qsizetype page : {qsizetype(64), qsizetype(100)}) {
        SCOPED_TRACE(page);
        QFile::remove(path("h.txt"));
        QFile::remove(path("h.txt.ref"));
        HistoryFile history(page);
        Sweep sweep(*this, history);
        const QString name = QStringLiteral("h.txt");
        int inPlace = 0, crossing = 0;
        for (const QString& value : {kTime, kOtherTime}) {
            sweep.clear();
            qsizetype offset = qsizetype(QByteArrayLiteral("[REPORT]\r\n").size());
            for (int i = 0; i < 40; ++i) {
                const QByteArray before = read(name);
                const ino_t inode = inodeOf(path(name));
                const int replaced = history.replacements();
                sweep.step(name, {address(i), value});
                ASSERT_FALSE(HasFatalFailure());
                const qsizetype length = read(name).size() - before.size();
                const qsizetype lineLength =
                    qsizetype((address(i) + QLatin1Char('=') + value).size()) + 2;
                if (i == 0 && value == kTime)
                    continue; // the first step creates the file
                const qsizetype begin = length > 0 ? before.size() - 0 : offset;
                const qsizetype end = length > 0 ? read(name).size() : offset + lineLength;
                const bool crosses = begin / page != (end - 1) / page;
                SCOPED_TRACE(QStringLiteral("step %1 writes [%2, %3)")
                                 .arg(i)
                                 .arg(begin)
                                 .arg(end)
                                 .toStdString());
                EXPECT_EQ(history.replacements() - replaced, crosses ? 1 : 0);
                EXPECT_EQ(inodeOf(path(name)) == inode, !crosses);
                (crosses ? crossing : inPlace) += 1;
                offset += lineLength;
            }
        }
        EXPECT_GT(inPlace, 20);
        EXPECT_GT(crossing, 10);
        EXPECT_EQ(history.fullRewrites(), 1);
    }
}

TEST_F(HistoryFileTest, BytesChangedUnseenBeforeAnInPlaceWriteTakeTheFullRewrite) {
    // A store through a shared mapping whose page is already writable moves neither the size nor
    // the times, so only the comparison of the bytes can see it. The page is made writable
    // before the history first reads the file, and the file stays within that page.
    const QByteArray start = "[REPORT]\r\n10.0.0.0=" + kTime.toLatin1() + "\r\n";
    write("h.txt", start);
    write("h.txt.ref", start);
    const int fd = open(QFile::encodeName(path("h.txt")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    char* map = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(static_cast<void*>(map), MAP_FAILED);
    map[0] = '[';

    HistoryFile history;
    Sweep sweep(*this, history);
    const QString name = QStringLiteral("h.txt");
    for (int i = 0; i < 4; ++i)
        sweep.step(name, {address(i), kTime});
    ASSERT_EQ(inodeOf(path(name)), inodeOf(path(name)));
    const int before = history.fullRewrites();
    // The last line becomes a comment, unseen: a new key then goes before it.
    const QByteArray known = read(name);
    ASSERT_LT(size_t(known.size()), page);
    const qsizetype last = known.lastIndexOf('\n', known.size() - 2) + 1;
    ASSERT_EQ(known.mid(last, 8), "10.0.0.3");
    map[last] = ';';
    write("h.txt.ref", QByteArray(known).replace(last, 1, ";"));
    sweep.step(name, {address(4), kTime});
    EXPECT_EQ(history.fullRewrites(), before + 1);
    EXPECT_TRUE(read(name).endsWith(";0.0.0.3=" + kTime.toLatin1() + "\r\n")) << read(name).data();
    munmap(map, page);
}

TEST_F(HistoryFileTest, AFileSizeLimitStopsTheSweepWithAnErrorAndLeavesWholeLines) {
    // Limits inside a line, at a page boundary and off it; under the limit every step after the
    // first that does not fit fails and must leave the file as some step left it, and no
    // temporary file. The process lives: the signal of the limit is ignored.
    const qsizetype page = sysconf(_SC_PAGESIZE);
    QList<HistoryRow> rows;
    for (int i = 0; i < 400; ++i)
        rows.append({address(i), kTime});
    QList<QByteArray> steps; // the file after each step, as the full rewrite leaves it
    {
        QList<QPair<QString, QString>> pairs;
        for (const HistoryRow& row : rows) {
            pairs.append({row.address, row.lastAnswer});
            platform::IniFile(path("ref")).writeStrings(kSection, pairs);
            steps.append(read("ref"));
        }
        QFile::remove(path("ref"));
    }
    ASSERT_GT(steps.last().size(), 2 * page + 100);
    for (const bool writer : {false, true})
        for (const bool knownKeys : {false, true}) {
            for (const qsizetype limit :
                 {page, page + 1, page + 17, 2 * page, 2 * page - 5, qsizetype(9 * 512)}) {
                SCOPED_TRACE(QStringLiteral("limit %1, known keys %2, writer thread %3")
                                 .arg(limit)
                                 .arg(knownKeys)
                                 .arg(writer)
                                 .toStdString());
                // Known keys: the whole file is there at the start, with values of the same length,
                // and the limit lies inside it.
                QFile::remove(path("h.txt"));
                if (knownKeys)
                    write(
                        "h.txt",
                        QByteArray(steps.last()).replace(kTime.toLatin1(), kOtherTime.toLatin1()));
                const int status = inChild([&] {
                    const rlimit small{rlim_t(limit), rlim_t(limit)};
                    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                        return 2;
                    HistoryFile history;
                    history.setWriterThread(writer);
                    for (int count = 1; count <= rows.size(); ++count) {
                        try {
                            history.lastAnswer(QStringLiteral("h.txt"), rows[count - 1].address);
                            history.rewrite(QStringLiteral("h.txt"), count,
                                            [&](int i) { return rows[i]; });
                            if (count == rows.size())
                                history.flush(); // as at a sweep's end
                        } catch (const platform::Error& e) {
                            if (e.message().contains(QStringLiteral("\"h.txt\"")))
                                return 0;
                            std::fprintf(stderr, "%s\n", e.what());
                            return 3;
                        }
                    }
                    return 4; // never stopped
                });
                ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
                ASSERT_EQ(WEXITSTATUS(status), knownKeys && limit >= steps.last().size() ? 4 : 0);
                const QByteArray left = read("h.txt");
                EXPECT_LE(left.size(), qMax(limit, qsizetype(steps.last().size())));
                if (knownKeys) {
                    // Rows rewritten in order: the first lines new, the rest old, every line whole.
                    QList<QByteArray> lines = steps.last().split('\n');
                    QByteArray expected =
                        QByteArray(steps.last()).replace(kTime.toLatin1(), kOtherTime.toLatin1());
                    bool found = expected == left;
                    const QList<QByteArray> oldLines = expected.split('\n');
                    for (int k = 1; k < lines.size() && !found; ++k) {
                        QList<QByteArray> mixed = lines.mid(0, k) + oldLines.mid(k);
                        found = mixed.join('\n') == left;
                    }
                    EXPECT_TRUE(found) << left.data();
                } else {
                    EXPECT_TRUE(steps.contains(left)) << left.right(80).data();
                }
                QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
                EXPECT_EQ(names, QStringList{"h.txt"});
            }
        }
}

TEST_F(HistoryFileTest, AFullDiskStopsTheSweepWithAnErrorNamingTheFileAndLeavesAWholeStep) {
    // A small file system of its own, in a mount namespace of a child: the steps fill it, the
    // one that finds no room fails naming the file, and the file is as an earlier step left it,
    // with no temporary file beside it.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system of its own";
    QList<HistoryRow> rows;
    for (int i = 0; i < 2000; ++i)
        rows.append({address(i), kTime});
    QList<QByteArray> steps;
    {
        QList<QPair<QString, QString>> pairs;
        for (const HistoryRow& row : rows) {
            pairs.append({row.address, row.lastAnswer});
            platform::IniFile(path("ref")).writeStrings(kSection, pairs);
            steps.append(read("ref"));
        }
        QFile::remove(path("ref"));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("disk")));
    const QByteArray disk = QFile::encodeName(path("disk"));
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "writer thread" : "no writer thread");
        const int status = inChild([&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
                return 10; // no namespace here
            if (mount("vindra-test", disk.constData(), "tmpfs", 0, "size=16k") != 0 ||
                chdir(disk.constData()) != 0)
                return 10;
            HistoryFile history;
            history.setWriterThread(writer);
            QString error;
            int count = 1;
            for (; count <= rows.size() && error.isEmpty(); ++count) {
                try {
                    history.lastAnswer(QStringLiteral("h.txt"), rows[count - 1].address);
                    history.rewrite(QStringLiteral("h.txt"), count, [&](int i) { return rows[i]; });
                    if (count == rows.size())
                        history.flush(); // as at a sweep's end
                } catch (const platform::Error& e) {
                    error = e.message();
                }
            }
            if (error.isEmpty())
                return 4; // the disk never filled
            if (!error.contains(QStringLiteral("\"h.txt\""))) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 3;
            }
            QFile file(QStringLiteral("h.txt"));
            const QByteArray left = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (!steps.contains(left) || left.isEmpty())
                return 5; // no step left these bytes
            if (QDir(QStringLiteral(".")).entryList(QDir::Files | QDir::Hidden) !=
                QStringList{"h.txt"})
                return 6; // a temporary file stayed
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        if (WEXITSTATUS(status) == 10)
            GTEST_SKIP() << "no mount namespace with a small file system here";
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "3: the error does not name the file, 4: the disk never "
               "filled, 5: no step left the file so, 6: a temporary file "
               "stayed";
    }
}

TEST_F(HistoryFileTest, TwoProcessesSweepingIntoOneFileKeepEveryLineOfBoth) {
    // Each sweeps its own addresses in rounds, each round with new values; neither knows the
    // other. The lock keeps every read-modify-write whole.
    // Rows one at a time, and in batches by count and by time, the batches' replacements also on
    // the writer thread, which holds the lock until its file is in place.
    constexpr int kRounds = 6, kRows = 60;
    const struct {
        int rows, periodMs;
        bool writer;
    } batches[] = {
        {1, 0, false}, {7, 1000000, false}, {1000, 2, false}, {7, 1000000, true}, {1000, 2, true}};
    for (const auto& batch : batches) {
        SCOPED_TRACE(QStringLiteral("%1 rows, writer thread %2")
                         .arg(batch.rows)
                         .arg(batch.writer)
                         .toStdString());
        QFile::remove(path("h.txt"));
        const auto sweep = [&](int who) {
            HistoryFile history;
            history.setBatchLimits(batch.rows, batch.periodMs);
            history.setWriterThread(batch.writer);
            for (int round = 0; round < kRounds; ++round) {
                QList<HistoryRow> rows;
                for (int i = 0; i < kRows; ++i) {
                    rows.append({QStringLiteral("10.%1.0.%2").arg(who).arg(i),
                                 QStringLiteral("round %1").arg(round)});
                    history.lastAnswer(QStringLiteral("h.txt"), rows.last().address);
                    history.rewrite(QStringLiteral("h.txt"), int(rows.size()),
                                    [&](int r) { return rows[r]; });
                    usleep(100);
                }
                history.flush();
            }
            return 0;
        };
        pid_t children[2];
        for (int who = 0; who < 2; ++who) {
            children[who] = fork();
            if (children[who] == 0) {
                int code = 1;
                try {
                    code = sweep(who + 1);
                } catch (...) {
                }
                _exit(code);
            }
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const platform::IniFile file(path("h.txt"));
        const auto values = file.readSectionValues(kSection);
        EXPECT_EQ(values.size(), 2 * kRows);
        for (const auto& [address, value] : values)
            EXPECT_EQ(value, QStringLiteral("round %1").arg(kRounds - 1)) << address.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"h.txt"});
    }
}

TEST_F(HistoryFileTest, AKillDuringBatchesLosesAtMostTheBatchInFlightAndTearsNoLine) {
    // A child sweeps 10.0.x.y in runs, each run with values of its own length, so that batches
    // write in place, append and replace the file (here, or on the writer thread while the next
    // batch gathers); after each step it says how many rows are written. Killed at a random
    // moment, the next run goes on with the file it left.
    constexpr int kRows = 1500, kBatch = 40, kKills = 30;
    const auto valueOf = [](int run) {
        return QStringLiteral("run %1").arg(run) +
               QString(qsizetype(run % 4) * 3, QLatin1Char('x'));
    };
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "writer thread" : "no writer thread");
        QFile::remove(path("h.txt"));
        QRandomGenerator random(20270104);
        int midway = 0, copying = 0;
        QHash<QString, int>
            runOf; // the run whose value each address had when its batch was written
        // Rows that a kill may lose: the batch being written and, with the thread, the next one.
        const int atRisk = writer ? 2 * kBatch : kBatch;
        for (int run = 0; run < kKills; ++run) {
            SCOPED_TRACE(run);
            int report[2];
            ASSERT_EQ(pipe(report), 0);
            const int rows = 200 + int(random.bounded(kRows - 200));
            const pid_t child = fork();
            if (child == 0) {
                close(report[0]);
                QList<HistoryRow> list;
                HistoryFile history(256);
                history.setBatchLimits(kBatch, 1000000);
                history.setWriterThread(writer);
                int told = 0;
                for (int i = 0; i < rows; ++i) {
                    list.append({address(i), valueOf(run)});
                    history.lastAnswer(QStringLiteral("h.txt"), list.last().address);
                    history.rewrite(QStringLiteral("h.txt"), int(list.size()),
                                    [&](int r) { return list[r]; });
                    const int written = history.written();
                    if (written > told &&
                        ::write(report[1], &written, sizeof written) != sizeof written)
                        _exit(2);
                    told = written;
                }
                _exit(0);
            }
            close(report[1]);
            usleep(useconds_t(random.bounded(run % 3 == 0 ? 3000 : 60000)));
            kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            int written = 0, n = 0; // the rows that the child knew written
            while (::read(report[0], &n, sizeof n) == sizeof n)
                written = n;
            close(report[0]);
            // A temporary file beside it: killed while a replacement was copied.
            copying += QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() > 1;

            // Whole lines only, each one a row's; nothing lost of earlier runs nor of this run's
            // written batches; at most one batch beyond them.
            const QByteArray bytes = this->read(QStringLiteral("h.txt"));
            if (bytes == "<absent>" || bytes.isEmpty()) {
                EXPECT_EQ(written, 0);
                continue;
            }
            ASSERT_TRUE(bytes.startsWith("[REPORT]\r\n"));
            ASSERT_TRUE(bytes.endsWith("\r\n")) << bytes.right(40).data();
            QList<QByteArray> lines = bytes.split('\n').mid(1);
            lines.removeLast(); // after the last line ending
            int thisRun = 0;
            QSet<QString> seen;
            for (int k = 0; k < lines.size(); ++k) {
                const QByteArray& line = lines[k];
                ASSERT_TRUE(line.endsWith('\r')) << line.data();
                const QList<QByteArray> parts = line.chopped(1).split('=');
                ASSERT_EQ(parts.size(), 2) << line.data();
                const QString key = QString::fromLatin1(parts[0]);
                ASSERT_EQ(key, address(k)) << "lines keep the order of their first write";
                seen.insert(key);
                const QString value = QString::fromLatin1(parts[1]);
                if (value == valueOf(run)) {
                    ++thisRun;
                    runOf[key] = run;
                } else {
                    ASSERT_TRUE(runOf.contains(key)) << "a line no batch wrote: " << line.data();
                    EXPECT_EQ(value, valueOf(runOf[key])) << key.toStdString();
                    EXPECT_GE(k, written) << "a written row lost its value: " << line.data();
                }
            }
            for (auto it = runOf.cbegin(); it != runOf.cend(); ++it)
                EXPECT_TRUE(seen.contains(it.key())) << "lost: " << it.key().toStdString();
            EXPECT_GE(thisRun, written);
            EXPECT_LE(thisRun, written + atRisk);
            midway += thisRun > 0 && thisRun < rows;
        }
        EXPECT_GE(midway, kKills / 2) << "kills inside a run";
        // How many kills met a replacement being copied (4 and 5 of 30 when written).
        RecordProperty(writer ? "killed_copying_on_thread" : "killed_copying", copying);
    }
    // The next replacement takes away what the killed ones left beside the file.
    HistoryFile history;
    history.rewrite(QStringLiteral("h.txt"), 1, [](int) {
        return HistoryRow{address(0), QStringLiteral("longer than any run's")};
    });
    EXPECT_EQ(history.replacements(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"h.txt"});
}

// The lock itself, shown without relying on two sweeps to meet: this process holds the file's
// lock, a step in another process must wait for it, and the line written meanwhile under the
// lock is kept by that step.
TEST_F(HistoryFileTest, AStepWaitsForTheLockAnotherProcessHolds) {
    write("h.txt", "[REPORT]\r\n10.0.0.1=old\r\n");
    const QByteArray name = QFile::encodeName(path("h.txt"));
    const int held = open(name.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(held); // the lock stays with the parent's descriptor
        int code = 1;
        try {
            HistoryFile history;
            history.rewrite(path("h.txt"), 1, [](int) {
                return HistoryRow{QStringLiteral("10.0.0.2"), QStringLiteral("child")};
            });
            code = 0;
        } catch (...) {
        }
        _exit(code);
    }
    ASSERT_GT(child, 0);
    // Far longer than a step takes, far shorter than the step waits for a lock.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 1000 && ended == 0; waited += 10) {
        usleep(10000);
        ended = waitpid(child, &status, WNOHANG);
    }
    EXPECT_EQ(ended, 0) << "the step did not wait for the lock";
    EXPECT_EQ(read("h.txt"), "[REPORT]\r\n10.0.0.1=old\r\n") << "written while locked";
    // A step of this process's own, under the lock: replaced, as every full rewrite replaces.
    platform::IniFile(path("h.txt")).writeString(kSection, "10.0.0.3", "parent");
    flock(held, LOCK_UN);
    close(held);
    if (ended == 0) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read("h.txt"), "[REPORT]\r\n10.0.0.1=old\r\n10.0.0.3=parent\r\n10.0.0.2=child\r\n");
}

TEST(HistoryIndexTest, OnlyTheSweepsOwnAddressTextIsAnAddress) {
    const struct {
        const char* text;
        std::optional<quint32> address;
    } cases[] = {
        {"10.0.0.1", 0x0A000001},        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF}, {"010.0.0.1", std::nullopt},
        {"10.0.0.256", std::nullopt},    {"10.0.0", std::nullopt},
        {"10.0.0.1.", std::nullopt},     {"10..0.1", std::nullopt},
        {" 10.0.0.1", std::nullopt},     {"10.0.0.1000", std::nullopt},
        {"router", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanonicalAddress(c.text), c.address) << c.text;
}

TEST(HistoryIndexTest, FindsMovesAndGrowsWithoutLosingAnAddress) {
    HistoryIndex index;
    EXPECT_EQ(index.find(7), std::nullopt);
    // Neighbouring addresses as a sweep makes them, and the same low bits in other /16s.
    std::vector<quint32> addresses;
    for (quint32 i = 0; i < 5000; ++i)
        addresses.push_back(i % 2 ? 0x0A000000 + i : 0xC0000000 + (i << 8));
    for (size_t i = 0; i < addresses.size(); ++i)
        index.insert(addresses[i], quint32(i * 30));
    index.insert(addresses[3], 7); // moved
    EXPECT_EQ(index.size(), qsizetype(addresses.size()));
    EXPECT_LE(index.bytes(), qsizetype(addresses.size()) * 32);
    index.moveOffsets([](quint32 offset) { return offset >= 600 ? offset + 5 : offset; });
    for (size_t i = 0; i < addresses.size(); ++i) {
        const quint32 was = i == 3 ? 7 : quint32(i * 30);
        EXPECT_EQ(index.find(addresses[i]), was >= 600 ? was + 5 : was) << i;
    }
    EXPECT_EQ(index.find(0x0B000000), std::nullopt);
}
