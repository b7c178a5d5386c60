/*
 * Runs registry keys against a settings file in a temporary folder and checks how the path of that
 * file is chosen. The fixture points VINDRA_REGISTRY at the file, and keys opened afterwards read
 * and write there. Values are mostly checked through a newly opened key or the raw bytes, so the
 * tests see what was stored and not what one object remembers. Failures are compared as text,
 * which errorOf takes from the thrown platform::Error.
 */
#include "platform/Error.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

using platform::RegistryKey;

namespace {

const QString Key = QStringLiteral("SOFTWARE\\Orvane\\Quillet");

// The folder "sub" is not made here, so opening a key with creation has to make it along with the
// file.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("sub/registry.ini"));
        qputenv("VINDRA_REGISTRY", file.toUtf8());
    }
    void TearDown() override { qunsetenv("VINDRA_REGISTRY"); }

    // A file that cannot be opened reads as empty, so a test for a missing file must ask
    // QFile::exists instead.
    QByteArray contents() const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void setContents(const QByteArray& bytes) {
        const RegistryKey made(Key, true); // makes the folder
        QFile f(file);
        // WriteOnly empties the file, so the section written by the key above is replaced by the
        // given bytes.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QString file;
};

// Other exception types pass through and fail the test in the framework; "no error" means that the
// call returned normally.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(Registry, OpeningCreatesTheKeyOnlyWhenAsked) {
    EXPECT_EQ(errorOf([] { RegistryKey(Key, false); }),
              "The registry key \"SOFTWARE\\Orvane\\Quillet\" does not exist");
    // A refused opening must not leave a file behind.
    EXPECT_FALSE(QFile::exists(file));

    const RegistryKey made(Key, true);
    EXPECT_EQ(contents(), "[SOFTWARE\\Orvane\\Quillet]\r\n"); // a key without values
    // Key paths compare without regard to case.
    const RegistryKey reopened(QStringLiteral("software\\ORVANE\\quillet"), false);
    EXPECT_FALSE(reopened.valueExists(QStringLiteral("BSControl")));
    // Creating a key that exists under another case must neither add a second section nor change
    // the spelling of the first.
    const RegistryKey madeAgain(Key.toLower(), true);
    EXPECT_EQ(contents(), "[SOFTWARE\\Orvane\\Quillet]\r\n");
}

TEST_F(Registry, ValuesReadBackAsWritten) {
    RegistryKey key(Key, true);
    for (const qint32 v :
         {0, 1, -1, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()}) {
        // The value is written under one spelling and read through a second key object under
        // another, so both key and value names are matched without regard to case.
        key.writeInteger(QStringLiteral("BSControl"), v);
        EXPECT_EQ(RegistryKey(Key.toUpper(), false).readInteger(QStringLiteral("bscontrol")), v);
    }
    // Texts that a line-based file could lose or misread: blanks at the ends, quotes, line breaks,
    // a percent sign followed by digits, and a value that looks like a section header. The null
    // QString compares equal to the empty text it reads back as.
    const QString texts[] = {
        QString(),
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane"),
        QStringLiteral("  blanks around  "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("two\r\nlines\tand tab"),
        QStringLiteral("Gültig für ... %41"),
        QStringLiteral("[not a section]"),
    };
    for (const QString& text : texts) {
        key.writeString(QStringLiteral("LastKey"), text);
        EXPECT_EQ(RegistryKey(Key, false).readString(QStringLiteral("LastKey")), text);
    }
}

TEST_F(Registry, ValuesAreStoredWithTheirType) {
    RegistryKey key(Key, true);
    key.writeInteger(QStringLiteral("BSControl"), 1);
    key.writeString(QStringLiteral("LastKey"), QStringLiteral("HKEY_CURRENT_USER\\Software"));
    key.writeInteger(QStringLiteral("Minus"), -1);
    // Integers are stored as unsigned 32-bit numbers, so -1 becomes 2^32 - 1 = 4294967295; reading
    // has to turn it back into a negative number.
    EXPECT_EQ(contents(), "[SOFTWARE\\Orvane\\Quillet]\r\n"
                          "BSControl=dword:1\r\n"
                          "LastKey=sz:HKEY_CURRENT_USER\\Software\r\n"
                          "Minus=dword:4294967295\r\n");
}

// The type prefix decides, not the look of the value: sz:1 is refused as an integer although its
// text is a number. 4294967296 is 2^32, one more than 32 bits hold, and a value without a prefix
// has no type to read.
TEST_F(Registry, ReadingTheWrongTypeOrAMissingValueNamesIt) {
    setContents("[SOFTWARE\\Orvane\\Quillet]\r\n"
                "BSControl=sz:1\r\n"
                "Number=dword:7\r\n"
                "Garbled=dword:seven\r\n"
                "TooBig=dword:4294967296\r\n"
                "Untyped=1\r\n");
    const RegistryKey key(Key, false);
    EXPECT_EQ(errorOf([&] { key.readInteger(QStringLiteral("BSControl")); }),
              "The value \"BSControl\" of key \"SOFTWARE\\Orvane\\Quillet\" is not a 32-bit "
              "integer");
    EXPECT_EQ(errorOf([&] { key.readString(QStringLiteral("Number")); }),
              "The value \"Number\" of key \"SOFTWARE\\Orvane\\Quillet\" is not a string");
    EXPECT_EQ(errorOf([&] { key.readInteger(QStringLiteral("Absent")); }),
              "The value \"Absent\" of key \"SOFTWARE\\Orvane\\Quillet\" does not exist");
    // For these three only the failure is required, not its wording.
    for (const char* name : {"Garbled", "TooBig", "Untyped"})
        EXPECT_NE(errorOf([&] { key.readInteger(QString::fromLatin1(name)); }), "no error") << name;
    EXPECT_EQ(key.readInteger(QStringLiteral("Number")), 7);
    EXPECT_TRUE(key.valueExists(QStringLiteral("bscontrol")));
    EXPECT_FALSE(key.valueExists(QStringLiteral("Absent")));
}

// VINDRA_REGISTRY wins unless it is unset or empty. Then XDG_CONFIG_HOME counts if it is an
// absolute path; a relative one is passed over for .config in the home folder.
TEST(RegistryFile, ComesFromTheEnvironment) {
    struct Case {
        const char* registry;
        const char* xdg;
        QString expected;
    };
    const QString home = qEnvironmentVariable("HOME");
    const QByteArray xdgBefore = qgetenv("XDG_CONFIG_HOME");
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // needed to put the right state back.
    const bool xdgWasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const Case cases[] = {
        {"/tmp/r.ini", "/cfg", QStringLiteral("/tmp/r.ini")},
        {"", "/cfg", QStringLiteral("/cfg/vindra/registry.ini")},
        {nullptr, nullptr, home + QStringLiteral("/.config/vindra/registry.ini")},
        {nullptr, "relative", home + QStringLiteral("/.config/vindra/registry.ini")},
    };
    for (const Case& c : cases) {
        // A null pointer in a row means that the variable is unset, which is a different case from
        // the empty string.
        c.registry ? qputenv("VINDRA_REGISTRY", c.registry) : qunsetenv("VINDRA_REGISTRY");
        c.xdg ? qputenv("XDG_CONFIG_HOME", c.xdg) : qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(platform::registryFile(), c.expected)
            << (c.registry ? c.registry : "unset") << " " << (c.xdg ? c.xdg : "unset");
    }
    qunsetenv("VINDRA_REGISTRY");
    xdgWasSet ? qputenv("XDG_CONFIG_HOME", xdgBefore) : qunsetenv("XDG_CONFIG_HOME");
}

} // namespace

TEST_F(Registry, StoreThatIsNoRegularFileIsRefusedNamingIt) {
    // A FIFO would block the reader forever; it is refused and left in place.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    // Both ways in are tried: opening an existing key, and creating one and writing to it.
    for (const auto& attempt :
         std::vector<std::function<void()>>{[] { RegistryKey(Key, false); },
                                            [] { RegistryKey(Key, true).writeInteger("x", 1); }}) {
        const std::string error = errorOf(attempt);
        EXPECT_NE(error.find(file.toStdString()), std::string::npos) << error;
        EXPECT_NE(error.find("is a FIFO, not a file"), std::string::npos) << error;
    }
    struct stat st {};
    // lstat looks at the entry itself without opening it, so the check cannot block on the FIFO
    // and would notice if it had been replaced.
    ASSERT_EQ(lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
