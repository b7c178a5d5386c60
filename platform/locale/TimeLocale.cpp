#include "TimeLocale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The user's formats are strftime patterns, and glibc's strftime_l writes them, so every
// directive a locale can hold is written exactly as the locale defines it. Reading goes the
// other way through tables that the same strftime_l makes: for each directive of the format, the
// text of every value it can take (every day, month name, hour in the locale's own digits, era
// year), matched longest first with backtracking. What the locale writes is thus what it reads,
// with no second copy of its names or digits.

namespace platform::datetime {

namespace {

bool caseless(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isDigit() || (c.unicode() < 0x80 && !c.isLetter());
    });
}

} // namespace

TimeLocale::TimeLocale(const QByteArray& name) {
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

TimeLocale::~TimeLocale() {
    if (iconv_ != iconv_t(-1))
        iconv_close(iconv_);
    freelocale(loc_);
}

QString TimeLocale::expansion(char conversion, bool era) const {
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

QString TimeLocale::write(const Token& token, const tm& t) {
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

const Table& TimeLocale::table(const Token& token) {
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

QString TimeLocale::info(nl_item item) {
    const char* s = nl_langinfo_l(item, loc_);
    return s ? decode(s, std::strlen(s)) : QString();
}

QString TimeLocale::decode(const char* bytes, size_t size) {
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

Table TimeLocale::makeTable(const Token& token) {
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

std::shared_ptr<TimeLocale> namedLocale(const QByteArray& name) {
    // Process-wide: the library is shared by host and module, so there is one of each.
    static std::mutex mutex;
    static std::map<QByteArray, std::shared_ptr<TimeLocale>> named;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<TimeLocale>& known = named[name];
    if (!known)
        known = std::make_shared<TimeLocale>(name);
    return known;
}

QByteArray environmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

std::shared_ptr<TimeLocale> environmentLocale() {
    return namedLocale(environmentLocaleName());
}

} // namespace platform::datetime
