/*
 * Lets eight line edits, four for a start address and four for an end, act as one address entry.
 * An event filter handles the dot and Backspace keys, while text changes go to the paste parser,
 * which can turn one field's content into a fill of four or all eight fields. Hand typing advances
 * the focus and clears the tooltip note that a pasted block leaves behind.
 */
#include "OctetFields.h"

#include "core/AddressPaste.h"
#include "module/core/ModuleState.h"
#include "probing/core/RangeWalk.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Marks a field whose tooltip is a paste note, which tells it apart from a tooltip that holds a
// refusal reason.
const char* const NoteProperty = "vindraPasteNote";

QString blockNote(const AddressPaste& p) {
    const QString block = QStringLiteral("%1/%2").arg(AddressText(p.base)).arg(p.prefix);
    const QString start = p.start.join(QLatin1Char('.'));
    const QString end = p.end.join(QLatin1Char('.'));
    if (p.prefix == 32)
        return Lang("%1: the one address %2. A range holds at least two addresses, so this "
                    "entry is not accepted.",
                    "%1: die eine Adresse %2. Ein Bereich umfasst mindestens zwei Adressen, "
                    "dieser Eintrag wird daher nicht übernommen.")
            .arg(block, start);
    if (p.prefix == 31)
        return Lang("%1: both addresses of the block, %2 to %3.",
                    "%1: beide Adressen des Blocks, %2 bis %3.")
            .arg(block, start, end);
    return Lang("%1: the first and last host address, %2 to %3; the block's network and "
                "broadcast addresses are left out.",
                "%1: die erste und letzte Host-Adresse, %2 bis %3; Netz- und Broadcast-Adresse "
                "des Blocks sind ausgelassen.")
        .arg(block, start, end);
}

} // namespace

OctetFields::OctetFields(const std::array<QLineEdit*, 8>& fields, QObject* parent)
    : QObject(parent), fields_(fields) {
    for (int i = 0; i < 8; ++i) {
        QLineEdit* field = fields_[size_t(i)];
        field->installEventFilter(this);
        // Made before the entry check's connection, so the check sees the fields once filled.
        connect(field, &QLineEdit::textChanged, this, [this, i] { spread(i); });
        // QLineEdit emits textEdited for user edits but not for setText, so filling the fields
        // from code never advances the focus here.
        connect(field, &QLineEdit::textEdited, this, [this, i] { typed(i); });
    }
}

int OctetFields::indexOf(const QObject* field) const {
    for (int i = 0; i < 8; ++i)
        if (fields_[size_t(i)] == field)
            return i;
    return -1;
}

// With selectAll, the next digit replaces the old octet; otherwise the cursor goes behind the last
// digit, ready for deleting.
void OctetFields::focusField(int index, bool selectAll) {
    QLineEdit* field = fields_[size_t(index)];
    field->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        field->selectAll();
    else
        field->end(false);
}

bool OctetFields::eventFilter(QObject* watched, QEvent* event) {
    const int index = indexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QLineEdit* field = fields_[size_t(index)];
    // The keypad's dot carries KeypadModifier, so that bit is masked out before the test for no
    // modifiers.
    if (key->text() == QLatin1String(".") &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A typed "." is never part of an octet: it moves on from a filled field, else nothing.
        if (!field->text().isEmpty() && index < 7)
            focusField(index + 1, true);
        return true;
    }
    // This press only moves the focus; returning true consumes it, so the previous octet stays
    // whole until the next Backspace.
    if (key->key() == Qt::Key_Backspace && field->text().isEmpty() && index > 0) {
        focusField(index - 1, false);
        return true;
    }
    return false;
}

void OctetFields::typed(int index) {
    QLineEdit* field = fields_[size_t(index)];
    const QString text = field->text();
    if (text.contains(QLatin1Char('.')))
        return; // spread over the fields, which moved the focus
    // Typed by hand: a note on a pasted block no longer describes the fields.
    setNote(QString());
    // Only length and digits count, not the range: "192" and "999" both advance, "19" waits. The
    // cursor must also be at the end, so a correction inside the octet keeps the focus.
    bool digits = text.size() == 3;
    for (const QChar c : text)
        digits = digits && c.isDigit();
    if (digits && field->cursorPosition() == 3 && index < 7)
        focusField(index + 1, true);
}

void OctetFields::setNote(const QString& note) {
    for (QLineEdit* field : fields_) {
        // A field marked refused keeps its reason in the tooltip.
        if (!field->property(NoteProperty).toBool() && !field->toolTip().isEmpty())
            continue;
        field->setToolTip(note);
        field->setProperty(NoteProperty, !note.isEmpty());
    }
}

void OctetFields::spread(int index) {
    if (filling_)
        return;
    const AddressPaste p = ParseAddressPaste(fields_[size_t(index)]->text(), English());
    if (p.kind == AddressPaste::Kind::None || p.kind == AddressPaste::Kind::Invalid)
        return;
    // setText emits textChanged at once, which calls spread again for each filled field; the flag
    // makes those calls return.
    filling_ = true;
    // A single address fills only the half it was entered in: index 5 gives row 4, so fields 4 to
    // 7. A range or block overwrites both halves.
    const size_t row = index < 4 ? 0 : 4;
    const bool both = p.kind != AddressPaste::Kind::Address;
    for (size_t k = 0; k < 4; ++k) {
        if (both) {
            fields_[k]->setText(p.start[int(k)]);
            fields_[k + 4]->setText(p.end[int(k)]);
        } else {
            fields_[row + k]->setText(p.start[int(k)]);
        }
    }
    filling_ = false;
    setNote(p.kind == AddressPaste::Kind::Block ? blockNote(p) : QString());
    // An address in the start half leads on to the first end field, selected; otherwise the cursor
    // rests at the end of the last field.
    focusField(both || row == 4 ? 7 : 4, !both && row == 0);
}
