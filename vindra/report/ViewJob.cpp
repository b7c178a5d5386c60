#include "ViewJob.h"

#include "TextFill.h"
#include "platform/ui/Guard.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <future>

namespace {

class Job : public QObject {
  public:
    Job(QPlainTextEdit* view, QWidget* window, const std::function<ViewText()>& job,
        std::function<void(const ViewText&)> done)
        : QObject(view), view_(view), window_(window), readOnly_(view->isReadOnly()),
          done_(std::move(done)), text_(std::async(std::launch::async, job)) {
        setObjectName(QStringLiteral("ViewJob"));
        view->setReadOnly(true);
        poll_.setInterval(5);
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (text_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                finish(false);
        });
        poll_.start();
    }
    // A window going away waits for its worker.
    ~Job() override {
        if (text_.valid())
            text_.wait();
    }

    // The text into the view (all of it at once when `whole`); the error in its box. Deletes
    // this.
    void finish(bool whole) {
        poll_.stop();
        const ViewText text = text_.get();
        deleteLater();
        setParent(nullptr);
        view_->setReadOnly(readOnly_);
        if (done_)
            done_(text);
        FillText(view_, text.text);
        if (whole)
            FinishFill(view_);
        if (text.error)
            platform::showException(window_, text.error);
    }

  private:
    QPlainTextEdit* view_;
    QPointer<QWidget> window_;
    bool readOnly_;
    std::function<void(const ViewText&)> done_;
    std::future<ViewText> text_;
    QTimer poll_;
};

Job* jobOf(QPlainTextEdit* view) {
    return view->findChild<Job*>(QStringLiteral("ViewJob"), Qt::FindDirectChildrenOnly);
}

} // namespace

void FinishViewJob(QPlainTextEdit* view) {
    if (Job* job = jobOf(view))
        job->finish(true);
    FinishFill(view);
}

void FillFromJob(QPlainTextEdit* view, QWidget* window, bool onWorker,
                 const std::function<ViewText()>& job,
                 const std::function<void(const ViewText&)>& done) {
    FinishViewJob(view);
    view->clear();
    if (onWorker) {
        new Job(view, window, job, done);
        return;
    }
    const ViewText text = job();
    if (done)
        done(text);
    FillText(view, text.text);
    if (text.error)
        std::rethrow_exception(text.error);
}
