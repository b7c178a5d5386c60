#pragma once

#include <QString>

class QLineEdit;

// A field whose text cannot be taken is tinted and names the reason in its tooltip, so the user
// sees why without a box at every keystroke. An empty reason returns the field to normal.
void MarkRefused(QLineEdit* edit, const QString& reason);
bool IsMarkedRefused(const QLineEdit* edit);
