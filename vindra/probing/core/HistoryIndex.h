#pragma once

#include <QtGlobal>
#include <optional>
#include <string_view>
#include <vector>

// The address an address text names when it is written as the sweep writes it: four decimal
// octets without leading zeros, joined by "."; std::nullopt for any other text (which, as an INI
// key, is another key than the address's).
std::optional<quint32> CanonicalAddress(std::string_view text);

// Where each address's line begins in the history file: an open-addressing table of 8 bytes a
// slot, at least half of them free, so a million addresses take 16 to 32 bytes each. Offsets are
// those of a file of at most 4 GiB.
class HistoryIndex {
  public:
    std::optional<quint32> find(quint32 address) const;
    // Adds the address, or moves it to `offset`.
    void insert(quint32 address, quint32 offset);
    // Adds the address at `offset` unless it is there already; whether it was added.
    bool add(quint32 address, quint32 offset);
    qsizetype size() const { return size_; }
    // Room for `count` addresses without growing.
    void reserve(qsizetype count);
    // Every offset o becomes move(o).
    template <typename Move> void moveOffsets(Move move) {
        for (quint64& slot : slots_)
            if (slot != 0)
                slot = (slot & ~quint64(0xFFFFFFFF)) | (quint64(move(quint32(slot) - 1)) + 1);
    }
    qsizetype bytes() const { return qsizetype(slots_.capacity()) * qsizetype(sizeof(quint64)); }

  private:
    size_t home(quint32 address) const;
    bool place(quint32 address, quint32 offset, bool move);
    void grow(size_t capacity);

    // The address in the high half, offset + 1 in the low one; 0 is a free slot.
    std::vector<quint64> slots_;
    qsizetype size_ = 0;
};
