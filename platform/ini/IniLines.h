#pragma once

#include <QByteArray>
#include <cstring>
#include <string_view>

// The lines of an initialization file as the INI service reads them, shared with the units that
// read such files themselves (the history file), so that both agree byte for byte:
// - a line ends in CR LF, LF or CR alone; a byte order mark before the first line is skipped;
// - blanks are ASCII spaces and tabs only, as the platform's profile functions trim;
// - "[" up to the last "]" of the line is a section header, its name trimmed;
// - a line starting with ";" is a comment; a line with a non-empty name before its first "=" is
//   a key, name and value trimmed; every other line is no key.
namespace platform::ini {

using Bytes = std::string_view;

inline Bytes view(const QByteArray& data) {
    return Bytes(data.constData(), size_t(data.size()));
}

inline bool isAscii(Bytes bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline Bytes trimmed(Bytes text) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// One pair of matching quotes around a whole value is dropped on reading.
inline Bytes unquoted(Bytes value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Whether a value must be written in quotes to read back as it is: blanks at either end, or a
// pair of quotes of its own around it.
inline bool needsQuotes(Bytes value) {
    return !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                              unquoted(value).size() != value.size());
}

enum class Kind { Other, Section, Key };

struct Line {
    Bytes whole; // with its line ending
    Bytes text;  // without it (nor a byte order mark)
    Kind kind = Kind::Other;
    Bytes name;  // a section's or a key's, trimmed
    Bytes value; // a key's, trimmed
};

inline void classify(Line& line) {
    line.kind = Kind::Other;
    const Bytes t = trimmed(line.text);
    if (t.empty() || t.front() == ';')
        return;
    if (t.front() == '[') {
        const size_t close = t.rfind(']');
        if (close != Bytes::npos && close > 0) {
            line.kind = Kind::Section;
            line.name = trimmed(t.substr(1, close - 1));
        }
        return;
    }
    const size_t eq = t.find('=');
    if (eq == Bytes::npos)
        return;
    line.name = trimmed(t.substr(0, eq));
    if (line.name.empty())
        return;
    line.kind = Kind::Key;
    line.value = trimmed(t.substr(eq + 1));
}

class LineReader {
  public:
    explicit LineReader(Bytes data, size_t from = 0) : data_(data), at_(from) {}

    // Offset of the next line.
    size_t at() const { return at_; }

    bool next(Line& line) {
        return next(line, [](char) { return true; });
    }

    // The same, classifying the line only when wanted(c) holds for its first byte that is no
    // blank (0 for an empty line); any other line comes as Kind::Other. A search for a name skips
    // most lines so.
    template <typename Wanted> bool next(Line& line, Wanted wanted) {
        const size_t size = data_.size();
        if (at_ >= size)
            return false;
        // The next LF is kept, so that a file of CR-ended lines costs one search, not one a line.
        if (!searched_ || (nextLf_ != Bytes::npos && nextLf_ < at_)) {
            nextLf_ = data_.find('\n', at_);
            searched_ = true;
        }
        const size_t lf = nextLf_ == Bytes::npos ? size : nextLf_;
        const void* cr = std::memchr(data_.data() + at_, '\r', lf - at_);
        size_t textEnd, lineEnd;
        if (cr) {
            textEnd = size_t(static_cast<const char*>(cr) - data_.data());
            lineEnd = textEnd + 1 == lf && lf < size ? lf + 1 : textEnd + 1;
        } else {
            textEnd = lf;
            lineEnd = lf == size ? size : lf + 1;
        }
        size_t textBegin = at_;
        if (at_ == 0 && textEnd >= 3 && data_.substr(0, 3) == "\xEF\xBB\xBF")
            textBegin = 3;
        line.whole = data_.substr(at_, lineEnd - at_);
        line.text = data_.substr(textBegin, textEnd - textBegin);
        size_t first = textBegin;
        while (first < textEnd && isBlank(data_[first]))
            ++first;
        if (wanted(first < textEnd ? data_[first] : '\0'))
            classify(line);
        else
            line.kind = Kind::Other;
        at_ = lineEnd;
        return true;
    }

  private:
    Bytes data_;
    size_t at_;
    size_t nextLf_ = 0;
    bool searched_ = false;
};

} // namespace platform::ini
