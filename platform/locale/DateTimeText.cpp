#include "DateTimeText.h"

#include "../Error.h"
#include "LoginLocale.h"

#include <QCoreApplication>
#include <QStringView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The user's formats are strftime patterns, and glibc's strftime_l writes them, so every
// directive a locale can hold is written exactly as the locale defines it. Reading goes the
// other way through tables that the same strftime_l makes: for each directive of the format, the
// text of every value it can take (every day, month name, hour in the locale's own digits, era
// year), matched longest first with backtracking. What the locale writes is thus what it reads,
// with no second copy of its names or digits.

namespace platform {

namespace {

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

bool caseless(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isDigit() || (c.unicode() < 0x80 && !c.isLetter());
    });
}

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
    explicit TimeLocale(const QByteArray& name) {
        loc_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name.constData(), locale_t(nullptr));
        if (!loc_)
            loc_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", locale_t(nullptr));
        const QByteArray codeset = nl_langinfo_l(CODESET, loc_);
        utf8_ = codeset.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
                codeset.compare("UTF8", Qt::CaseInsensitive) == 0;
        if (!utf8_)
            iconv_ = iconv_open("UTF-8", codeset.constData());
        format.shortDate = info(D_FMT);
        format.longTime = info(T_FMT);
        if (format.shortDate.isEmpty())
            format.shortDate = QStringLiteral("%m/%d/%y");
        if (format.longTime.isEmpty())
            format.longTime = QStringLiteral("%H:%M:%S");
        am_ = info(AM_STR);
        pm_ = info(PM_STR);
        if (am_.isEmpty() || pm_.isEmpty() || am_.compare(pm_, Qt::CaseInsensitive) == 0) {
            am_ = QStringLiteral("AM");
            pm_ = QStringLiteral("PM");
        }
        ampmFormat_ = info(T_FMT_AMPM);
        if (ampmFormat_.isEmpty())
            ampmFormat_ = QStringLiteral("%I:%M:%S %p");
        dateTimeFormat_ = info(D_T_FMT);
        eraDate_ = info(ERA_D_FMT);
        eraTime_ = info(ERA_T_FMT);
        eraDateTime_ = info(ERA_D_T_FMT);
    }
    ~TimeLocale() {
        if (iconv_ != iconv_t(-1))
            iconv_close(iconv_);
        freelocale(loc_);
    }
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;

    DateTimeFormat format;

    // What %c, %x, %X and %r stand for in this locale.
    QString expansion(char conversion, bool era) const {
        switch (conversion) {
        case 'c':
            return era && !eraDateTime_.isEmpty() ? eraDateTime_ : dateTimeFormat_;
        case 'x':
            return era && !eraDate_.isEmpty() ? eraDate_ : format.shortDate;
        case 'X':
            return era && !eraTime_.isEmpty() ? eraTime_ : format.longTime;
        default:
            return ampmFormat_;
        }
    }

    QString write(const Token& token, const tm& t) {
        if (token.field == Field::HalfDay) {
            QString half = t.tm_hour < 12 ? am_ : pm_;
            if (token.spec.endsWith('P'))
                return half.toLower();
            return token.spec.contains('^') ? half.toUpper() : half;
        }
        char buffer[512];
        const size_t n = strftime_l(buffer, sizeof buffer, token.spec.constData(), &t, loc_);
        std::lock_guard<std::mutex> lock(mutex_);
        return decode(buffer, n);
    }

    // The texts of every value of a directive, made once.
    const Table& table(const Token& token) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = tables_.find(token.spec);
            if (found != tables_.end())
                return found->second;
        }
        Table made = makeTable(token);
        std::lock_guard<std::mutex> lock(mutex_);
        return tables_.emplace(token.spec, std::move(made)).first->second;
    }

  private:
    QString info(nl_item item) {
        const char* s = nl_langinfo_l(item, loc_);
        return s ? decode(s, std::strlen(s)) : QString();
    }

    QString decode(const char* bytes, size_t size) {
        if (utf8_)
            return QString::fromUtf8(bytes, qsizetype(size));
        if (iconv_ == iconv_t(-1))
            return QString::fromLatin1(bytes, qsizetype(size));
        QByteArray out(qsizetype(size * 4 + 4), Qt::Uninitialized);
        char* in = const_cast<char*>(bytes);
        size_t inLeft = size;
        char* to = out.data();
        size_t outLeft = size_t(out.size());
        iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(iconv_, &in, &inLeft, &to, &outLeft) == size_t(-1))
            return QString::fromLatin1(bytes, qsizetype(size));
        return QString::fromUtf8(out.constData(), qsizetype(out.size() - qsizetype(outLeft)));
    }

    Table makeTable(const Token& token) {
        tm base{};
        base.tm_year = 126;
        base.tm_mon = 5;
        base.tm_mday = 15;
        base.tm_hour = 12;
        std::vector<Candidate> all;
        const auto put = [&](const QString& text, int value) {
            // The first value of a text wins: the years go from the current one backwards.
            for (const Candidate& c : all)
                if (c.text.compare(text, Qt::CaseInsensitive) == 0)
                    return;
            all.push_back({text, value, caseless(text)});
        };
        const auto add = [&](const tm& t, int value) {
            const QString text = write(token, t);
            put(text, value);
            // A number read without its padding too ("7" for %d's "07"), as a hand edit writes.
            int digits = 0;
            while (digits + 1 < text.size() &&
                   (text[digits] == QLatin1Char('0') || text[digits] == QLatin1Char(' ')))
                ++digits;
            if (digits > 0 && digits < text.size() && text[digits].isDigit())
                put(text.mid(digits), value);
        };
        const auto each = [&](int first, int last, auto set) {
            for (int v = first; v <= last; ++v) {
                tm t = base;
                set(t, v);
                add(t, v);
            }
        };
        switch (token.field) {
        case Field::Day:
            each(1, 31, [](tm& t, int v) { t.tm_mday = v; });
            break;
        case Field::Month:
            each(1, 12, [](tm& t, int v) { t.tm_mon = v - 1; });
            break;
        case Field::Weekday:
            each(0, 6, [](tm& t, int v) { t.tm_wday = v; });
            break;
        case Field::Hour:
            each(0, 23, [](tm& t, int v) { t.tm_hour = v; });
            break;
        case Field::Hour12:
            for (int h = 1; h <= 12; ++h) {
                tm t = base;
                t.tm_hour = h;
                add(t, h % 12);
            }
            break;
        case Field::HalfDay:
            each(0, 1, [](tm& t, int v) { t.tm_hour = v * 12; });
            break;
        case Field::Minute:
            each(0, 59, [](tm& t, int v) { t.tm_min = v; });
            break;
        case Field::Second:
            each(0, 59, [](tm& t, int v) { t.tm_sec = v; });
            break;
        case Field::YearOfCentury:
            each(0, 99, [](tm& t, int v) { t.tm_year = 100 + v; });
            break;
        case Field::Century:
            each(10, 99, [](tm& t, int v) { t.tm_year = v * 100 - 1900; });
            break;
        case Field::EraYear:
        case Field::EraName: {
            // The nearest past year first: an era year repeats from one era to the next.
            const int now = currentDateTime().date().year();
            const auto year = [&](int y) {
                tm t = base;
                t.tm_year = y - 1900;
                add(t, y);
            };
            for (int y = std::min(now, EndTableYear - 1); y >= FirstTableYear; --y)
                year(y);
            for (int y = now + 1; y < EndTableYear; ++y)
                year(y);
            break;
        }
        default:
            break;
        }
        std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
            return a.text.size() > b.text.size();
        });
        Table table;
        for (Candidate& c : all) {
            if (c.text.isEmpty())
                table.empty.push_back(std::move(c));
            else
                table.byFirst[c.text[0].toCaseFolded().unicode()].push_back(std::move(c));
        }
        return table;
    }

    locale_t loc_;
    iconv_t iconv_ = iconv_t(-1);
    bool utf8_ = false;
    QString am_, pm_, ampmFormat_, dateTimeFormat_, eraDate_, eraTime_, eraDateTime_;
    std::mutex mutex_;
    std::map<QByteArray, Table> tables_;
};

// Process-wide: the library is shared by host and module, so there is one of each.
struct State {
    std::mutex mutex;
    std::optional<DateTimeFormat> pinned;
    std::function<QDateTime()> clock;
    std::map<QByteArray, std::shared_ptr<TimeLocale>> named;
};

State& state() {
    static State s;
    return s;
}

// A locale's time tables, made once per name for the process: each costs a few hundred
// strftime calls, and a reader of a history may need several.
std::shared_ptr<TimeLocale> namedLocale(const QByteArray& name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<TimeLocale>& known = s.named[name];
    if (!known)
        known = std::make_shared<TimeLocale>(name);
    return known;
}

// The LC_TIME locale of the environment, made into a locale object of its own so that the
// process's locale stays as it is.
std::shared_ptr<TimeLocale> environmentLocale() {
    QByteArray name = "C";
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    return namedLocale(name);
}

Field fieldOf(char conversion, char modifier) {
    switch (conversion) {
    case 'Y':
        return modifier == 'E' ? Field::EraYear : Field::Year;
    case 'y':
        return modifier == 'E' ? Field::EraYear : Field::YearOfCentury;
    case 'C':
        return modifier == 'E' ? Field::EraName : Field::Century;
    case 'm':
    case 'b':
    case 'B':
    case 'h':
        return Field::Month;
    case 'd':
    case 'e':
        return Field::Day;
    case 'a':
    case 'A':
    case 'u':
    case 'w':
        return Field::Weekday;
    case 'H':
    case 'k':
        return Field::Hour;
    case 'I':
    case 'l':
        return Field::Hour12;
    case 'p':
    case 'P':
        return Field::HalfDay;
    case 'M':
        return Field::Minute;
    case 'S':
        return Field::Second;
    case 'Z':
        return Field::ZoneName;
    case 'z':
        return Field::ZoneOffset;
    default:
        return Field::Unreadable;
    }
}

void tokenize(const QString& format, const TimeLocale& loc, std::vector<Token>& out, int depth) {
    const auto literal = [&out](const QString& t) {
        if (out.empty() || out.back().field != Field::Literal)
            out.push_back({Field::Literal, QString(), QByteArray()});
        out.back().literal += t;
    };
    const auto expand = [&](const QString& f) {
        if (depth < 4) // a locale's %c holding %c would never end
            tokenize(f, loc, out, depth + 1);
    };
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%') || i + 1 == format.size()) {
            literal(format[i]);
            continue;
        }
        const int start = i++;
        while (i < format.size() && QStringLiteral("-_0^#").contains(format[i]))
            ++i;
        while (i < format.size() && format[i].isDigit())
            ++i;
        char modifier = 0;
        if (i + 1 < format.size() &&
            (format[i] == QLatin1Char('E') || format[i] == QLatin1Char('O'))) {
            modifier = format[i].toLatin1();
            ++i;
        }
        if (i == format.size()) {
            literal(format.mid(start));
            break;
        }
        const char c = format[i].toLatin1();
        switch (c) {
        case 'c':
        case 'x':
        case 'X':
        case 'r':
            expand(loc.expansion(c, modifier == 'E'));
            break;
        case 'D':
            expand(QStringLiteral("%m/%d/%y"));
            break;
        case 'T':
            expand(QStringLiteral("%H:%M:%S"));
            break;
        case 'R':
            expand(QStringLiteral("%H:%M"));
            break;
        case 'F':
            expand(QStringLiteral("%Y-%m-%d"));
            break;
        case 'n':
            literal(QStringLiteral("\n"));
            break;
        case 't':
            literal(QStringLiteral("\t"));
            break;
        case '%':
            literal(QStringLiteral("%"));
            break;
        default:
            if (c == 0) { // not ASCII: no directive
                literal(format.mid(start, i - start + 1));
                break;
            }
            out.push_back(
                {fieldOf(c, modifier), QString(), format.mid(start, i - start + 1).toLatin1()});
            break;
        }
    }
}

std::vector<Token> tokens(const QString& format, const TimeLocale& loc) {
    std::vector<Token> out;
    tokenize(format, loc, out, 0);
    return out;
}

// Whether a directive is read through the texts of its values rather than on its own.
bool readByTable(Field field) {
    switch (field) {
    case Field::Literal:
    case Field::Year:
    case Field::ZoneName:
    case Field::ZoneOffset:
    case Field::Unreadable:
        return false;
    default:
        return true;
    }
}

// The tokens for reading: each directive read through a table is given it once, not looked up
// for every text.
std::vector<Token> readingTokens(const QString& format, TimeLocale& loc) {
    std::vector<Token> out = tokens(format, loc);
    for (Token& token : out)
        if (readByTable(token.field))
            token.table = &loc.table(token);
    return out;
}

QString render(const std::vector<Token>& tokens, const tm& t, TimeLocale& loc) {
    QString out;
    for (const Token& token : tokens)
        out += token.field == Field::Literal ? token.literal : loc.write(token, t);
    return out;
}

struct Fields {
    int year = -1, yearOfCentury = -1, century = -1, month = -1, day = -1, weekday = -1;
    int hour = -1, hour12 = -1, halfDay = -1, minute = -1, second = -1;
    int offset = 0;
    bool hasOffset = false;
    QString zone;

    int* slot(Field f) {
        switch (f) {
        case Field::Year:
        case Field::EraYear:
            return &year;
        case Field::YearOfCentury:
            return &yearOfCentury;
        case Field::Century:
            return &century;
        case Field::Month:
            return &month;
        case Field::Day:
            return &day;
        case Field::Weekday:
            return &weekday;
        case Field::Hour:
            return &hour;
        case Field::Hour12:
            return &hour12;
        case Field::HalfDay:
            return &halfDay;
        case Field::Minute:
            return &minute;
        case Field::Second:
            return &second;
        default:
            return nullptr;
        }
    }

    // False when the field already holds another value (a format naming it twice).
    bool set(Field f, int value) {
        int* s = slot(f);
        if (!s)
            return true;
        if (*s >= 0 && *s != value)
            return false;
        *s = value;
        return true;
    }
};

class Reader {
  public:
    Reader(QStringView text, const std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

    bool read(Fields& out) { return match(0, 0, Fields(), out); }

  private:
    bool spaceAt(int pos) const { return pos < text_.size() && text_[pos].isSpace(); }

    // Blanks in the format stand for one or more in the text; none where the text begins or
    // ends, or where a blank was just read (a directive that wrote nothing, or " 7" read as 7).
    bool blanks(int& pos) const {
        const int start = pos;
        while (spaceAt(pos))
            ++pos;
        return pos > start || pos == 0 || pos == text_.size() || text_[pos - 1].isSpace();
    }

    bool literal(const QString& lit, int& pos) const {
        for (int i = 0; i < lit.size(); ++i) {
            if (lit[i].isSpace()) {
                if (!blanks(pos))
                    return false;
                while (i + 1 < lit.size() && lit[i + 1].isSpace())
                    ++i;
            } else if (pos < text_.size() && text_[pos] == lit[i]) {
                ++pos;
            } else {
                return false;
            }
        }
        return true;
    }

    bool match(size_t index, int pos, const Fields& fields, Fields& out) const {
        if (index == tokens_.size()) {
            if (pos != text_.size())
                return false;
            out = fields;
            return true;
        }
        const Token& token = tokens_[index];
        const QStringView rest = text_.mid(pos);
        switch (token.field) {
        case Field::Literal: {
            int next = pos;
            return literal(token.literal, next) && match(index + 1, next, fields, out);
        }
        case Field::Year: {
            if (rest.size() < 4)
                return false;
            int value = 0;
            for (int i = 0; i < 4; ++i) {
                if (rest[i] < QLatin1Char('0') || rest[i] > QLatin1Char('9'))
                    return false;
                value = value * 10 + (rest[i].unicode() - '0');
            }
            Fields f = fields;
            return f.set(Field::Year, value) && match(index + 1, pos + 4, f, out);
        }
        case Field::ZoneName: {
            int n = 0;
            while (n < rest.size() && (rest[n].isLetterOrNumber() || rest[n] == QLatin1Char('+') ||
                                       rest[n] == QLatin1Char('-')))
                ++n;
            if (n == 0 || (!fields.zone.isNull() && fields.zone != rest.left(n)))
                return false;
            Fields f = fields;
            f.zone = rest.left(n).toString();
            return match(index + 1, pos + n, f, out);
        }
        case Field::ZoneOffset: {
            if (rest.size() < 5 || (rest[0] != QLatin1Char('+') && rest[0] != QLatin1Char('-')))
                return false;
            int digits[4];
            for (int i = 0; i < 4; ++i) {
                if (rest[i + 1] < QLatin1Char('0') || rest[i + 1] > QLatin1Char('9'))
                    return false;
                digits[i] = rest[i + 1].unicode() - '0';
            }
            const int minutes = digits[2] * 10 + digits[3];
            if (minutes > 59)
                return false;
            const int offset = (rest[0] == QLatin1Char('-') ? -1 : 1) *
                               ((digits[0] * 10 + digits[1]) * 3600 + minutes * 60);
            if (fields.hasOffset && fields.offset != offset)
                return false;
            Fields f = fields;
            f.offset = offset;
            f.hasOffset = true;
            return match(index + 1, pos + 5, f, out);
        }
        case Field::Unreadable:
            return false;
        default:
            break;
        }
        const Table& table = *token.table;
        for (const std::vector<Candidate>* bucket : {table.at(rest), &table.empty}) {
            if (!bucket)
                continue;
            for (const Candidate& c : *bucket) {
                if (!rest.startsWith(c.text, c.caseless ? Qt::CaseSensitive : Qt::CaseInsensitive))
                    continue;
                Fields f = fields;
                if (f.set(token.field, c.value) &&
                    match(index + 1, pos + int(c.text.size()), f, out))
                    return true;
            }
        }
        return false;
    }

    QStringView text_;
    const std::vector<Token>& tokens_;
};

// A two-digit year is put into the century that brings it within [now - 50, now + 50).
int fullYear(int shortYear, int nowYear) {
    const int base = nowYear - 50;
    return base + (((shortYear - base) % 100) + 100) % 100;
}

// How far from a time the zone's offset is looked at to know that no change is near it.
constexpr time_t NoChangeWithin = time_t(3) * 3600;

// The instants at which the local clock shows that date and time: none in the hour a change to
// daylight-saving time skips, two in the hour a change back repeats.
std::vector<std::pair<time_t, tm>> localInstants(const QDate& date, const QTime& time) {
    std::vector<std::pair<time_t, tm>> found;
    // Most times lie hours away from any change of the zone's offset: one instant, found once.
    // Changes are at most a few hours apart only in zones that have none near the others.
    for (int dst : {-1, 0, 1}) {
        tm t{};
        t.tm_year = date.year() - 1900;
        t.tm_mon = date.month() - 1;
        t.tm_mday = date.day();
        t.tm_hour = time.hour();
        t.tm_min = time.minute();
        t.tm_sec = time.second();
        t.tm_isdst = dst;
        const time_t at = mktime(&t);
        tm back{};
        if (!localtime_r(&at, &back))
            continue;
        if (back.tm_year != date.year() - 1900 || back.tm_mon != date.month() - 1 ||
            back.tm_mday != date.day() || back.tm_hour != time.hour() ||
            back.tm_min != time.minute() || back.tm_sec != time.second())
            continue;
        if (std::none_of(found.begin(), found.end(), [at](const auto& f) { return f.first == at; }))
            found.push_back({at, back});
        if (dst == -1) {
            const time_t before = at - NoChangeWithin, after = at + NoChangeWithin;
            tm b{}, a{};
            if (localtime_r(&before, &b) && localtime_r(&after, &a) &&
                b.tm_gmtoff == back.tm_gmtoff && a.tm_gmtoff == back.tm_gmtoff)
                return found;
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

// The local zone as one run of reading meets it. glibc looks at /etc/localtime again on every
// mktime while TZ is not set, which made the zone the most of a long report's cost; so each
// hour of local time is asked of the C library once. When the hour's start has one instant and
// the offset, daylight-saving flag and zone name are still the same three hours later, no change
// skips or repeats a time in it (one before the start leaves the hour whole), and every time in
// it is its start plus its minutes and seconds, as localInstants finds it. Any other hour is
// asked again for every time. Like localInstants, this does not see two changes within three
// hours that undo each other. What an hour holds is not looked at again: a zone is for one run.
class LocalZone {
  public:
    // The earliest instant at which the local clock shows the date and time, with the zone
    // name `zone` unless that is null.
    std::optional<qint64> instant(const QDate& date, const QTime& time, const QString& zone) {
        const Hour& hour = this->hour(date, time.hour());
        if (!hour.plain) {
            for (const auto& [at, t] : localInstants(date, time)) {
                if (zone.isNull() || zone.compare(QString::fromLatin1(t.tm_zone ? t.tm_zone : ""),
                                                  Qt::CaseInsensitive) == 0)
                    return qint64(at);
            }
            return std::nullopt;
        }
        if (!zone.isNull() && zone.compare(hour.zone, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return hour.start + qint64(time.minute()) * 60 + time.second();
    }

  private:
    struct Hour {
        bool plain = false;
        qint64 start = 0;
        QString zone;
    };

    const Hour& hour(const QDate& date, int hour) {
        const qint64 key = date.toJulianDay() * 24 + hour;
        const auto known = hours_.find(key);
        if (known != hours_.end())
            return known->second;
        Hour h;
        const std::vector<std::pair<time_t, tm>> found = localInstants(date, QTime(hour, 0));
        if (found.size() == 1) {
            const time_t start = found.front().first;
            const tm& first = found.front().second;
            const auto same = [&first](time_t at) {
                tm t{};
                return localtime_r(&at, &t) && t.tm_gmtoff == first.tm_gmtoff &&
                       t.tm_isdst == first.tm_isdst && t.tm_zone && first.tm_zone &&
                       std::strcmp(t.tm_zone, first.tm_zone) == 0;
            };
            h.plain = same(start + NoChangeWithin);
            h.start = qint64(start);
            h.zone = QString::fromLatin1(first.tm_zone ? first.tm_zone : "");
        }
        return hours_.emplace(key, std::move(h)).first->second;
    }

    std::unordered_map<qint64, Hour> hours_;
};

// What a reading needs besides the text and the format: the zone's hours met so far, and the
// clock, read once when a field left out needs it.
class Context {
  public:
    LocalZone zone;

    const QDateTime& now() {
        if (!now_)
            now_ = currentDateTime();
        return *now_;
    }

  private:
    std::optional<QDateTime> now_;
};

// The instant of the fields in the given year, in seconds since the epoch.
std::optional<qint64> assemble(const Fields& f, int year, LocalZone& zone) {
    const int month = f.month < 0 ? 1 : f.month;
    const int day = f.day < 0 ? 1 : f.day;
    int hour = f.hour < 0 ? 0 : f.hour;
    if (f.hour12 >= 0) {
        const int fromHalf = f.hour12 + (f.halfDay == 1 ? 12 : 0);
        if (f.hour >= 0 && f.hour != fromHalf)
            return std::nullopt;
        hour = fromHalf;
    }
    const QDate date(year, month, day);
    const QTime time(hour, f.minute < 0 ? 0 : f.minute, f.second < 0 ? 0 : f.second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (f.weekday >= 0 && date.dayOfWeek() % 7 != f.weekday)
        return std::nullopt;
    // An offset fixes the instant, wherever the text was written.
    if (f.hasOffset)
        return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - f.offset;
    return zone.instant(date, time, f.zone);
}

std::optional<qint64> assemble(const Fields& f, Context& context) {
    if (f.year >= 0)
        return assemble(f, f.year, context.zone);
    if (f.yearOfCentury >= 0)
        return assemble(f,
                        f.century >= 0 ? f.century * 100 + f.yearOfCentury
                                       : fullYear(f.yearOfCentury, context.now().date().year()),
                        context.zone);
    if (f.century >= 0)
        return assemble(f, f.century * 100, context.zone);
    // No year: the latest one, up to now, in which the date exists and the time has passed (a
    // stored time lies in the past); eight years back meet every 29 February.
    const QDateTime& now = context.now();
    for (int year = now.date().year(); year >= now.date().year() - 8; --year) {
        const std::optional<qint64> result = assemble(f, year, context.zone);
        if (result && *result * 1000 <= now.toMSecsSinceEpoch())
            return result;
    }
    return std::nullopt;
}

DateTimeFormat pinnedOr(const TimeLocale& loc) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.pinned ? *s.pinned : loc.format;
}

QString toText(const QDateTime& local, const DateTimeFormat& format, TimeLocale& loc) {
    if (!local.isValid())
        throw Error(QCoreApplication::translate("DateTime", "An invalid date and time has no text"));
    const time_t at = time_t(local.toSecsSinceEpoch());
    tm t{};
    if (!localtime_r(&at, &t))
        throw Error(QCoreApplication::translate("DateTime", "%1 has no local time")
                        .arg(local.toString(Qt::ISODate)));
    QString out = render(tokens(format.shortDate, loc), t, loc);
    if (local.toLocalTime().time() != QTime(0, 0))
        out += QLatin1Char(' ') + render(tokens(format.longTime, loc), t, loc);
    return out;
}

// One format a reader tries: its date alone (the time is left out at midnight), and its date,
// the separator and its time.
struct Reading {
    Reading(std::shared_ptr<TimeLocale> locale, const DateTimeFormat& format,
            const QString& separator = QStringLiteral(" "))
        : loc(std::move(locale)), date(readingTokens(format.shortDate, *loc)) {
        full = date;
        full.push_back({Field::Literal, separator, QByteArray()});
        for (Token& t : readingTokens(format.longTime, *loc))
            full.push_back(std::move(t));
    }

    std::optional<qint64> read(QStringView text, Context& context) const {
        Fields f;
        if (Reader(text, full).read(f) || Reader(text, date).read(f))
            return assemble(f, context);
        return std::nullopt;
    }

    std::shared_ptr<TimeLocale> loc; // keeps the tables the tokens point to
    std::vector<Token> date;
    std::vector<Token> full;
};

// The formats besides the user's own that our runs have written or that a hand edit is likely
// to hold, in the order they are tried: ISO 8601 (with a blank or a T); the login's locale, which
// a run of cron or a timer takes (LoginLocale.h); and the C locale's, which such a run wrote when
// the login set no locale (or before runs took the login's). The login's comes before C's: where
// the two read one text differently (en_GB's 01/10/26 is C's 10 January), the text is far more
// likely the timer's of today than one left from a run without any locale.
std::vector<std::unique_ptr<Reading>> fallbackReadings(const QByteArray& currentName,
                                                       const DateTimeFormat& current) {
    std::vector<std::unique_ptr<Reading>> out;
    const std::shared_ptr<TimeLocale> c = namedLocale("C");
    const DateTimeFormat iso{QStringLiteral("%Y-%m-%d"), QStringLiteral("%H:%M:%S")};
    out.push_back(std::make_unique<Reading>(c, iso));
    out.push_back(std::make_unique<Reading>(c, iso, QStringLiteral("T")));
    const auto same = [](const DateTimeFormat& a, const DateTimeFormat& b) {
        return a.shortDate == b.shortDate && a.longTime == b.longTime;
    };
    const QByteArray login = loginTimeLocale();
    if (login != currentName) {
        const std::shared_ptr<TimeLocale> l = namedLocale(login);
        if (!same(l->format, current))
            out.push_back(std::make_unique<Reading>(l, l->format));
    }
    if (!same(c->format, current))
        out.push_back(std::make_unique<Reading>(c, c->format));
    return out;
}

QByteArray environmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

} // namespace

struct DateTimeReader::Data {
    Data(std::shared_ptr<TimeLocale> locale, const DateTimeFormat& format, bool others)
        : current(std::move(locale), format), format(format), others(others) {}

    Reading current;
    DateTimeFormat format;
    bool others;       // whether the other formats are tried
    bool made = false; // whether they are made: most histories never need them
    std::vector<std::unique_ptr<Reading>> fallbacks;
    Context context;
};

DateTimeReader::DateTimeReader() {
    std::shared_ptr<TimeLocale> loc = environmentLocale();
    const DateTimeFormat format = pinnedOr(*loc);
    d_ = std::make_unique<Data>(std::move(loc), format, true);
}

DateTimeReader::DateTimeReader(const DateTimeFormat& format)
    : d_(std::make_unique<Data>(environmentLocale(), format, false)) {}

DateTimeReader::~DateTimeReader() = default;

qint64 DateTimeReader::readSecsSinceEpoch(const QString& text) {
    const QString trimmed = text.trimmed();
    // The user's own format first: where another reads the same text as another instant, the
    // text is most likely this locale's own.
    std::optional<qint64> result = d_->current.read(trimmed, d_->context);
    if (!result && d_->others) {
        if (!d_->made) {
            d_->fallbacks = fallbackReadings(environmentLocaleName(), d_->format);
            d_->made = true;
        }
        for (const auto& reading : d_->fallbacks)
            if ((result = reading->read(trimmed, d_->context)))
                break;
    }
    if (!result)
        throw Error(QCoreApplication::translate("DateTime", "\"%1\" is not a valid date and time")
                        .arg(text));
    return *result;
}

QDateTime DateTimeReader::read(const QString& text) {
    return QDateTime::fromSecsSinceEpoch(readSecsSinceEpoch(text), Qt::LocalTime);
}

DateTimeFormat userDateTimeFormat() {
    return pinnedOr(*environmentLocale());
}

void setDateTimeFormat(std::optional<DateTimeFormat> format) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pinned = std::move(format);
}

QString dateTimeToText(const QDateTime& local) {
    const std::shared_ptr<TimeLocale> loc = environmentLocale();
    return toText(local, pinnedOr(*loc), *loc);
}

QString dateTimeToText(const QDateTime& local, const DateTimeFormat& format) {
    return toText(local, format, *environmentLocale());
}

QDateTime textToDateTime(const QString& text) {
    return DateTimeReader().read(text);
}

QDateTime textToDateTime(const QString& text, const DateTimeFormat& format) {
    return DateTimeReader(format).read(text);
}

QDateTime currentDateTime() {
    std::function<QDateTime()> clock;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        clock = s.clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}

} // namespace platform
