#pragma once

#include <QString>
#include <QTextDocument>

namespace platform::ui {

// Qt draws a tooltip as markup when its first line looks like markup, and offers no plain-text
// tooltip: a host, file or source name such as "<b>x" in one would be drawn as markup. Such a
// text is given as markup that draws every character as it stands, line breaks and runs of
// blanks included; any other is drawn plain as it is.
inline QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace platform::ui
