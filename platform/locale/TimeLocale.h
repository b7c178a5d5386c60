#pragma once

// The time tables of one locale, for the date-time text (DateTimeText.cpp) and its format
// tokens (DateTimeTokens.h): what glibc's strftime_l writes for every value of a directive.
// Internal to the platform library.
#include "DateTimeText.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::datetime {

enum class Field {
    Literal,
    Year,          // %Y: four digits
    EraYear,       // %Ey, %EY: a full year through the table
    EraName,       // %EC: read, but says nothing on its own
    YearOfCentury, // %y, %Oy
    Century,       // %C
    Month,
    Day,
    Weekday,
    Hour,
    Hour12,
    HalfDay,
    Minute,
    Second,
    ZoneName,
    ZoneOffset,
    Unreadable, // written by strftime, but no locale uses it for a date and it is not read back
};

struct Table;

struct Token {
    Field field = Field::Literal;
    QString literal;
    QByteArray spec;              // the directive as strftime takes it: "%-d", "%Oy"
    const Table* table = nullptr; // the texts of its values, for a directive read through one
};

struct Candidate {
    QString text;
    int value;
    // No character of it has a case, nor is any other character's case-folded form: digits and
    // ASCII signs. Most texts are such numbers, and an exact comparison of them is much quicker.
    bool caseless;
};

// The candidates by the case-folded first character of their text, longest text first; a
// text is met only in its own bucket.
struct Table {
    std::map<char16_t, std::vector<Candidate>> byFirst;
    std::vector<Candidate> empty; // texts that are empty: they match anywhere

    const std::vector<Candidate>* at(QStringView rest) const {
        if (rest.isEmpty())
            return nullptr;
        const auto found = byFirst.find(rest[0].toCaseFolded().unicode());
        return found == byFirst.end() ? nullptr : &found->second;
    }
};

constexpr int FirstTableYear = 1900;
constexpr int EndTableYear = 2200;

class TimeLocale {
  public:
    explicit TimeLocale(const QByteArray& name);
    ~TimeLocale();
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;

    DateTimeFormat format;

    // What %c, %x, %X and %r stand for in this locale.
    QString expansion(char conversion, bool era) const;

    QString write(const Token& token, const tm& t);

    // The texts of every value of a directive, made once.
    const Table& table(const Token& token);

  private:
    QString info(nl_item item);

    QString decode(const char* bytes, size_t size);

    Table makeTable(const Token& token);

    locale_t loc_;
    iconv_t iconv_ = iconv_t(-1);
    bool utf8_ = false;
    QString am_, pm_, ampmFormat_, dateTimeFormat_, eraDate_, eraTime_, eraDateTime_;
    std::mutex mutex_;
    std::map<QByteArray, Table> tables_;
};

// A locale's time tables, made once per name for the process: each costs a few hundred
// strftime calls, and a reader of a history may need several.
std::shared_ptr<TimeLocale> namedLocale(const QByteArray& name);
// The name of the environment's LC_TIME locale (LC_ALL, LC_TIME, LANG, else "C").
QByteArray environmentLocaleName();
// That locale, made into a locale object of its own so that the process's locale stays as it is.
std::shared_ptr<TimeLocale> environmentLocale();

} // namespace platform::datetime
