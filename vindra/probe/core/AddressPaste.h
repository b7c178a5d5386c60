#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// A text typed or pasted into one octet field of the range entry that stands for more than one
// octet: a dotted address (a.b.c.d), a block (a.b.c.d/nn) or a range (a.b.c.d-e.f.g.h). Blanks
// around it, and around "-", are dropped; anything without ".", "/" or "-" is an octet text and
// left to the octet check.
struct AddressPaste {
    enum class Kind {
        None,    // no such text: an octet text as typed
        Address, // start: its four octet texts as typed (leading zeros kept, values unchecked)
        Block,   // start and end: the block's first and last host address, or for /31 and /32 the
                 // block itself; base: the block's first address
        Range,   // start and end: the two addresses' octet texts as typed
        Invalid  // error names the text and why it is none of these
    };
    Kind kind = Kind::None;
    QStringList start, end;
    int prefix = -1;
    quint32 base = 0;
    QString error;
};

// English and German reasons; `english` chooses.
AddressPaste ParseAddressPaste(const QString& typed, bool english);
