/*
 * Holds IniFile to exact results: the text a call returns, or the bytes it leaves on disk. A test
 * sets the starting bytes of PROBE.ini with put(), makes its calls and reads the file back with
 * get(); both use nullopt for a file that does not exist, which keeps it apart from an empty one.
 * Reading and writing rules stand in two tables, and the tests after them cover batches, refused
 * text, links, permission bits and writes that fail. Several tests keep one IniFile while put()
 * changes the file under it, so they rely on each call seeing the file as it is at that moment.
 */
#include "platform/Error.h"
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using platform::IniFile;

namespace {

// The directory is new for each test and is removed with all it holds. Besides the content,
// entries() and mode() show what a write may leave behind, such as a temporary file or changed
// permission bits.
class IniTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("PROBE.ini"); }

    // Removes the old file first, so each case starts from a new one with default permission bits.
    // A failed ASSERT only leaves this function; the calling test goes on.
    void put(const std::optional<QByteArray>& bytes) {
        QFile::remove(path());
        if (!bytes)
            return;
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*bytes);
    }
    std::optional<QByteArray> get() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }
    // Hidden catches a temporary whose name starts with a dot, and System is needed for Qt to list
    // a link that leads nowhere. The sort lets expected lists be written in a fixed order.
    QStringList entries() const {
        QStringList names =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }
    // stat follows links, so this is the mode of the file itself. The mask drops the file type and
    // keeps the permission, set-id and sticky bits.
    mode_t mode() const {
        struct stat st {};
        EXPECT_EQ(stat(QFile::encodeName(path()).constData(), &st), 0);
        return st.st_mode & 07777;
    }
};

// The brackets make blanks at either end visible and tell a present empty value, "[]", from an
// absent one.
QString show(const std::optional<QString>& v) {
    return v ? "[" + *v + "]" : "<absent>";
}

// One row of the reading table: the bytes on disk, the call to make and the text it must give. The
// call gets a const IniFile, so it cannot write.
struct ReadCase {
    const char* name;
    std::optional<QByteArray> file;
    std::function<QString(const IniFile&)> read;
    QString expected;
};

TEST_F(IniTest, Reading) {
    // Returns a call to run later, once the file is in place. It copies only the two pointers, so
    // the arguments must outlive it, as string literals do.
    const auto value = [](const char* s, const char* k) {
        return [=](const IniFile& f) { return show(f.value(s, k)); };
    };
    // Joined with commas, one text shows which keys were found, how many and in what order.
    const auto keys = [](const char* s) {
        return [=](const IniFile& f) { return f.readSection(s).join(','); };
    };
    const auto sections = [](const IniFile& f) { return f.readSections().join(','); };
    // Some literals are split, as in "Gr\xF6\xDF" "e", because a hex escape takes in every hex
    // digit after it and would swallow the e. In the Windows-1252 value, byte 80 becomes U+20AC
    // and 9F becomes U+0178, while 81 has no character there and comes out as U+0081. Byte C1 is
    // the letter A with its top bit set, so a comparison of bytes that lost this bit would take
    // ABCDEFG\xC1 for ABCDEFGA.
    const ReadCase cases[] = {
        {"names ignore case", "[Global]\r\nTimeOut=10\r\n", value("GLOBAL", "timeout"), "[10]"},
        {"value trimmed", "[A]\r\nk =  \t v w \t \r\n", value("A", "k"), "[v w]"},
        {"absent key", "[A]\r\nk=1\r\n", value("A", "x"), "<absent>"},
        {"absent section", "[A]\r\nk=1\r\n", value("B", "k"), "<absent>"},
        {"present empty", "[A]\r\nk=\r\n", value("A", "k"), "[]"},
        {"present blanks only", "[A]\r\nk=   \r\n", value("A", "k"), "[]"},
        {"default only when absent", "[A]\r\nk=\r\n",
         [](const IniFile& f) {
             // k is present but empty and gives an empty text, while x is absent and gives the
             // default; hence "|4000".
             return f.readString("A", "k", "4000") + "|" + f.readString("A", "x", "4000");
         },
         "|4000"},
        {"missing file", std::nullopt, value("A", "k"), "<absent>"},
        {"missing file has no sections", std::nullopt, sections, ""},
        {"double quotes dropped", "[A]\r\nk=\"  a b \"\r\n", value("A", "k"), "[  a b ]"},
        {"single quotes dropped", "[A]\r\nk='x'\r\n", value("A", "k"), "[x]"},
        {"quotes that do not match", "[A]\r\nk=\"x'\r\n", value("A", "k"), "[\"x']"},
        {"a lone quote", "[A]\r\nk=\"\r\n", value("A", "k"), "[\"]"},
        {"empty quotes", "[A]\r\nk=\"\"\r\n", value("A", "k"), "[]"},
        {"only one pair dropped", "[A]\r\nk=\"\"x\"\"\r\n", value("A", "k"), "[\"x\"]"},
        {"LF only", "[A]\nk=1\nj=2", value("A", "j"), "[2]"},
        {"a lone CR ends a line", "[A]\rk=1\rj=2", value("A", "j"), "[2]"},
        {"a header ending the file in a lone CR", "[A]\r", keys("A"), ""},
        {"a key ending the file in a lone CR", "[A]\rk=1\r", value("A", "k"), "[1]"},
        {"CR, LF and CR LF mixed", "[A]\rk=1\nj=2\r\ni=3\r", keys("A"), "k,j,i"},
        {"first of equal keys", "[A]\r\nk=1\r\nK=2\r\n", value("A", "k"), "[1]"},
        {"first of equal sections", "[A]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n", value("a", "k"), "[1]"},
        {"second equal section unseen", "[A]\r\nk=1\r\n[a]\r\nj=3\r\n", value("A", "j"),
         "<absent>"},
        {"blank-padded header", "[  Ranges ]\r\nk=1\r\n", value("RANGES", "k"), "[1]"},
        {"blanks before the header", "  [A]\r\nk=1\r\n", value("A", "k"), "[1]"},
        {"comment is no key", "[A]\r\n;k=1\r\n  ; j=2\r\n", keys("A"), ""},
        {"comment does not hide a later key", "[A]\r\n;k=1\r\n k = 2\r\n", value("A", "k"), "[2]"},
        {"line without = is no key", "[A]\r\nnoequals\r\n=x\r\nk=1\r\n", keys("A"), "k"},
        {"only the first = splits", "[A]\r\nk=a=b\r\n", value("A", "k"), "[a=b]"},
        {"keys in file order, first of equal only", "[R]\r\nb=1\r\na=2\r\nB=3\r\nc=\r\n", keys("r"),
         "b,a,c"},
        {"keys of an absent section", "[R]\r\nb=1\r\n", keys("X"), ""},
        {"keys before any header belong nowhere", "k=0\r\n[A]\r\n", keys("A"), ""},
        {"sections in order, first of equal only", "k=0\r\n[A]\r\n[ B ]\r\n[a]\r\n[C\r\n", sections,
         "A,B"},
        {"UTF-8 value", "[A]\r\nk=caf\xC3\xA9\r\n", value("A", "k"), "[caf\u00E9]"},
        {"non-UTF-8 value read as Windows-1252", "[A]\r\nk=caf\xE9 \x80\x9F\x81\r\n",
         value("A", "k"), "[caf\u00E9 \u20AC\u0178\u0081]"},
        {"non-UTF-8 key name",
         "[A]\r\nGr\xF6\xDF"
         "e=1\r\n",
         keys("A"),
         "Gr\u00F6\u00DF"
         "e"},
        {"byte order mark before the first header", "\xEF\xBB\xBF[A]\r\nk=1\r\n", value("A", "k"),
         "[1]"},
        // Names are compared on their bytes where both are ASCII; the rest must agree with that.
        {"a name that only starts like the key", "[A]\r\nkey2=1\r\nkey=2\r\n", value("A", "KEY"),
         "[2]"},
        {"a key that only starts like the name", "[A]\r\nk=1\r\n", value("A", "key"), "<absent>"},
        {"blanks inside a name", "[A]\r\na b \t= 1\r\nab=2\r\n", value("A", "A B"), "[1]"},
        {"blanks only after the name", "[A]\r\n k \t =1\r\n", value("A", " K "), "[1]"},
        {"a line without = that starts like the key", "[A]\r\nkey\r\nkey =3\r\n", value("A", "key"),
         "[3]"},
        {"= in the name asked for", "[A]\r\na=b=1\r\n", value("A", "a=b"), "<absent>"},
        {"empty name asked for", "[A]\r\n=1\r\n", value("A", " "), "<absent>"},
        {"text after the header's last bracket", "[A] ; x\r\nk=1\r\n[B]]\r\nk=2\r\n",
         [](const IniFile& f) { return f.readSections().join(','); }, "A,B]"},
        {"long names ignore case", "[A]\r\nLongKeyName_0123=1\r\nLongKeyName_0124=2\r\n",
         value("A", "LONGKEYNAME_0124"), "[2]"},
        {"a long name with UTF-8 after eight bytes", "[A]\r\nabcdefgh\xC3\xA9xyz=1\r\n",
         value("A", "ABCDEFGH\u00C9XYZ"), "[1]"},
        {"a byte from 0x80 is no ASCII letter", "[A]\r\nABCDEFG\xC1=1\r\nABCDEFGA=2\r\n",
         value("A", "abcdefga"), "[2]"},
        {"a name that folds to ASCII (KELVIN SIGN)", "[A]\r\n\xE2\x84\xAA=1\r\n", value("A", "k"),
         "[1]"},
        {"an ASCII name asked for by one that folds to it", "[A]\r\nks=1\r\n",
         value("A", "\u212A\u017F"), "[1]"},
        {"non-ASCII section names compared folded",
         "[Gr\xC3\xB6\xC3\x9F"
         "e]\r\nk=1\r\n",
         value("GR\u00D6\u00DF"
               "E",
               "k"),
         "[1]"},
        {"Windows-1252 section name",
         "[Gr\xF6\xDF"
         "e]\r\nk=1\r\n",
         value("GR\u00D6\u00DF"
               "E",
               "k"),
         "[1]"},
        {"equal ignoring case among names of every length, and those that differ by one letter",
         "[A]\r\na=1\r\nb=1\r\nA=1\r\nab=1\r\nba=1\r\nabc=1\r\nacb=1\r\nABC=1\r\nabcde=1\r\n"
         "abdce=1\r\nabcdefgh=1\r\nabcdefgi=1\r\nABCDEFGH=1\r\nabcdefghijklmnopq=1\r\n"
         "abcdefghiXklmnopq=1\r\nabcdefghijklmnopQ=1\r\nabcdefghijklmnopqr=1\r\n",
         keys("A"),
         "a,b,ab,ba,abc,acb,abcde,abdce,abcdefgh,abcdefgi,abcdefghijklmnopq,abcdefghiXklmnopq,"
         "abcdefghijklmnopqr"},
        {"names equal only when folded are one", "[A]\r\n\xE2\x84\xAA=1\r\nk=2\r\nK=3\r\n",
         keys("A"), "\u212A"},
        {"an ASCII name before one that folds to it", "[A]\r\nk=1\r\n\xE2\x84\xAA=2\r\n", keys("A"),
         "k"},
        // Trimming drops ASCII spaces and tabs only, in every call alike.
        {"U+00A0 ending a name is part of it", "[A]\r\nk\xC2\xA0=1\r\nk=2\r\n",
         value("A", "k\u00A0"), "[1]"},
        {"U+00A0 ending a name is listed as it is found", "[A]\r\nk\xC2\xA0=1\r\n",
         [](const IniFile& f) {
             // A name that readSection lists must find its value when passed back. That works only
             // if both calls trim alike: were the no-break space dropped in one of them, the
             // lookup would fail or would find plain k.
             const QString listed = f.readSection("A").value(0);
             return listed + "|" + show(f.value("A", listed)) + "|" + show(f.value("A", "k"));
         },
         "k\u00A0|[1]|<absent>"},
        {"a value starting with U+FEFF keeps it", "[A]\r\nk=\xEF\xBB\xBFx\r\n", value("A", "k"),
         "[\uFEFFx]"},
        {"vertical tab and form feed are no blanks", "[A]\r\nk=\x0Bv\x0C\r\n", value("A", "k"),
         "[\x0Bv\x0C]"},
        {"values come with their keys", "[A]\r\nk= 'x' \r\nK=2\r\nj=caf\xE9\r\n",
         [](const IniFile& f) {
             // The pairs follow the rules of the single calls: K is left out as a repeat of k, 'x'
             // loses its quotes, and byte E9 is decoded to U+00E9.
             QStringList out;
             for (const auto& [k, v] : f.readSectionValues("a"))
                 out << k + ":" + v;
             return out.join(',');
         },
         "k:x,j:caf\u00E9"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.file);
        // Every row gets its own IniFile, and a mismatch is not fatal, so one wrong row does not
        // hide the rest.
        EXPECT_EQ(c.read(IniFile(path())), c.expected);
    }
}

// The answers follow the disk and not the moment of construction: once the file is removed, the
// same object finds neither the file nor the section.
TEST_F(IniTest, SectionExistsAndFileExists) {
    put("[A]\r\n");
    IniFile f(path());
    EXPECT_TRUE(f.exists());
    EXPECT_TRUE(f.sectionExists("a"));
    EXPECT_FALSE(f.sectionExists("B"));
    put(std::nullopt);
    EXPECT_FALSE(f.exists());
    EXPECT_FALSE(f.sectionExists("a"));
}

// One row of the writing table. A before of nullopt starts without a file, and an after of nullopt
// demands that there is still none.
struct WriteCase {
    const char* name;
    std::optional<QByteArray> before;
    std::function<void(IniFile&)> op;
    std::optional<QByteArray> after;
};

// The rule behind the table is that only the line concerned changes. A replaced key keeps its
// spelling and its bytes, and a new key goes after the section's last key, or right after the
// header when there is none, so comments and blank lines that follow stay below it.
TEST_F(IniTest, Writing) {
    const auto write = [](const char* s, const char* k, const char* v) {
        return [=](IniFile& f) { f.writeString(s, k, v); };
    };
    const auto erase = [](const char* s) { return [=](IniFile& f) { f.eraseSection(s); }; };
    // Written lines end in CR LF whatever the file uses, and the others keep their own ending:
    // writing a=3 into "[A]\na=1\nb=2\n" gives "[A]\na=3\r\nb=2\n". A last line without a break
    // gets one only when something is added after it or it is itself replaced. Names are compared
    // as text, not as bytes: the bytes C3 A9 are one letter, U+00E9, so the name made of U+00C3
    // and U+00A9 does not match and gets a line of its own.
    const WriteCase cases[] = {
        {"missing file created", std::nullopt, write("GLOBAL", "(c)", "x"),
         "[GLOBAL]\r\n(c)=x\r\n"},
        {"replace in place, key keeps its spelling", "[A]\r\nx = 1 \r\nTimeOut=old\r\ny=2\r\n",
         write("a", "TIMEOUT", "new"), "[A]\r\nx = 1 \r\nTimeOut=new\r\ny=2\r\n"},
        {"replace drops blanks around =", "[A]\r\n  k \t=  old  \r\n", write("A", "k", "v"),
         "[A]\r\nk=v\r\n"},
        {"replace with empty", "[A]\r\nk=1\r\n", write("A", "k", ""), "[A]\r\nk=\r\n"},
        {"append after the last key, before blank and comment",
         "[A]\r\na=1\r\n\r\n; about B\r\n[B]\r\nb=1\r\n", write("A", "n", "v"),
         "[A]\r\na=1\r\nn=v\r\n\r\n; about B\r\n[B]\r\nb=1\r\n"},
        {"append after the last key, not after a line without =", "[A]\r\na=1\r\njunk\r\n",
         write("A", "n", "v"), "[A]\r\na=1\r\nn=v\r\njunk\r\n"},
        {"append into a section without keys", "[A]\r\n; note\r\n[B]\r\n", write("A", "n", "v"),
         "[A]\r\nn=v\r\n; note\r\n[B]\r\n"},
        {"commented key is not replaced", "[A]\r\n;k=1\r\n", write("A", "k", "2"),
         "[A]\r\nk=2\r\n;k=1\r\n"},
        {"line without = is not replaced", "[A]\r\nk\r\n", write("A", "k", "1"),
         "[A]\r\nk=1\r\nk\r\n"},
        {"new section at the end", "[A]\r\na=1\r\n", write("B", "k", "v"),
         "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
        {"no final line break, new key", "[A]\r\na=1", write("A", "b", "2"),
         "[A]\r\na=1\r\nb=2\r\n"},
        {"no final line break, new section", "[A]\na=1", write("B", "b", "2"),
         "[A]\na=1\r\n[B]\r\nb=2\r\n"},
        {"no final line break, replace the last line", "[A]\na=1", write("A", "a", "2"),
         "[A]\na=2\r\n"},
        {"no final line break, key goes in the middle", "[A]\na=1\n[B]", write("A", "b", "2"),
         "[A]\na=1\nb=2\r\n[B]"},
        {"LF lines untouched", "[A]\na=1\nb=2\n", write("A", "a", "3"), "[A]\na=3\r\nb=2\n"},
        {"untouched bytes kept exactly",
         "junk \xFF\r\n[A]  \t\r\n  x\t=  y  \n;c\xE9\r\nk=1\r\n\r\n[B]\r\n\tz = \xE9 \r\n",
         write("A", "k", "2"),
         "junk \xFF\r\n[A]  \t\r\n  x\t=  y  \n;c\xE9\r\nk=2\r\n\r\n[B]\r\n\tz = \xE9 \r\n"},
        {"non-UTF-8 key keeps its bytes",
         "[A]\r\nGr\xF6\xDF"
         "e=1\r\n",
         write("A",
               "GR\u00D6\u00DF"
               "E",
               "2"),
         "[A]\r\nGr\xF6\xDF"
         "e=2\r\n"},
        {"first of equal keys written", "[A]\r\nk=1\r\nK=2\r\n", write("A", "k", "3"),
         "[A]\r\nk=3\r\nK=2\r\n"},
        {"first of equal sections written", "[A]\r\nk=1\r\n[B]\r\n[a]\r\nj=2\r\n",
         write("A", "j", "3"), "[A]\r\nk=1\r\nj=3\r\n[B]\r\n[a]\r\nj=2\r\n"},
        {"blank-padded header found", "[ A ]\r\n", write("a", "k", "1"), "[ A ]\r\nk=1\r\n"},
        {"names written trimmed", "", write(" A ", " k ", "v"), "[A]\r\nk=v\r\n"},
        {"UTF-8 written", "", write("A", "k", "\u00E9\u20AC"), "[A]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n"},
        // A value that would lose its blanks or its own quotes on reading is written in quotes.
        {"blanks around a value kept by quotes", "", write("A", "k", " x\t"),
         "[A]\r\nk=\" x\t\"\r\n"},
        {"a quoted value keeps its quotes", "", write("A", "k", "'q'"), "[A]\r\nk=\"'q'\"\r\n"},
        {"a lone quote needs none", "", write("A", "k", "\"x"), "[A]\r\nk=\"x\r\n"},
        {"U+00A0 and U+FEFF are no blanks", "", write("A", "k", "\u00A0x\uFEFF"),
         "[A]\r\nk=\xC2\xA0x\xEF\xBB\xBF\r\n"},
        {"erase a section and all its lines", "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n;c\r\n[C]\r\nc=1",
         erase("b"), "[A]\r\na=1\r\n\r\n[C]\r\nc=1"},
        {"erase the last section", "[A]\r\na=1\r\n[B]\r\nb=1", erase("B"), "[A]\r\na=1\r\n"},
        {"erase the first of equal sections", "[A]\r\na=1\r\n[a]\r\nb=1\r\n", erase("A"),
         "[a]\r\nb=1\r\n"},
        {"erase an absent section", "[A]\n", erase("B"), "[A]\n"},
        {"erase in a missing file creates none", std::nullopt, erase("B"), std::nullopt},
        {"ensure an absent section", "[A]\na=1", [](IniFile& f) { f.ensureSection("B"); },
         "[A]\na=1\r\n[B]\r\n"},
        {"ensure a present section", "[ b ]\n", [](IniFile& f) { f.ensureSection("B"); },
         "[ b ]\n"},
        {"ensure creates the file", std::nullopt, [](IniFile& f) { f.ensureSection("B"); },
         "[B]\r\n"},
        {"a last line ending in a lone CR is ended", "[A]\r\na=1\r", write("A", "b", "2"),
         "[A]\r\na=1\rb=2\r\n"},
        {"CR-ended lines untouched", "[A]\ra=1\rb=2\r", write("A", "a", "3"), "[A]\ra=3\r\nb=2\r"},
        {"a header without a line break, new key", "[A]", write("A", "b", "2"), "[A]\r\nb=2\r\n"},
        {"replace a key that folds to the name", "[A]\r\n\xE2\x84\xAA=1\r\n", write("A", "K", "2"),
         "[A]\r\n\xE2\x84\xAA=2\r\n"},
        {"a key whose UTF-16 units are the bytes of another name", "[A]\r\n\xC3\xA9=1\r\n",
         write("A", "\u00C3\u00A9", "2"), "[A]\r\n\xC3\xA9=1\r\n\xC3\x83\xC2\xA9=2\r\n"},
        {"a Windows-1252 key whose units are its bytes", "[A]\r\n\xE9=1\r\n",
         write("A", "\u00C9", "2"), "[A]\r\n\xE9=2\r\n"},
        {"non-ASCII key and section written as UTF-8", "[A]\r\n",
         write("\u00C4", "\u00DF", "\u00E9"), "[A]\r\n[\xC3\x84]\r\n\xC3\x9F=\xC3\xA9\r\n"},
        {"erase the section after a byte order mark", "\xEF\xBB\xBF[A]\r\na=1\r\n[B]\r\n",
         erase("a"), "[B]\r\n"},
        {"write after a byte order mark keeps it", "\xEF\xBB\xBF[A]\na=1\n", write("A", "a", "2"),
         "\xEF\xBB\xBF[A]\na=2\r\n"},
        {"erase then rewrite puts the section last", "[R]\r\nx=1\r\n[G]\r\ng=1\r\n",
         [](IniFile& f) {
             // After the erase there is no [R] to write into, so the write opens a new one at the
             // end, behind [G].
             f.eraseSection("R");
             f.writeString("R", "y", "2");
         },
         "[G]\r\ng=1\r\n[R]\r\ny=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        IniFile f(path());
        c.op(f);
        // Comparing the optionals also tells no file from an empty file, which matters when
        // erasing in a missing file.
        EXPECT_EQ(get(), c.after);
    }
}

// Single writes are the measure: for each fixture and list of pairs, one batch call must leave the
// same bytes as writeString called once per pair.
TEST_F(IniTest, WriteStringsGivesTheSameBytesAsSequentialWrites) {
    using Pairs = QList<QPair<QString, QString>>;
    // These cover no file, an empty one, a missing section, comments and blank lines after the
    // keys, equal sections and keys, a last line without a break, and a key that equals K only
    // when folded.
    const std::optional<QByteArray> fixtures[] = {
        std::nullopt,
        "",
        "[GLOBAL]\r\nSize=56\r\n",
        "[REPORT]\r\n10.0.0.1=old\r\n; note\r\n\r\n[OTHER]\r\nk=v",
        "[report]\n10.0.0.2=x\n10.0.0.2=y\n[REPORT]\n10.0.0.3=z",
        "[OTHER]\r\nk=v",
        "[REPORT]\r\n\xE2\x84\xAA=1\r\nb=2\r\nB=3\r\n10.0.0.1=4\r\njunk\r\n\r\n[X]\r\n",
    };
    const Pairs pairs[] = {
        {{"10.0.0.1", "a"}},
        {{"10.0.0.1", "a"}, {"10.0.0.2", ""}, {"10.0.0.3", "c"}},
        // duplicates within the pairs, in other letter cases, both new and existing keys
        {{"10.0.0.9", "1"},
         {"10.0.0.1", "2"},
         {"10.0.0.9", "3"},
         {"Key", "4"},
         {"KEY", "5"},
         {"10.0.0.1", "6"}},
        // more names than are looked for on the lines one by one, out of the file's order
        {{"b", "1"},
         {"10.0.0.3", "2"},
         {"K", "3"},
         {"10.0.0.1", "4"},
         {"\u00E9", "5"},
         {"10.0.0.2", "6"},
         {"B", "7"},
         {"new", "8"},
         {"\u00C9", "9"}},
    };
    for (const auto& fixture : fixtures) {
        for (const Pairs& p : pairs) {
            SCOPED_TRACE(fixture.value_or("<missing>").toStdString() + " / " +
                         std::to_string(p.size()));
            // Both ways must start from the same bytes, so the fixture is put back before each of
            // them.
            put(fixture);
            IniFile f(path());
            for (const auto& [k, v] : p)
                f.writeString("REPORT", k, v);
            const auto sequential = get();
            put(fixture);
            f.writeStrings("REPORT", p);
            EXPECT_EQ(get(), sequential);

            // Replacing the section is erasing it and writing the pairs, in one replacement.
            put(fixture);
            f.eraseSection("REPORT");
            for (const auto& [k, v] : p)
                f.writeString("REPORT", k, v);
            const auto erasedThenWritten = get();
            put(fixture);
            f.replaceSection("REPORT", p);
            EXPECT_EQ(get(), erasedThenWritten);
        }
        put(fixture);
        IniFile f(path());
        f.eraseSection("REPORT");
        const auto erased = get();
        put(fixture);
        // Without pairs, replacing is plain erasing: no empty header is written, and a missing
        // file is not created.
        f.replaceSection("REPORT", {});
        EXPECT_EQ(get(), erased);
    }
}

// A batch without pairs must not even create the file or add the section header, unlike
// ensureSection.
TEST_F(IniTest, WriteStringsWithNoPairsWritesNothing) {
    IniFile f(path());
    f.writeStrings("REPORT", {});
    EXPECT_FALSE(f.exists());
}

TEST_F(IniTest, WriteIntoAnUnwritableFolderNamesTheFile) {
    // A parent that is a plain file fails for root too, unlike permission bits.
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString name = dir.filePath("plain/PROBE.ini");
    // Stands outside the try block, so constructing an IniFile for a path that cannot exist must
    // not throw; only the write may.
    IniFile f(name);
    try {
        f.writeString("GLOBAL", "Size", "56");
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        // The message must hold the full path, so that a user can tell which file could not be
        // written.
        EXPECT_TRUE(e.message().contains(name)) << e.what();
    }
}

TEST_F(IniTest, RefusedTextChangesNothing) {
    // Text that would not read back as written (a line break would forge further lines).
    const QByteArray before = "[A]\r\nk=1\r\n";
    // Each call would leave a file that reads differently from what was asked. "a=b" would read
    // back as key a, ";k" would turn into a comment, and the value "x\r\n[B]" would open a section
    // B.
    const std::function<void(IniFile&)> ops[] = {
        [](IniFile& f) { f.writeString("A", "k", "x\r\n[B]"); },
        [](IniFile& f) { f.writeString("A", "a=b", "1"); },
        [](IniFile& f) { f.writeString("A", ";k", "1"); },
        [](IniFile& f) { f.writeString("A", "", "1"); },
        [](IniFile& f) { f.writeString("A]", "k", "1"); },
        [](IniFile& f) {
            // The first pair is fine and only the second is refused, yet k must stay 1: a batch is
            // written whole or not at all.
            f.writeStrings("A", {{"k", "2"}, {"j", "line\nbreak"}});
        },
        // A lone surrogate has no UTF-8 form: written as "?", it would never be found again.
        [](IniFile& f) { f.writeString("A", QString(QChar(0xD800)), "1"); },
        [](IniFile& f) { f.writeString("A", "k", QStringLiteral("x") + QChar(0xDC00)); },
        [](IniFile& f) { f.writeString(QString(QChar(0xDBFF)), "k", "1"); },
        [](IniFile& f) { f.writeString("A", "k", "a\rb"); },
        // A NUL byte would make the next read refuse the whole file.
        [](IniFile& f) { f.writeString("A", "k", QStringLiteral("a") + QChar(0) + "b"); },
        [](IniFile& f) { f.writeString("A", QStringLiteral("k") + QChar(0), "1"); },
        [](IniFile& f) { f.writeString(QStringLiteral("A") + QChar(0), "k", "1"); },
    };
    for (const auto& op : ops) {
        put(before);
        IniFile f(path());
        try {
            op(f);
            // Not fatal, so the bytes are still compared and the remaining calls still run.
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(path())) << e.what();
        }
        // Throwing is not enough: the file must hold its old bytes after each refusal.
        EXPECT_EQ(get(), before);
    }
}

TEST_F(IniTest, WrittenTextReadsBackAsWritten) {
    // Some of these come back only because the writer adds quotes. The value of two double quotes,
    // for one, would read as empty if written bare, since reading drops one matching pair. U+FEFF
    // and U+00A0 need no quotes, as they do not count as blanks.
    const QString values[] = {" x ",        "\t",        "\"q\"",          "'q'",    "\"",
                              "\"\"",       "\uFEFFx",   "x\u00A0",        "\u212A", "a=b",
                              "\U0001F600", "caf\u00E9", QString(200, 'v')};
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        put("[A]\r\nk=old\r\n");
        IniFile f(path());
        f.writeString("A", "k", v);
        EXPECT_EQ(f.value("A", "k"), v);
        // The list call must give the same text as value(). If the list were empty, value(0) would
        // give an empty pair, so the comparison fails without reading out of range.
        EXPECT_EQ(f.readSectionValues("A").value(0).second, v);
    }
}

TEST_F(IniTest, WriteReplacesTheFileAtomically) {
    put("[A]\r\nk=1\r\n");
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &before), 0);
    IniFile f(path());
    f.writeString("A", "k", "2");
    // There is no section B; the call is here so that the directory check below covers an erase
    // with nothing to do as well.
    f.eraseSection("B");
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &after), 0);
    // A different inode shows that the new content went into another file which then took the
    // name. Until that moment a reader still finds the old content whole.
    EXPECT_NE(before.st_ino, after.st_ino);
    // With Hidden set, a leftover temporary with a leading dot would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"PROBE.ini"});
}

TEST_F(IniTest, ReplaceKeepsLinksAndPermissionBits) {
    put("[A]\r\nk=1\r\n");
    // Set with chmod, because the file made by put() takes its bits from the umask of whoever runs
    // the tests.
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0640), 0);
    // A link to a link to the file.
    ASSERT_TRUE(QFile::link("PROBE.ini", dir.filePath("link.ini")));
    ASSERT_TRUE(QFile::link("link.ini", dir.filePath("link2.ini")));
    // The write has to follow link2.ini to link.ini and on to PROBE.ini. Putting a new file at the
    // path as given would turn link2.ini into a plain file and leave PROBE.ini with its old
    // content.
    IniFile(dir.filePath("link2.ini")).writeString("A", "k", "2");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("link2.ini")).isSymLink());
    EXPECT_EQ(get(), "[A]\r\nk=2\r\n");
    // The content is in a new file, so the old file's bits have to be carried over to it.
    EXPECT_EQ(mode(), 0640u);
    EXPECT_EQ(entries(), (QStringList{"PROBE.ini", "link.ini", "link2.ini"}));
}

TEST_F(IniTest, WriteThroughALinkToNowhereIsRefused) {
    // What the link leads to cannot be read, so it is not replaced either.
    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link("nowhere.ini", link));
    EXPECT_THROW(IniFile(link).writeString("A", "k", "1"), platform::Error);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The refusal leaves only the link: neither its target nor a temporary has been created.
    EXPECT_EQ(entries(), QStringList{"link.ini"});
}

TEST_F(IniTest, NewFileTakesTheUmask) {
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640. The umask belongs to
    // the whole process, so it is put back before anything is checked.
    const mode_t before = umask(027);
    IniFile(path()).writeString("A", "k", "1");
    umask(before);
    EXPECT_EQ(mode(), 0640u);
}

TEST_F(IniTest, FailedWriteKeepsTheFileAndLeavesNoTemporary) {
    // A file size limit stops the new content part-way; the process ignores the signal for it.
    const QByteArray before = "[A]\r\nk=1\r\n";
    put(before);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    rlimit small = limit;
    small.rlim_cur = 4096;
    // By default this signal ends the process. When it is ignored, the write that passes the limit
    // fails with an error that the code can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<QString> error;
    try {
        // 100000 characters against a limit of 4096 bytes: the new content cannot be written
        // whole.
        IniFile(path()).writeString("A", "k", QString(100000, QLatin1Char('x')));
    } catch (const platform::Error& e) {
        error = e.message();
    }
    // The limit and the handler are restored before the first check, because a failed ASSERT
    // leaves the test at once and both would stay in force for the tests that follow. For the same
    // reason the error is kept and looked at only afterwards.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
    ASSERT_TRUE(error) << "no error";
    EXPECT_TRUE(error->contains(path())) << error->toStdString();
    // The old content is intact because the failed write never reached the file that holds it.
    EXPECT_EQ(get(), before);
    EXPECT_EQ(entries(), QStringList{"PROBE.ini"});
}

TEST_F(IniTest, LargeFilesKeepTheirBytes) {
    // Larger than the write buffer, with a value larger than half of it.
    QByteArray head = "; head\n[A]\r\n";
    QByteArray tail;
    // Keys 0 to 2999 go before the line to be replaced and 3000 to 5999 after it, with LF and CR
    // LF endings in turn, so that a changed line ending anywhere would show.
    for (int i = 0; i < 6000; ++i)
        (i < 3000 ? head : tail) += "key" + QByteArray::number(i) + " = value " +
                                    QByteArray::number(i) + (i % 2 ? "\r\n" : "\n");
    tail += "\r\n[B]\r\nb=1";
    // key3000 now stands twice: this line and the first line of tail. Only this one, the first,
    // may be replaced; the other has to keep its bytes.
    const QByteArray before = head + "key3000=old\r\n" + tail;
    put(before);
    // Each of these characters takes two bytes in UTF-8, so the value is 80000 bytes on disk.
    const QString large(40000, QChar(0x00E9));
    IniFile(path()).writeStrings("a", {{"KEY3000", large}, {"new", "v"}});
    // Cuts before the blank line, the first CR LF that has [B] right after it. The new key belongs
    // there: after the last key of [A] and above the blank line.
    const QByteArray tailKeys = tail.left(tail.indexOf("\r\n[B]"));
    EXPECT_EQ(get(), head + "key3000=" + large.toUtf8() + "\r\n" + tailKeys + "new=v\r\n" +
                         "\r\n[B]\r\nb=1");
    // 6000 different numbered keys and the new one. The second key3000 is not listed, as it
    // repeats a name.
    EXPECT_EQ(IniFile(path()).readSection("A").size(), 6001);
}

} // namespace
