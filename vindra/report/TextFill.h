#pragma once

#include <QString>

class QPlainTextEdit;

// Fills a plain-text view with a text of any length without holding up the window: a short text
// at once, a long one (a history or report of a million lines) a piece at a time, each piece a
// few milliseconds of the document's work, between which the event loop runs. The view is
// read-only until the last piece is in and then holds the text as setPlainText leaves it (not
// modified, nothing to undo). A new fill, or FinishFill, ends the one under way.
void FillText(QPlainTextEdit* view, const QString& text);
// Puts the rest of a fill under way into the view at once, for a reader of its whole text.
void FinishFill(QPlainTextEdit* view);
