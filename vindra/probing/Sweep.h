#pragma once

#include "probing/core/HistoryFile.h"
#include "probing/core/RangeWalk.h"
#include "probing/core/ResultModel.h"
#include "probing/core/StepResult.h"
#include "probing/core/SweepOutcome.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QTreeView;
class ResultScroll;
class StatusFrames;
class SweepWindow;

namespace platform {
class TPing;
namespace net {
class ProbeAhead;
}
} // namespace platform

// The sweep over the ticked ranges of a probe window, with everything a running sweep needs: the
// step's value that the reply and look-up handlers fill in, the probe-ahead, the history file,
// the outcome and the result rows. The window's handlers forward to it; it sees the window only
// through SweepWindow. It serves one sweep at a time: a start while one runs (a second Start, an
// automatic start at a show) runs none.
class Sweep {
  public:
    explicit Sweep(std::unique_ptr<SweepWindow> window);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Shared with the Cancel handler; StepDone ends a step.
    bool CancelRequested = false;
    bool StepDone = false;
    // The module variables of a step, as texts made from the step's value when asked for.
    QString CurrentAddress() const { return currentText_; }
    QString ResultAddress() const;
    QString ResultText() const;
    qint32 ResultStatus() const { return qint32(step_.status); }
    QString DnsName() const { return step_.name; }
    QString AnswerTime() const; // empty when the step had no answer
    // What the handlers have found in this step so far.
    const StepResult& step() const { return step_; }
    // The address of the step: set by each step, and by a test that runs a handler alone. The
    // step's answer time is emptied with it.
    void setCurrentAddress(quint32 address);

    // The result rows, and the list that shows them (set once, when the window is made).
    ResultModel& results() { return results_; }
    const ResultModel& results() const { return results_; }
    void showIn(QTreeView* list);
    void clearResults();

    bool running() const { return running_; }

    // The history writer. Its batches (HistoryFile::setBatchLimits) are 50 ms of steps, at most
    // 4096 rows; tests may set others.
    HistoryFile& history() { return history_; }
    // Writes the rows that wait for their batch, for a reader of the file.
    void flushHistory() { history_.flush(); }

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
    // Text: the response column's, a round trip's milliseconds or a word ("Unknown Host").
    void setResult(const QString& text, qint32 status);
    void reverseLookupDone(quint16 error);
    void recordResult();

  private:
    // The addresses of one range that this sweep has walked, the first of them in row firstRow.
    struct Walked {
        quint32 first, last;
        int firstRow;
    };

    // False when the sweep ended before its last step (cancelled, or the window goes away).
    bool runOnce(qint64* probed);
    bool runStep(quint32 address, qint64 position, qint64 total);
    void setResult(StepStatus status, std::optional<quint32> rttMs, const QString& text);
    // A component handler's failure during a sweep is kept for the sweep to raise, since the
    // handler returns into the component, not into the sweep.
    void runForSweep(const std::function<void()>& body);
    void raiseStepFailure();
    // Names the stored texts that did not read back, once, and sends the summary notice.
    void ended(bool completed);
    // Starts the echoes and look-ups of the addresses after the current one, up to the window,
    // never past the range being probed (*walk, which *left says has addresses left).
    void feedAhead(RangeWalk* walk, bool* left);
    // Where this sweep listed the address before and wrote `stored` from an answer instant, that
    // instant.
    std::optional<qint64> writtenThisSweep(quint32 address, const QString& stored) const;
    // The history file's full path for a stored name, made again only when the name changes.
    const QString& historyPath(const QString& storedName);

    std::unique_ptr<SweepWindow> window_;
    bool running_ = false;
    bool endRequested_ = false; // the window is being destroyed
    std::exception_ptr stepFailure_;
    quint32 current_ = 0; // the step's address
    QString currentText_; // ... as text
    StepResult step_;
    int secondLook_ = 0; // the level of the running sweep (ProbeSettings::secondLook)
    QStringList names_;  // the memo's lines, shown in it when the sweep ends
    std::vector<Walked> walked_;
    QString pathName_, path_; // historyPath's last answer
    HistoryFile history_;     // knows what it last wrote, so a batch writes only its own rows
    std::unique_ptr<QTimer> historyTimer_; // writes a batch whose time has come between steps
    SweepOutcome outcome_;                 // of the running sweep
    quint64 droppedAtBegin_ = 0;           // the echo socket's lost packets when it began
    std::shared_ptr<platform::net::ProbeAhead> probeAhead_; // shared with both components
    ResultModel results_;
    ResultScroll* scroll_ = nullptr;       // owned by the list
    StatusFrames* statusFrames_ = nullptr; // owned by the status line
};
