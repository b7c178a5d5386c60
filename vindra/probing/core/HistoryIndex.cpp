#include "HistoryIndex.h"

std::optional<quint32> CanonicalAddress(std::string_view text) {
    quint32 address = 0;
    int octets = 0;
    size_t i = 0;
    while (octets < 4) {
        const size_t begin = i;
        quint32 octet = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 3)
            octet = octet * 10 + quint32(text[i++] - '0');
        const size_t digits = i - begin;
        if (digits == 0 || octet > 255 || (digits > 1 && text[begin] == '0'))
            return std::nullopt;
        address = (address << 8) | octet;
        if (++octets < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return address;
}

size_t HistoryIndex::home(quint32 address) const {
    // Runs of 16 neighbouring addresses side by side, as a sweep writes them, so that reading a
    // history walks the table rather than jumping about it; the runs spread over it (Fibonacci
    // hashing), short enough that two meeting in one place cost little.
    const size_t block = size_t((quint64(address >> 4) * 0x9E3779B97F4A7C15ull) >> 32);
    return ((block << 4) | (address & 15)) & (slots_.size() - 1);
}

std::optional<quint32> HistoryIndex::find(quint32 address) const {
    if (slots_.empty())
        return std::nullopt;
    for (size_t i = home(address);; i = (i + 1) & (slots_.size() - 1)) {
        const quint64 slot = slots_[i];
        if (slot == 0)
            return std::nullopt;
        if (quint32(slot >> 32) == address)
            return quint32(slot) - 1;
    }
}

void HistoryIndex::insert(quint32 address, quint32 offset) {
    place(address, offset, true);
}

bool HistoryIndex::add(quint32 address, quint32 offset) {
    return place(address, offset, false);
}

bool HistoryIndex::place(quint32 address, quint32 offset, bool move) {
    if (size_t(size_ + 1) * 2 > slots_.size())
        grow(qMax<size_t>(512, slots_.size() * 2));
    const quint64 entry = (quint64(address) << 32) | (quint64(offset) + 1);
    for (size_t i = home(address);; i = (i + 1) & (slots_.size() - 1)) {
        quint64& slot = slots_[i];
        if (slot == 0) {
            slot = entry;
            ++size_;
            return true;
        }
        if (quint32(slot >> 32) == address) {
            if (move)
                slot = entry;
            return false;
        }
    }
}

void HistoryIndex::reserve(qsizetype count) {
    size_t capacity = 512;
    while (capacity < size_t(count) * 2)
        capacity *= 2;
    if (capacity > slots_.size())
        grow(capacity);
}

void HistoryIndex::grow(size_t capacity) {
    std::vector<quint64> old(capacity, 0);
    old.swap(slots_);
    size_ = 0;
    for (const quint64 slot : old)
        if (slot != 0)
            insert(quint32(slot >> 32), quint32(slot) - 1);
}
