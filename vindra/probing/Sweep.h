#pragma once

#include "probing/core/HistoryFile.h"
#include "probing/core/RangeWalk.h"
#include "probing/core/ResultModel.h"
#include "probing/core/SweepOutcome.h"

#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>

class QTreeView;
class TFormVindra;
class ResultScroll;
class StatusFrames;

namespace platform {
class TPing;
namespace net {
class ProbeAhead;
}
} // namespace platform

// The sweep over the ticked ranges of a probe window, with everything a running sweep needs: the
// variables its steps share with the reply and look-up handlers, the probe-ahead, the history
// file, the outcome and the result rows. The window's handlers forward to it. It serves one
// sweep at a time: a start while one runs (a second Start, an automatic start at a show) runs
// none.
class Sweep {
  public:
    explicit Sweep(TFormVindra& window);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // The variables one running sweep shares with the reply and look-up handlers.
    bool CancelRequested = false;
    bool StepDone = false;
    QString CurrentAddress;
    QString ResultAddress;
    QString ResultText;
    qint32 ResultStatus = 0;
    QString DnsName;
    QString AnswerTime;

    // The result rows, and the list that shows them (set once, when the window is made).
    ResultModel& results() { return results_; }
    const ResultModel& results() const { return results_; }
    void showIn(QTreeView* list);
    void clearResults();

    bool running() const { return running_; }

    // The Start button: runs the whole sweep (and, in loop mode, the ones after it).
    void run();
    // The Cancel button.
    void cancel();
    // The window is being destroyed while a handler runs: the sweep ends at its next chance,
    // and nothing it started reports any more.
    void end();

    // The handlers of the ping and socket components and the two methods of the step.
    void pingLookupDone(quint16 error);
    void echoReply(platform::TPing* icmp, int error);
    void setResult(const QString& text, qint32 status);
    void reverseLookupDone(quint16 error);
    void recordResult();

  private:
    // False when the sweep ended before its last step (cancelled, or the window goes away).
    bool runOnce(qint64* probed);
    bool runStep(const Octets& address, qint64 position, qint64 total);
    // A component handler's failure during a sweep is kept for the sweep to raise, since the
    // handler returns into the component, not into the sweep.
    void runForSweep(const std::function<void()>& body);
    void raiseStepFailure();
    // Names the stored texts that did not read back, once, and sends the summary notice.
    void ended(bool completed);
    // Starts the echoes and look-ups of the addresses after the current one, up to the window,
    // never past the range being probed (*walk, which *left says has addresses left).
    void feedAhead(RangeWalk* walk, bool* left);

    TFormVindra& window_;
    bool running_ = false;
    bool endRequested_ = false; // the window is being destroyed
    std::exception_ptr stepFailure_;
    quint32 currentNumber_ = 0;  // CurrentAddress as a number
    quint32 resultNumber_ = 0;   // ResultAddress as a number
    HistoryFile history_;        // knows what it last wrote, so a step writes only its own row
    SweepOutcome outcome_;       // of the running sweep
    quint64 droppedAtBegin_ = 0; // the echo socket's lost packets when the sweep began
    std::shared_ptr<platform::net::ProbeAhead> probeAhead_; // shared with both components
    ResultModel results_;
    ResultScroll* scroll_ = nullptr;       // owned by the list
    StatusFrames* statusFrames_ = nullptr; // owned by the status line
};
