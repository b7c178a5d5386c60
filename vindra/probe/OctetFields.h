#pragma once

#include <QObject>
#include <array>

class QLineEdit;

// The eight octet fields of the range entry (start, then end), moved through as address fields
// on desktops are: "." or a third digit goes on to the next field, Backspace in an empty field
// back to the previous one. A dotted address typed or pasted into a field fills its row's four
// fields; a block a.b.c.d/nn or a range a.b.c.d-e.f.g.h fills both rows, a block's fields saying
// in their tooltip which addresses it gave. The entry check then runs on the fields as on typed
// octets; a text that is none of these stays in its field for the check to mark.
class OctetFields : public QObject {
  public:
    OctetFields(const std::array<QLineEdit*, 8>& fields, QObject* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int indexOf(const QObject* field) const;
    void focusField(int index, bool selectAll);
    void spread(int index);
    void typed(int index);
    void setNote(const QString& note);

    std::array<QLineEdit*, 8> fields_;
    bool filling_ = false;
};
