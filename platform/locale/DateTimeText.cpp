#include "DateTimeText.h"

#include "../Error.h"
#include "../file/File.h"
#include "DateTimeTokens.h"
#include "LoginLocale.h"

#include <QCoreApplication>
#include <QStringView>
#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// Reading a date-time text: the format's tokens matched against the text through the locale's
// tables (TimeLocale.h), longest text first with backtracking, and the fields assembled into an
// instant of the local zone.

namespace platform {

namespace {

using namespace datetime;

// Process-wide: the library is shared by host and module, so there is one of each.
struct State {
    std::mutex mutex;
    std::optional<DateTimeFormat> pinned;
    std::function<QDateTime()> clock;
};

State& state() {
    static State s;
    return s;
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
    // Asked of every reading: a local QDateTime's instant is a mktime, which reads the zone's
    // file again each time.
    qint64 nowSecs() {
        if (!nowSecs_)
            nowSecs_ = now().toSecsSinceEpoch();
        return *nowSecs_;
    }

  private:
    std::optional<QDateTime> now_;
    std::optional<qint64> nowSecs_;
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

QString toText(qint64 msecs, const DateTimeFormat& format, TimeLocale& loc) {
    // Whole seconds towards the past, so that a time before 1970 shows its own second.
    const qint64 secs = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const time_t at = time_t(secs);
    tm t{};
    if (!localtime_r(&at, &t))
        throw Error(QCoreApplication::translate("DateTime", "%1 has no local time")
                        .arg(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate)));
    QString out = render(tokens(format.shortDate, loc), t, loc);
    if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0 || msecs != secs * 1000)
        out += QLatin1Char(' ') + render(tokens(format.longTime, loc), t, loc);
    return out;
}

QString toText(const QDateTime& local, const DateTimeFormat& format, TimeLocale& loc) {
    if (!local.isValid())
        throw Error(
            QCoreApplication::translate("DateTime", "An invalid date and time has no text"));
    return toText(local.toMSecsSinceEpoch(), format, loc);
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
    if (!login.isEmpty() && login != currentName) {
        const std::shared_ptr<TimeLocale> l = namedLocale(login);
        if (!same(l->format, current))
            out.push_back(std::make_unique<Reading>(l, l->format));
    }
    if (!same(c->format, current))
        out.push_back(std::make_unique<Reading>(c, c->format));
    return out;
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
    // A stored answer lies in the past. Where the user's own format reads the text as a time to
    // come, it is another locale's text (en_GB's 04/01/27 read as April in C); a reading of the
    // others that lies in the past is then the text's. A day's slack keeps a clock a little
    // ahead, another site's say, from changing how a text reads.
    constexpr qint64 kSlackSecs = qint64(24) * 3600;
    const auto ahead = [&](qint64 secs) { return secs > d_->context.nowSecs() + kSlackSecs; };
    const bool toCome = result && ahead(*result);
    if ((!result || toCome) && d_->others) {
        if (!d_->made) {
            d_->fallbacks = fallbackReadings(environmentLocaleName(), d_->format);
            d_->made = true;
        }
        for (const auto& reading : d_->fallbacks) {
            const std::optional<qint64> other = reading->read(trimmed, d_->context);
            if (other && (!toCome || !ahead(*other))) {
                result = other;
                break;
            }
        }
    }
    if (!result)
        throw Error(QCoreApplication::translate("DateTime", "\"%1\" is not a valid date and time")
                        .arg(shownValue(text)));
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

QString dateTimeToText(qint64 msecsSinceEpoch) {
    const std::shared_ptr<TimeLocale> loc = environmentLocale();
    return toText(msecsSinceEpoch, pinnedOr(*loc), *loc);
}

QStringList widestDateTimeTexts() {
    const std::shared_ptr<TimeLocale> loc = environmentLocale();
    const DateTimeFormat format = pinnedOr(*loc);
    const int year = currentDateTime().date().year();
    QStringList texts;
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day <= 28; ++day)
            for (const int hour : {10, 22})
                texts << toText(QDateTime(QDate(year, month, day), QTime(hour, 58, 58)), format,
                                *loc);
    return texts;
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

qint64 currentMSecsSinceEpoch() {
    std::function<QDateTime()> clock;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        clock = s.clock;
    }
    return clock ? clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void setClock(std::function<QDateTime()> clock) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}

} // namespace platform
