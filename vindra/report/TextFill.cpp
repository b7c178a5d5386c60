#include "TextFill.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// About 8 000 lines of a history, some 15 ms of the document's work.
constexpr qsizetype kPiece = qsizetype(256) << 10;

class Fill : public QObject {
  public:
    Fill(QPlainTextEdit* view, QString text)
        : QObject(view), view_(view), text_(std::move(text)), readOnly_(view->isReadOnly()) {
        setObjectName(QStringLiteral("TextFill"));
        view->setReadOnly(true);
        view->document()->setUndoRedoEnabled(false);
        view->setPlainText(piece());
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { next(); });
        timer_.start(0);
    }

    // The rest at once; the view as setPlainText would have left it. Deletes this.
    void finish() {
        timer_.stop();
        while (at_ < text_.size())
            append();
        end();
    }

    // The rest is not wanted: the view's own state comes back. Deletes this.
    void end() {
        timer_.stop();
        view_->setReadOnly(readOnly_);
        view_->document()->setUndoRedoEnabled(true);
        view_->document()->setModified(false);
        deleteLater();
        setParent(nullptr);
    }

  private:
    // The next piece, ending at a line end.
    QString piece() {
        qsizetype end = qMin(text_.size(), at_ + kPiece);
        if (end < text_.size()) {
            const qsizetype lf = text_.indexOf(QLatin1Char('\n'), end);
            end = lf < 0 ? text_.size() : lf;
        }
        const QString p = text_.mid(at_, end - at_);
        at_ = end;
        return p;
    }

    void append() {
        QTextCursor cursor(view_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(piece());
    }

    void next() {
        append();
        if (at_ < text_.size())
            timer_.start(0);
        else
            finish();
    }

    QPlainTextEdit* view_;
    QString text_;
    qsizetype at_ = 0;
    bool readOnly_;
    QTimer timer_;
};

Fill* fillOf(QPlainTextEdit* view) {
    return view->findChild<Fill*>(QStringLiteral("TextFill"), Qt::FindDirectChildrenOnly);
}

} // namespace

void FinishFill(QPlainTextEdit* view) {
    if (Fill* fill = fillOf(view))
        fill->finish();
}

void FillText(QPlainTextEdit* view, const QString& text) {
    if (Fill* fill = fillOf(view))
        fill->end();
    if (text.size() <= kPiece) {
        view->setPlainText(text);
        return;
    }
    new Fill(view, text);
}
