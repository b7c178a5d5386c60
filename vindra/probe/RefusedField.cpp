#include "RefusedField.h"
#include "platform/ui/PlainText.h"

#include <QLineEdit>
#include <QPalette>

namespace {
const char* const NormalBase = "vindraNormalBase";
const QColor RefusedBase(255, 200, 200);
} // namespace

void MarkRefused(QLineEdit* edit, const QString& reason) {
    const bool marked = IsMarkedRefused(edit);
    if (reason.isEmpty() && !marked)
        return;
    QPalette palette = edit->palette();
    if (!marked)
        edit->setProperty(NormalBase, palette.color(QPalette::Base));
    palette.setColor(QPalette::Base,
                     reason.isEmpty() ? edit->property(NormalBase).value<QColor>() : RefusedBase);
    edit->setPalette(palette);
    edit->setToolTip(platform::ui::plainToolTip(reason));
    if (reason.isEmpty())
        edit->setProperty(NormalBase, QVariant());
}

bool IsMarkedRefused(const QLineEdit* edit) {
    return edit->property(NormalBase).isValid();
}
