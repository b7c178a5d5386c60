#include "Sweep.h"

#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/loop/MessagePump.h"
#include "platform/messages/Messages.h"
#include "platform/net/ProbeAhead.h"
#include "platform/net/ProbeBackend.h"
#include "platform/process/Process.h"
#include "platform/ui/Dialogs.h"
#include "probe/FormVindra.h"
#include "probing/core/ResultSort.h"
#include "probing/core/ResultsFile.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <arpa/inet.h>

// Scrolls the result list's view down by about 25 pixels for every row recorded. The scrolls of
// the rows of one batch are made together once the view has the batch (one scroll per repaint),
// and while the list is hidden (its page is not in front, as in an automatic sweep) they wait
// until it is shown: a hidden page has not been given its size, so only a list that is shown
// can be scrolled to its end. Scrolling per item, done together they leave the position that
// they leave one by one: each moves by at least one item, while the range grows by one item per
// row, so a scroll that ran into the end would have stayed there.
class ResultScroll : public QObject {
  public:
    ResultScroll(QTreeView* list, ResultModel* model) : QObject(list), list_(list), model_(model) {
        list->installEventFilter(this);
        // After the view's own handler, which has made the rows known to it.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { applyIfShown(); });
    }

    void request(int pixels) {
        if (pending_ > 0 && pixels != pixels_)
            applyIfShown();
        pixels_ = pixels;
        ++pending_;
    }

  private:
    void applyIfShown() {
        if (list_->isVisible() || list_->verticalScrollMode() != QAbstractItemView::ScrollPerItem)
            apply();
    }

    // How far the list's scroll bar moves for that many pixels, whatever unit it counts in. Per
    // item, it takes the view laid out (asking for a row's rectangle lays it out).
    int step(int pixels) const {
        if (list_->verticalScrollMode() != QAbstractItemView::ScrollPerItem)
            return pixels;
        const QModelIndex first = list_->model()->index(0, 0);
        const int rowHeight = first.isValid() ? list_->visualRect(first).height() : 0;
        return rowHeight > 0 ? qMax(1, (pixels + rowHeight / 2) / rowHeight) : 1;
    }

    void apply() {
        if (pending_ == 0)
            return;
        const int count = pending_;
        pending_ = 0;
        const int by = step(pixels_);
        QScrollBar* bar = list_->verticalScrollBar();
        bar->setValue(bar->value() + count * by);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The rows held come into view with it, then the scrolls waiting.
            model_->flush();
            apply();
        }
        return false;
    }

    QTreeView* list_;
    ResultModel* model_;
    int pending_ = 0; // scrolls waiting, each by pixels_
    int pixels_ = 0;
};

// The status line takes every step's text at once but is drawn at most once a frame: drawing it
// for each step of a fast sweep in view would cost more than the step itself. A text that comes
// within a frame of the last one drawn is drawn at the frame's end.
class StatusFrames : public QObject {
  public:
    explicit StatusFrames(QWidget* line) : QObject(line), line_(line) {
        frame_.setSingleShot(true);
        connect(&frame_, &QTimer::timeout, this, [this] { flush(); });
    }

    // Before the text changes.
    void changing() {
        if (frame_.isActive()) {
            if (line_->updatesEnabled())
                line_->setUpdatesEnabled(false);
            return;
        }
        frame_.start(kFrameMs); // this text is drawn now
    }

    // The last text is drawn from now on.
    void flush() {
        frame_.stop();
        if (!line_->updatesEnabled())
            line_->setUpdatesEnabled(true);
    }

  private:
    static constexpr int kFrameMs = 20;
    QWidget* line_;
    QTimer frame_;
};

namespace {

// Whether the memo holds exactly these lines, one block each, as clearing it and appending
// them leaves it.
bool Holds(const QPlainTextEdit* memo, const QStringList& lines) {
    const QTextDocument* document = memo->document();
    if (document->blockCount() != lines.size())
        return false;
    QTextBlock block = document->firstBlock();
    for (const QString& line : lines) {
        if (block.text() != line)
            return false;
        block = block.next();
    }
    return true;
}

} // namespace

Sweep::Sweep(TFormVindra& window) : window_(window) {}

Sweep::~Sweep() {
    if (probeAhead_)
        probeAhead_->clear();
}

void Sweep::showIn(QTreeView* list) {
    // The list shows the rows through the order of its header; the rows keep the probing order.
    auto* order = new ResultSort(list);
    order->setSourceModel(&results_);
    list->setModel(order);
    // Before the sort is enabled, so that enabling it keeps the probing order.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list->setSortingEnabled(true);
    // A new sweep (and every emptying of the list) shows the rows in probing order again.
    QObject::connect(&results_, &QAbstractItemModel::modelReset, list,
                     [list] { list->header()->setSortIndicator(-1, Qt::AscendingOrder); });
    // Made after the order's own connections: it scrolls once the view has the rows.
    scroll_ = new ResultScroll(list, &results_);
}

void Sweep::clearResults() {
    results_.clear();
}

void Sweep::run() {
    if (running_ || window_.DestroyPending())
        return;
    running_ = true;
    endRequested_ = false;
    stepFailure_ = nullptr;
    // The window outlives its handlers (the template defers its deletion), and this object lives
    // as long as the window; the flag is reset through a guarded pointer all the same, in case
    // the sweep was called from outside a handler. However the sweep ends, nothing it sent ahead
    // stays under way, and every row recorded is in the list.
    struct Running {
        QPointer<TFormVindra> window;
        Sweep* sweep;
        ~Running() {
            if (!window)
                return;
            sweep->running_ = false;
            if (sweep->probeAhead_)
                sweep->probeAhead_->clear();
            sweep->results_.flush();
            if (sweep->statusFrames_)
                sweep->statusFrames_->flush();
        }
    } running{&window_, this};
    if (!statusFrames_)
        statusFrames_ = new StatusFrames(window_.StatusBarProbe);
    if (!probeAhead_) {
        probeAhead_ = std::make_shared<platform::net::ProbeAhead>();
        window_.PingProbe->Ahead = probeAhead_;
        window_.WSocketProbe->Ahead = probeAhead_;
    }
    probeAhead_->setInterval(window_.Settings.probeInterval());

    outcome_.beginRun();
    bool finished = false;
    try {
        for (;;) {
            qint64 probed = 0;
            outcome_.begin();
            droppedAtBegin_ = platform::net::probeBackend().repliesDropped();
            finished = false;
            const bool completed = runOnce(&probed);
            finished = true;
            ended(completed);
            if (!completed)
                return;
            // Loop mode is read once per sweep. A sweep with nothing to probe never lets the
            // message loop run, so it does not start again: nothing could stop it.
            if (!window_.CheckBoxEndlosschleife->isChecked() || CancelRequested || probed == 0)
                return;
        }
    } catch (...) {
        // Cancel, pressed while the failing step ran, has already been disabled: Start is what
        // it left usable.
        if (CancelRequested && !endRequested_)
            window_.PingButton->setEnabled(true);
        if (!finished)
            ended(false);
        throw;
    }
}

bool Sweep::runOnce(qint64* probed) {
    results_.clear();
    CancelRequested = false;
    window_.PingButton->setEnabled(false);
    window_.CancelButton->setEnabled(true);
    qint64 total = 0;
    qint64 position = 0;

    // Counting pass; it also refuses every ticked range the walk could not end before any
    // address is probed.
    const int countRows = window_.ListViewRanges->topLevelItemCount();
    for (int row = 0; row < countRows; ++row) {
        const RangeEntry range = window_.RangeAt(row);
        if (range.ticked)
            total += RangeWalk(range.start, range.end).count();
    }

    // Probing pass: each range is read when the pass reaches it. A position that lost its range
    // meanwhile reads as an unticked one.
    const int probeRows = window_.ListViewRanges->topLevelItemCount();
    for (int row = 0; row < probeRows; ++row) {
        const RangeEntry range = window_.RangeAt(row);
        if (!range.ticked)
            continue;
        RangeWalk walk(range.start, range.end);
        RangeWalk ahead = walk;
        bool aheadLeft = true;
        do {
            feedAhead(&ahead, &aheadLeft);
            if (!runStep(walk.current(), ++position, total))
                return false;
        } while (walk.next());
    }

    window_.PingButton->setEnabled(true);
    window_.CancelButton->setEnabled(false);
    statusFrames_->flush();
    window_.SetStatusText(Lang("All Ranges ready !", "Alle Ranges wurden abgearbeitet !"));
    *probed = position;
    return true;
}

bool Sweep::runStep(const Octets& address, qint64 position, qint64 total) {
    AnswerTime.clear();
    CurrentAddress = AddressText(address);
    currentNumber_ = AddressNumber(address);
    statusFrames_->changing();
    window_.SetStatusText(
        QStringLiteral("%1 (%2/%3) wird bearbeitet").arg(CurrentAddress).arg(position).arg(total));
    StepDone = false;
    if (CancelRequested) {
        statusFrames_->flush();
        platform::dialogs().message(&window_, QStringLiteral("Abbruch"));
        // Start waited for the cancelled sweep to end.
        if (!endRequested_)
            window_.PingButton->setEnabled(true);
        return false;
    }
    platform::processMessages();
    if (endRequested_)
        return false;

    // For an address text the look-up, the echo and its reply handler complete inside this call.
    window_.PingProbe->DnsLookup(CurrentAddress);
    if (endRequested_)
        return false;
    raiseStepFailure();

    window_.WSocketProbe->ReverseDnsLookup(CurrentAddress);
    // Sleeps until the next event rather than spinning; the look-up's end is one.
    while (!StepDone && !endRequested_)
        platform::waitForEvent();
    if (endRequested_)
        return false;
    raiseStepFailure();
    return true;
}

void Sweep::feedAhead(RangeWalk* walk, bool* left) {
    // With a window of 1 each step sends its own echo and look-up, one after the other.
    if (window_.Settings.probeWindow() <= 1 || CancelRequested || endRequested_)
        return;
    platform::net::EchoParams params = window_.PingProbe->EchoParameters();
    // Values that cannot travel are refused by the step itself, with its message.
    if (!platform::net::echoParamsFault(params).isEmpty()) {
        probeAhead_->clear();
        return;
    }
    // Values changed since the requests ahead were sent: they are sent again with these.
    probeAhead_->retune(params);
    // What the pace lets be sent within a time-out: a silent address holds its place that
    // long, so fewer would slow a mostly silent range below the pace. The probe-ahead keeps the
    // replies that may come within what the socket can keep unread.
    const int window = platform::net::ProbeAhead::window(
        window_.Settings.probeInterval(), params.timeoutMs, window_.Settings.probeWindow());
    while (*left && probeAhead_->size() < window) {
        params.target.s_addr = htonl(AddressNumber(walk->current()));
        probeAhead_->add(params);
        *left = walk->next();
    }
}

void Sweep::runForSweep(const std::function<void()>& body) {
    if (!running_) {
        body();
        return;
    }
    try {
        body();
    } catch (...) {
        if (!stepFailure_)
            stepFailure_ = std::current_exception();
    }
}

void Sweep::raiseStepFailure() {
    if (!stepFailure_)
        return;
    std::exception_ptr failure = stepFailure_;
    stepFailure_ = nullptr;
    std::rethrow_exception(failure);
}

void Sweep::cancel() {
    CancelRequested = true;
    window_.PingProbe->CancelDnsLookup();
    // What was sent for later addresses is dropped; the step in progress keeps its own.
    in_addr current;
    if (probeAhead_ && platform::net::parseDotted(CurrentAddress, &current))
        probeAhead_->keepOnly(current);
    // While the cancelled sweep still finishes its step, a second one must not start: Start comes
    // back when that sweep has ended.
    window_.PingButton->setEnabled(!running_);
    window_.CancelButton->setEnabled(false);
}

void Sweep::pingLookupDone(quint16 error) {
    runForSweep([&] {
        if (error != 0) {
            setResult(Lang("Unknown Host", "Unbekannter Host"), 1);
            return;
        }
        platform::TPing* ping = window_.PingProbe;
        ping->Address = ping->DnsResult();
        ping->Ping();
    });
}

void Sweep::echoReply(platform::TPing* icmp, int error) {
    runForSweep([&] {
        if (error == 0) {
            setResult(QString(), 0);
            AnswerTime.clear();
            return;
        }
        setResult(QString::number(icmp->ReplyRtt()), 2);
        // When the reply came, which with probe-ahead may be before this step began.
        AnswerTime = platform::dateTimeToText(icmp->ReplyTime());
    });
}

void Sweep::setResult(const QString& text, qint32 status) {
    ResultAddress = CurrentAddress;
    resultNumber_ = currentNumber_;
    ResultText = text;
    ResultStatus = status;
}

void Sweep::reverseLookupDone(quint16 error) {
    if (endRequested_)
        return;
    runForSweep([&] {
        QPlainTextEdit* memo = window_.Memo1;
        const QStringList lines =
            error == 0 ? window_.WSocketProbe->DnsResultList : QStringList{QString()};
        // Most steps leave the memo as the one before did; clearing and filling it again would
        // lay its document out anew each time.
        if (!Holds(memo, lines)) {
            memo->clear();
            for (const QString& line : lines)
                memo->appendPlainText(line);
        }
        if (error == 0) {
            DnsName = memo->document()->firstBlock().text();
            if (ResultStatus == 0)
                ResultStatus = 1;
        } else {
            DnsName.clear();
        }
        platform::processMessages();
        if (!endRequested_)
            recordResult();
    });
    StepDone = true;
}

void Sweep::recordResult() {
    QPointer<TFormVindra> window(&window_);
    platform::processMessages();
    if (!window || endRequested_)
        return;

    // The history file's name is read afresh at every use.
    const QString storedName = window_.EditReportFileName->text();
    const QString storedText = history_.lastAnswer(storedName, ResultAddress);
    // A stored text that does not read back is named when the sweep ends, not here.
    const QString lastAnswer =
        outcome_.record(QFileInfo(HistoryFile::fileName(storedName)).absoluteFilePath(),
                        ResultAddress, storedText, AnswerTime);
    if (window_.PingProbe->ReplyLost())
        outcome_.replyMayBeLost();

    results_.append(resultNumber_, ResultText, DnsName, lastAnswer, ResultStatus, AnswerTime,
                    storedText);
    if (scroll_)
        scroll_->request(25);

    platform::processMessages();
    // The row is in the list: it goes to the file even when the window is going away, so the file
    // is complete up to this step.
    if (!window)
        return;
    // Every row is rewritten; history_ touches only the lines that this changes.
    history_.rewrite(window_.EditReportFileName->text(), results_.size(),
                     [this](int i) { return results_.historyRow(i); });
}

void Sweep::ended(bool completed) {
    // No box once the window is going away: nobody is left to read it.
    const QString unreadable = outcome_.takeUnreadableMessage();
    if (!unreadable.isEmpty() && !endRequested_)
        platform::dialogs().error(&window_, unreadable);
    // Never a clean end while replies may have gone unheard: an unattended run ends with 4.
    const QString lost = outcome_.lostRepliesMessage(
        platform::net::probeBackend().repliesDropped() - droppedAtBegin_);
    if (!lost.isEmpty() && !endRequested_)
        platform::dialogs().error(&window_, lost);
    // The rows for other tools, whole, at each end (in loop mode the last round's). A file that
    // cannot be written is named like any error; the summary still goes out.
    if (const std::optional<QString> results = ResultsFileArgument(platform::arguments())) {
        try {
            WriteResultsFile(platform::localPath(*results), results_.records());
        } catch (const platform::Error& e) {
            if (!endRequested_)
                platform::dialogs().error(&window_, e.message());
        }
    }
    const QString file =
        QFileInfo(HistoryFile::fileName(window_.EditReportFileName->text())).absoluteFilePath();
    const SweepSummary summary = outcome_.summary(completed, file);
    static const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    if (notice != 0)
        platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                              platform::LPARAM(reinterpret_cast<std::intptr_t>(&summary)));
}

void Sweep::end() {
    endRequested_ = true;
    window_.WSocketProbe->CancelDnsLookup();
    if (probeAhead_)
        probeAhead_->clear();
}
