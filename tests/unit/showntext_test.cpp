// Stored text in our messages and tool output: every character that could hide part of a line,
// break it or drive a terminal is shown by its code; long values are cut with their length.
#include "platform/Error.h"
#include "platform/file/File.h"

#include <gtest/gtest.h>

TEST(ShownText, EveryCharacterThatCouldHideOrBreakALineIsShownByItsCode) {
    const struct {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"plain text and letters", QStringLiteral("gw-1.lab é ß"), QStringLiteral("gw-1.lab é ß")},
        {"ESC of a colour sequence", QStringLiteral("a\x1b[31mb"), QStringLiteral("a\\x1B[31mb")},
        {"BEL and NUL", QString::fromUtf16(u"\a\0z", 3), QStringLiteral("\\x07\\x00z")},
        {"CR and LF", QStringLiteral("a\r\nb"), QStringLiteral("a\\x0D\\x0Ab")},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("a\\x09b")},
        {"DEL and a C1 control", QString::fromUtf16(u"\x7f\x85"), QStringLiteral("\\x7FU+0085")},
        {"line and paragraph separator", QString::fromUtf16(u"a\u2028b\u2029"),
         QStringLiteral("aU+2028bU+2029")},
        {"bidirectional embeddings and overrides",
         QString::fromUtf16(u"\u202a\u202b\u202c\u202d\u202e"),
         QStringLiteral("U+202AU+202BU+202CU+202DU+202E")},
        {"bidirectional isolates", QString::fromUtf16(u"\u2066\u2067\u2068\u2069"),
         QStringLiteral("U+2066U+2067U+2068U+2069")},
        {"their neighbours stay", QString::fromUtf16(u"\u2027\u202f\u2065\u206a"),
         QString::fromUtf16(u"\u2027\u202f\u2065\u206a")},
        {"a character beyond the basic plane stays whole", QString::fromUtf16(u"\U0001F600"),
         QString::fromUtf16(u"\U0001F600")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::shownText(c.text), c.shown);
        // A message's own line breaks stay when asked for; nothing else does.
        EXPECT_EQ(platform::shownText(c.text, true),
                  QString(c.shown)
                      .replace(QLatin1String("\\x0D"), QLatin1String("\r"))
                      .replace(QLatin1String("\\x0A"), QLatin1String("\n")));
    }
}

TEST(ShownText, ALongValueIsCutAndItsLengthSaid) {
    const QString huge(1 << 20, QLatin1Char('x'));
    EXPECT_EQ(platform::shownValue(huge, 8),
              QStringLiteral("xxxxxxxx... (1048576 characters in all)"));
    EXPECT_EQ(platform::shownValue(QStringLiteral("12345678"), 8), QStringLiteral("12345678"));
    // Escaped as well, and never between the halves of a surrogate pair.
    EXPECT_EQ(platform::shownValue(QStringLiteral("\x1b") + QString(200, QLatin1Char('y')), 3),
              QStringLiteral("\\x1Byy... (201 characters in all)"));
    EXPECT_EQ(platform::shownValue(QStringLiteral("ab") + QString::fromUtf16(u"\U0001F600") +
                                       QStringLiteral("cd"),
                                   3),
              QStringLiteral("ab... (6 characters in all)"));
}
