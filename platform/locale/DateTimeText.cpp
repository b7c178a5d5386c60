#include "DateTimeText.h"

#include "../Error.h"

#include <QVector>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

// The user's formats are strftime patterns. Only the directives that locales use for dates and
// times are understood; any other directive stands for itself, on writing and on reading.

namespace platform {

namespace {

struct TimeLocale {
    DateTimeFormat format;
    QString am;
    QString pm;
};

// Process-wide: the library is shared by host and module, so there is one of each.
struct State {
    std::mutex mutex;
    std::optional<DateTimeFormat> pinned;
    std::function<QDateTime()> clock;
    QByteArray environmentKey; // the variables the cached locale was made from
    std::optional<TimeLocale> environment;
};

State& state() {
    static State s;
    return s;
}

QString text(const char* s) {
    return QString::fromLocal8Bit(s ? s : "");
}

// LC_TIME of the environment, read through a locale object of its own so that the process's
// locale stays as it is.
TimeLocale readEnvironment() {
    locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(nullptr));
    if (!loc)
        loc = newlocale(LC_TIME_MASK, "C", locale_t(nullptr));
    TimeLocale t;
    t.format = {text(nl_langinfo_l(D_FMT, loc)), text(nl_langinfo_l(T_FMT, loc))};
    t.am = text(nl_langinfo_l(AM_STR, loc));
    t.pm = text(nl_langinfo_l(PM_STR, loc));
    freelocale(loc);
    if (t.format.shortDate.isEmpty())
        t.format.shortDate = QStringLiteral("%m/%d/%y");
    if (t.format.longTime.isEmpty())
        t.format.longTime = QStringLiteral("%H:%M:%S");
    if (t.am.isEmpty() || t.pm.isEmpty()) {
        t.am = QStringLiteral("AM");
        t.pm = QStringLiteral("PM");
    }
    return t;
}

TimeLocale environmentLocale() {
    QByteArray key;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
        key += QByteArray(std::getenv(name)) + '\0';
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.environment || s.environmentKey != key) {
        s.environment = readEnvironment();
        s.environmentKey = key;
    }
    return *s.environment;
}

struct Token {
    QChar conversion; // null for literal text
    QString literal;
};

void tokenize(const QString& format, QVector<Token>& out) {
    const auto literal = [&out](const QString& t) {
        if (out.isEmpty() || !out.back().conversion.isNull())
            out.push_back({QChar(), QString()});
        out.back().literal += t;
    };
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%') || i + 1 == format.size()) {
            literal(format[i]);
            continue;
        }
        const int start = i++;
        // Alternative representations (%Ey, %Od) are written and read as the plain ones.
        if ((format[i] == QLatin1Char('E') || format[i] == QLatin1Char('O')) &&
            i + 1 < format.size())
            ++i;
        const char c = format[i].toLatin1();
        switch (c) {
        case 'd':
        case 'e':
        case 'm':
        case 'y':
        case 'Y':
        case 'H':
        case 'I':
        case 'M':
        case 'S':
        case 'p':
            out.push_back({QLatin1Char(c), QString()});
            break;
        case 'D':
            tokenize(QStringLiteral("%m/%d/%y"), out);
            break;
        case 'T':
            tokenize(QStringLiteral("%H:%M:%S"), out);
            break;
        case 'R':
            tokenize(QStringLiteral("%H:%M"), out);
            break;
        case 'F':
            tokenize(QStringLiteral("%Y-%m-%d"), out);
            break;
        case 'r':
            tokenize(QStringLiteral("%I:%M:%S %p"), out);
            break;
        case '%':
            literal(QStringLiteral("%"));
            break;
        default:
            literal(format.mid(start, i - start + 1));
            break;
        }
    }
}

QVector<Token> tokens(const QString& format) {
    QVector<Token> out;
    tokenize(format, out);
    return out;
}

QString number(int value, int width, QChar pad = QLatin1Char('0')) {
    return QStringLiteral("%1").arg(value, width, 10, pad);
}

QString render(const QVector<Token>& tokens, const QDate& date, const QTime& time,
               const TimeLocale& loc) {
    QString out;
    for (const Token& t : tokens) {
        switch (t.conversion.toLatin1()) {
        case 0:
            out += t.literal;
            break;
        case 'd':
            out += number(date.day(), 2);
            break;
        case 'e':
            out += number(date.day(), 2, QLatin1Char(' '));
            break;
        case 'm':
            out += number(date.month(), 2);
            break;
        case 'y':
            out += number(((date.year() % 100) + 100) % 100, 2);
            break;
        case 'Y':
            out += number(date.year(), 4);
            break;
        case 'H':
            out += number(time.hour(), 2);
            break;
        case 'I':
            out += number(time.hour() % 12 == 0 ? 12 : time.hour() % 12, 2);
            break;
        case 'M':
            out += number(time.minute(), 2);
            break;
        case 'S':
            out += number(time.second(), 2);
            break;
        case 'p':
            out += time.hour() < 12 ? loc.am : loc.pm;
            break;
        }
    }
    return out;
}

struct Fields {
    int year = -1, shortYear = -1, month = 1, day = 1;
    int hour = 0, hour12 = -1, minute = 0, second = 0;
    int pm = -1;
};

class Reader {
  public:
    Reader(const QString& text, const TimeLocale& loc) : text_(text), loc_(loc) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool blanks() {
        const int start = pos_;
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
        return pos_ > start;
    }

    bool read(const QVector<Token>& tokens, Fields& f) {
        for (const Token& t : tokens) {
            bool ok = true;
            switch (t.conversion.toLatin1()) {
            case 0:
                ok = literal(t.literal);
                break;
            case 'd':
                ok = digits(2, f.day);
                break;
            case 'e':
                blanks();
                ok = digits(2, f.day);
                break;
            case 'm':
                ok = digits(2, f.month);
                break;
            case 'y':
                ok = digits(2, f.shortYear);
                break;
            case 'Y':
                ok = digits(4, f.year, 4);
                break;
            case 'H':
                ok = digits(2, f.hour);
                break;
            case 'I':
                ok = digits(2, f.hour12);
                break;
            case 'M':
                ok = digits(2, f.minute);
                break;
            case 'S':
                ok = digits(2, f.second);
                break;
            case 'p':
                ok = amPm(f.pm);
                break;
            }
            if (!ok)
                return false;
        }
        return true;
    }

  private:
    bool literal(const QString& lit) {
        for (int i = 0; i < lit.size(); ++i) {
            if (lit[i].isSpace()) {
                if (!blanks())
                    return false;
                while (i + 1 < lit.size() && lit[i + 1].isSpace())
                    ++i;
            } else if (pos_ < text_.size() && text_[pos_] == lit[i]) {
                ++pos_;
            } else {
                return false;
            }
        }
        return true;
    }

    bool digits(int most, int& value, int least = 1) {
        int n = 0;
        value = 0;
        while (n < most && pos_ < text_.size() && text_[pos_] >= QLatin1Char('0') &&
               text_[pos_] <= QLatin1Char('9')) {
            value = value * 10 + (text_[pos_].unicode() - '0');
            ++pos_;
            ++n;
        }
        return n >= least;
    }

    bool amPm(int& pm) {
        for (const auto& [word, isPm] : {std::pair{loc_.am, 0}, std::pair{loc_.pm, 1}}) {
            if (text_.mid(pos_, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
                pos_ += word.size();
                pm = isPm;
                return true;
            }
        }
        return false;
    }

    const QString& text_;
    const TimeLocale& loc_;
    int pos_ = 0;
};

// A two-digit year is put into the century that brings it within [now - 50, now + 50).
int fullYear(int shortYear) {
    const int base = currentDateTime().date().year() - 50;
    return base + (((shortYear - base) % 100) + 100) % 100;
}

std::optional<QDateTime> assemble(const Fields& f) {
    int year = f.year;
    if (year < 0)
        year = f.shortYear >= 0 ? fullYear(f.shortYear) : currentDateTime().date().year();
    int hour = f.hour;
    if (f.hour12 >= 0) {
        if (f.hour12 < 1 || f.hour12 > 12)
            return std::nullopt;
        hour = f.hour12 % 12 + (f.pm == 1 ? 12 : 0);
    }
    if (!QDate::isValid(year, f.month, f.day) || !QTime::isValid(hour, f.minute, f.second))
        return std::nullopt;
    return QDateTime(QDate(year, f.month, f.day), QTime(hour, f.minute, f.second), Qt::LocalTime);
}

TimeLocale localeWith(const DateTimeFormat& format) {
    TimeLocale loc = environmentLocale();
    loc.format = format;
    return loc;
}

} // namespace

DateTimeFormat userDateTimeFormat() {
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.pinned)
            return *s.pinned;
    }
    return environmentLocale().format;
}

void setDateTimeFormat(std::optional<DateTimeFormat> format) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pinned = std::move(format);
}

QString dateTimeToText(const QDateTime& local) {
    return dateTimeToText(local, userDateTimeFormat());
}

QString dateTimeToText(const QDateTime& local, const DateTimeFormat& format) {
    if (!local.isValid())
        throw Error(QStringLiteral("An invalid date and time has no text"));
    const QDateTime l = local.toLocalTime();
    const TimeLocale loc = localeWith(format);
    QString out = render(tokens(format.shortDate), l.date(), l.time(), loc);
    if (l.time() != QTime(0, 0))
        out += QLatin1Char(' ') + render(tokens(format.longTime), l.date(), l.time(), loc);
    return out;
}

QDateTime textToDateTime(const QString& text) {
    return textToDateTime(text, userDateTimeFormat());
}

QDateTime textToDateTime(const QString& text, const DateTimeFormat& format) {
    const TimeLocale loc = localeWith(format);
    const QString trimmed = text.trimmed();
    Reader reader(trimmed, loc);
    Fields f;
    bool ok = reader.read(tokens(format.shortDate), f);
    // The time part is absent at midnight; otherwise one blank parts it from the date.
    if (ok && !reader.atEnd())
        ok = reader.blanks() && reader.read(tokens(format.longTime), f) && reader.atEnd();
    std::optional<QDateTime> result;
    if (ok)
        result = assemble(f);
    if (!result)
        throw Error(QStringLiteral("\"%1\" is not a valid date and time").arg(text));
    return *result;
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
