#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;
namespace platform {
class PlainTextView;
}

// What a view's job makes: its text, the error that ended it (after the text made so far), and
// a flag of the job's own.
struct ViewText {
    QString text;
    std::exception_ptr error;
    bool flag = false;
};

// Fills `view` with the text `job` makes, swapped in whole. With `onWorker` the job, and the
// index of the text's lines, run on a worker thread while the window serves its events, the
// view read-only and empty meanwhile; then `done` runs with the job's flag, the text comes in,
// and an error is shown in the standard error box over `window`. Otherwise the job runs at
// once, and its error is thrown, for the handler's guard. A new job for the view waits for the
// one under way and replaces its text.
void FillFromJob(platform::PlainTextView* view, QWidget* window, bool onWorker,
                 const std::function<ViewText()>& job,
                 const std::function<void(bool flag)>& done = {});
// The job under way ended and its text in the view, for a reader of the view's whole text.
void FinishViewJob(platform::PlainTextView* view);
