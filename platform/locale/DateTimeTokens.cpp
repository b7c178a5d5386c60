/*
 * Turns a strftime pattern into a flat list of tokens and turns such a list back into text for a
 * given time. Compound directives are replaced by the pattern they stand for and split again, so
 * what comes out holds only literals and single directives, in the order of the text. Writing
 * takes that list as it is; reading first has a value table attached to the directives that need
 * one. The locale object supplies the expansions, the tables and the written form of each
 * directive.
 */
#include "DateTimeTokens.h"

namespace platform::datetime {

namespace {

// Only E changes the field, and only for Y, y and C; an O modifier is ignored here. A conversion
// not listed, such as %j, becomes Unreadable but still gets a token, so it can be written.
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
    // Adjoining literals are merged, also across an expansion, since nested calls append to the
    // same list: "%d. %%" gives a Day token and the single literal ". %".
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
        // start stays on the percent sign so that the directive can be copied whole later.
        const int start = i++;
        while (i < format.size() && QStringLiteral("-_0^#").contains(format[i]))
            ++i;
        while (i < format.size() && format[i].isDigit())
            ++i;
        char modifier = 0;
        // A modifier needs a conversion after it; in a format ending in "%E" the E itself is taken
        // as the conversion.
        if (i + 1 < format.size() &&
            (format[i] == QLatin1Char('E') || format[i] == QLatin1Char('O'))) {
            modifier = format[i].toLatin1();
            ++i;
        }
        // Flags or a width ran to the end without a conversion, as in "%-", so the characters stay
        // as text.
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
            // The spelling is kept with its flags, width and modifier: "%-d" gives Day with "%-d".
            out.push_back(
                {fieldOf(c, modifier), QString(), format.mid(start, i - start + 1).toLatin1()});
            break;
        }
    }
}

} // namespace

std::vector<Token> tokens(const QString& format, const TimeLocale& loc) {
    std::vector<Token> out;
    tokenize(format, loc, out, 0);
    return out;
}

namespace {

// Whether a directive is read through the texts of its values rather than on its own.
bool readByTable(Field field) {
    // A field added to the enum falls to the default and is given a table unless it is listed
    // here.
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

} // namespace

// Tokens hold plain pointers to the tables, which must stay in place while the tokens are used.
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

} // namespace platform::datetime
