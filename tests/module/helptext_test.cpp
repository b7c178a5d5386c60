/*
 * Loads ZelHelp.so with dlopen, finds GetHelpText by name and checks what it answers for a topic
 * and a kind. One fixture uses the built library in place, and so the text file that lies beside
 * it. The other copies the library into a temporary folder, where the test decides whether a text
 * file exists and what it holds, so missing input and the notation can be tried. The last test
 * needs no loading: it reads the library's dynamic symbols with nm.
 */
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using GetHelpTextFn = const char* (*)(int, int);

const char* const libraryPath = VINDRA_BIN_DIR "/ZelHelp.so";

class HelpTextLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        get_ = reinterpret_cast<GetHelpTextFn>(dlsym(library_, "GetHelpText"));
        ASSERT_NE(get_, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the handle may still be null.
        if (library_)
            dlclose(library_);
    }
    std::string text(int topic, int kind) const {
        const char* t = get_(topic, kind);
        // A std::string cannot be built from null, and the marker keeps "no text" apart from an
        // empty text.
        return t ? t : "<null>";
    }

    void* library_ = nullptr;
    GetHelpTextFn get_ = nullptr;
};

TEST_F(HelpTextLibrary, AnswersTheProbersTexts) {
    const std::string german = text(1, 2);
    const std::string english = text(1, 4);
    EXPECT_NE(german.find("Historiendatei"), std::string::npos) << german;
    // The leading line break in the searched text proves that the numbered step starts a line of
    // its own.
    EXPECT_NE(german.find("\n3. Auf der Seite \"Report\""), std::string::npos) << german;
    EXPECT_NE(english.find("history file"), std::string::npos) << english;
    EXPECT_NE(english.find("\n1. On the \"Settings\" page"), std::string::npos) << english;
    EXPECT_EQ(english.find('\r'), std::string::npos);
    EXPECT_EQ(text(1, 5), "HKEY_CURRENT_USER\\SOFTWARE\\Orvane\\Quillet");
}

TEST_F(HelpTextLibrary, AnswersTheSamePointerEachTime) {
    // Compares addresses, not contents: a repeated call must not hand out a new buffer.
    EXPECT_EQ(get_(1, 4), get_(1, 4));
}

TEST_F(HelpTextLibrary, UnknownTopicOrKindGivesNull) {
    for (const auto& [topic, kind] : {std::pair{0, 2}, {2, 2}, {-1, 4}, {1, 0}, {1, 3}, {1, 6}})
        EXPECT_EQ(get_(topic, kind), nullptr) << topic << '/' << kind;
}

// A copy of the library in a folder of its own reads the text file beside that copy.
class HelpTextCopy : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    void* library = nullptr;
    GetHelpTextFn get = nullptr;

    // Null leaves the text file out. The file object is closed, and so flushed, at the end of its
    // block, before the library is loaded and can read it.
    void load(const char* texts) {
        ASSERT_TRUE(QFile::copy(libraryPath, dir.filePath("ZelHelp.so")));
        if (texts) {
            QFile f(dir.filePath("ZelHelp.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(texts);
        }
        library = dlopen(QFile::encodeName(dir.filePath("ZelHelp.so")).constData(), RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        get = reinterpret_cast<GetHelpTextFn>(dlsym(library, "GetHelpText"));
        ASSERT_NE(get, nullptr);
    }
    void TearDown() override {
        if (library)
            dlclose(library);
    }
};

TEST_F(HelpTextCopy, MissingFileGivesNull) {
    load(nullptr);
    EXPECT_EQ(get(1, 2), nullptr);
    EXPECT_EQ(get(1, 5), nullptr);
}

TEST_F(HelpTextCopy, ReadsTheNotation) {
    load("; comment\r\n"
         "2=outside any topic\r\n"
         "[topic 7]\r\n"
         "2=first line  \r\n"
         "+  indented\r\n"
         "+\r\n"
         "; a comment between does not end the text\r\n"
         "+last\r\n"
         "2=a second kind 2 is ignored\r\n"
         "+and so is its continuation\n"
         "5=C:\\new\\table\n"
         "x=no kind\n"
         "[Other]\n"
         "4=not a topic\n"
         "[Topic 8]\n"
         "4=\n");
    const auto text = [this](int topic, int kind) -> std::string {
        const char* t = get(topic, kind);
        return t ? t : "<null>";
    };
    // Blanks at the line's end go, those after "+" stay, and a bare "+" gives the empty line. The
    // first kind 2 wins over the second.
    EXPECT_EQ(text(7, 2), "first line\n  indented\n\nlast");
    EXPECT_EQ(text(7, 5), "C:\\new\\table");
    // "[Topic 8]" counts despite its capital, and "4=" is an empty text, not null.
    EXPECT_EQ(text(8, 4), "");
    EXPECT_EQ(text(0, 2), "<null>");
    EXPECT_EQ(text(7, 4), "<null>");
}

TEST_F(HelpTextCopy, TextFileThatIsNoRegularFileGivesNullAtOnce) {
    // Opened without blocking: a FIFO without a writer must not hang the caller.
    const QByteArray name = QFile::encodeName(dir.filePath("ZelHelp.txt"));
    ASSERT_EQ(mkfifo(name.constData(), 0644), 0);
    load(nullptr);
    EXPECT_EQ(get(1, 2), nullptr);
    EXPECT_EQ(get(1, 5), nullptr);
}

TEST(HelpTextExports, GetHelpTextIsTheOnlyExport) {
    const std::string command = std::string("nm -D --defined-only ") + libraryPath + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string s(line);
        // fgets keeps the line break, so each name ends in one and a second export would show as a
        // second line.
        symbols += s.substr(s.rfind(' ') + 1);
    }
    EXPECT_EQ(symbols, "GetHelpText\n");
}

} // namespace
