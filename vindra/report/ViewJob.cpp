#include "ViewJob.h"

#include "platform/ui/Guard.h"
#include "platform/ui/PlainTextView.h"

#include <QPointer>
#include <QTimer>
#include <future>

namespace {

// The job's text with its lines indexed, ready for the view.
struct Made {
    platform::TextLines lines;
    std::exception_ptr error;
    bool flag = false;
};

Made made(const std::function<ViewText()>& job) {
    ViewText text = job();
    return Made{platform::TextLines(std::move(text.text)), text.error, text.flag};
}

// Into the view at once; the error in its box.
void show(platform::PlainTextView* view, QWidget* window, Made made,
          const std::function<void(bool)>& done) {
    if (done)
        done(made.flag);
    view->setLines(std::move(made.lines));
    if (made.error)
        platform::showException(window, made.error);
}

class Job : public QObject {
  public:
    Job(platform::PlainTextView* view, QWidget* window, const std::function<ViewText()>& job,
        std::function<void(bool)> done)
        : QObject(view), view_(view), window_(window), readOnly_(view->isReadOnly()),
          done_(std::move(done)), made_(std::async(std::launch::async, made, job)) {
        setObjectName(QStringLiteral("ViewJob"));
        view->setReadOnly(true);
        poll_.setInterval(5);
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (made_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                finish();
        });
        poll_.start();
    }
    // A window going away waits for its worker.
    ~Job() override {
        if (made_.valid())
            made_.wait();
    }

    // Deletes this.
    void finish() {
        poll_.stop();
        Made made = made_.get();
        deleteLater();
        setParent(nullptr);
        view_->setReadOnly(readOnly_);
        show(view_, window_, std::move(made), done_);
    }

  private:
    platform::PlainTextView* view_;
    QPointer<QWidget> window_;
    bool readOnly_;
    std::function<void(bool)> done_;
    std::future<Made> made_;
    QTimer poll_;
};

Job* jobOf(platform::PlainTextView* view) {
    return view->findChild<Job*>(QStringLiteral("ViewJob"), Qt::FindDirectChildrenOnly);
}

} // namespace

void FinishViewJob(platform::PlainTextView* view) {
    if (Job* job = jobOf(view))
        job->finish();
}

void FillFromJob(platform::PlainTextView* view, QWidget* window, bool onWorker,
                 const std::function<ViewText()>& job, const std::function<void(bool)>& done) {
    FinishViewJob(view);
    view->clear();
    if (onWorker) {
        new Job(view, window, job, done);
        return;
    }
    Made text = made(job);
    const std::exception_ptr error = text.error;
    text.error = nullptr;
    show(view, window, std::move(text), done);
    if (error)
        std::rethrow_exception(error);
}
