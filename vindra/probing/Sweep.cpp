#include "Sweep.h"

#include "SweepWindow.h"
#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/loop/MessagePump.h"
#include "platform/messages/Messages.h"
#include "platform/net/Ping.h"
#include "platform/net/ProbeAhead.h"
#include "platform/net/ProbeBackend.h"
#include "platform/process/Process.h"
#include "platform/ui/Dialogs.h"
#include "probe/core/ProbeSettings.h"
#include "probing/core/ResultSort.h"
#include "probing/core/ResultsFile.h"

#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <arpa/inet.h>

// Scrolls the result list's view down by about 25 pixels for every row recorded. The scrolls of
// the rows of one batch are made together once the view has the batch (one scroll per repaint),
// and while the list is hidden (its page is not in front, as in an automatic sweep) they wait
// until it is shown: a hidden page has not been given its size, so only a list that is shown
// can be scrolled to its end. Scrolling per item, done together they leave the position that
// they leave one by one: each moves by at least one item, while the range grows by one item per
// row, so a scroll that ran into the end would have stayed there. It also tells the rows when
// the list is shown and hidden: a hidden list hears of new rows only once it is shown again.
class ResultScroll : public QObject {
  public:
    ResultScroll(QTreeView* list, ResultModel* model) : QObject(list), list_(list), model_(model) {
        list->installEventFilter(this);
        model->setShown(list->isVisible());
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
        // The window's end hides the list after the sweep, and its model, are gone.
        if (!model_)
            return false;
        if (event->type() == QEvent::Show) {
            // The rows held come into view with it, then the scrolls waiting.
            model_->setShown(true);
            apply();
        } else if (event->type() == QEvent::Hide) {
            model_->setShown(false);
        }
        return false;
    }

    QTreeView* list_;
    QPointer<ResultModel> model_;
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

// A batch of the history file: the steps of at most this long, at most this many.
constexpr int kHistoryBatchMs = 50;
constexpr int kHistoryBatchRows = 4096;

} // namespace

Sweep::Sweep(std::unique_ptr<SweepWindow> window) : window_(std::move(window)) {
    history_.setBatchLimits(kHistoryBatchRows, kHistoryBatchMs);
    // A batch that replaces a long file does not hold up the steps.
    history_.setWriterThread(true);
}

Sweep::~Sweep() {
    if (probeAhead_)
        probeAhead_->clear();
    // Every row recorded goes to the file, also when the window goes away.
    try {
        history_.flush();
    } catch (const platform::Error&) {
    }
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
    // The rows waiting for the history file are read from the list.
    history_.flush();
    results_.clear();
}

QString Sweep::ResultAddress() const {
    return AddressText(step_.address);
}

QString Sweep::ResultText() const {
    return step_.rttMs ? QString::number(*step_.rttMs) : step_.responseText;
}

QString Sweep::AnswerTime() const {
    return step_.answeredMs ? platform::dateTimeToText(*step_.answeredMs) : QString();
}

void Sweep::setCurrentAddress(quint32 address) {
    current_ = address;
    currentText_ = AddressText(address);
    step_.answeredMs.reset();
    step_.seenBy = SeenBy::None;
    step_.tcpPort = 0;
    step_.absent = false;
    step_.mac.reset();
}

void Sweep::run() {
    if (running_ || window_->destroyPending())
        return;
    running_ = true;
    endRequested_ = false;
    stepFailure_ = nullptr;
    // The window outlives its handlers (the template defers its deletion), and this object lives
    // as long as the window; the flag is reset through a guarded pointer all the same, in case
    // the sweep was called from outside a handler. However the sweep ends, nothing it sent ahead
    // stays under way, and every row recorded is in the list.
    struct Running {
        QPointer<QWidget> window;
        Sweep* sweep;
        ~Running() {
            if (!window)
                return;
            sweep->running_ = false;
            // The memo is hidden: it gets the last step's lines once, not a layout per step.
            if (!sweep->names_.isEmpty())
                sweep->window_->showNames(sweep->names_);
            if (sweep->probeAhead_)
                sweep->probeAhead_->clear();
            platform::net::probeBackend().setSecondLook({});
            sweep->results_.flush();
            if (sweep->statusFrames_)
                sweep->statusFrames_->flush();
        }
    } running{window_->widget(), this};
    if (!statusFrames_)
        statusFrames_ = new StatusFrames(window_->statusLine());
    if (!probeAhead_) {
        probeAhead_ = std::make_shared<platform::net::ProbeAhead>();
        window_->ping().Ahead = probeAhead_;
        window_->socket().Ahead = probeAhead_;
    }
    probeAhead_->setInterval(window_->settings().probeInterval());
    secondLook_ = window_->settings().secondLook();
    platform::net::probeBackend().setSecondLook(
        {secondLook_, window_->settings().secondLookPorts()});
    // Where the names come from the C library, the user learns why they come slowly: once a
    // run, on the status line's tooltip, and as a note where nobody watches.
    const QString lookupNote = platform::net::probeBackend().lookupNote();
    window_->statusLine()->setToolTip(lookupNote);
    if (!lookupNote.isEmpty())
        platform::dialogs().note(lookupNote);

    // The history file is read in the background while the first steps run.
    history_.prepare(window_->historyFileName());
    if (!historyTimer_) {
        historyTimer_ = std::make_unique<QTimer>();
        historyTimer_->setSingleShot(true);
        QObject::connect(historyTimer_.get(), &QTimer::timeout, [this] {
            runForSweep([this] {
                history_.writeDue();
                // A replacement still being written, or rows that came with it.
                if (history_.pending())
                    historyTimer_->start(history_.msUntilDue());
            });
        });
    }
    outcome_.beginRun();
    bool finished = false;
    try {
        for (;;) {
            qint64 probed = 0;
            outcome_.begin();
            droppedAtBegin_ = platform::net::probeBackend().repliesDropped();
            finished = false;
            const bool completed = runOnce(&probed);
            history_.flush(); // a cancelled sweep's rows too
            finished = true;
            ended(completed);
            if (!completed)
                return;
            // Loop mode is read once per sweep. A sweep with nothing to probe never lets the
            // message loop run, so it does not start again: nothing could stop it.
            if (!window_->loopMode() || CancelRequested || probed == 0)
                return;
        }
    } catch (...) {
        // Cancel, pressed while the failing step ran, has already been disabled: Start is what
        // it left usable.
        if (CancelRequested && !endRequested_)
            window_->setStartEnabled(true);
        // What was recorded goes to the file; the error that ended the sweep is the one told.
        try {
            history_.flush();
        } catch (const platform::Error&) {
        }
        if (!finished)
            ended(false);
        throw;
    }
}

bool Sweep::runOnce(qint64* probed) {
    results_.clear();
    walked_.clear();
    CancelRequested = false;
    window_->setStartEnabled(false);
    window_->setCancelEnabled(true);
    qint64 total = 0;
    qint64 position = 0;

    // Counting pass; it also refuses every ticked range the walk could not end before any
    // address is probed.
    const int countRows = window_->rangeCount();
    for (int row = 0; row < countRows; ++row) {
        const RangeEntry range = window_->rangeAt(row);
        if (range.ticked)
            total += RangeWalk(range.start, range.end).count();
    }
    results_.reserve(total);

    // Probing pass: each range is read when the pass reaches it. A position that lost its range
    // meanwhile reads as an unticked one.
    const int probeRows = window_->rangeCount();
    for (int row = 0; row < probeRows; ++row) {
        const RangeEntry range = window_->rangeAt(row);
        if (!range.ticked)
            continue;
        RangeWalk walk(range.start, range.end);
        RangeWalk ahead = walk;
        bool aheadLeft = true;
        const quint32 first = AddressNumber(walk.current());
        walked_.push_back({first, quint32(first + walk.count() - 1), results_.size()});
        do {
            feedAhead(&ahead, &aheadLeft);
            if (!runStep(AddressNumber(walk.current()), ++position, total))
                return false;
        } while (walk.next());
    }

    history_.flush(); // the file is complete when the sweep says so
    window_->setStartEnabled(true);
    window_->setCancelEnabled(false);
    statusFrames_->flush();
    window_->setStatusText(Lang("All Ranges ready !", "Alle Ranges wurden abgearbeitet !"));
    *probed = position;
    return true;
}

bool Sweep::runStep(quint32 address, qint64 position, qint64 total) {
    setCurrentAddress(address);
    statusFrames_->changing();
    window_->setStatusText(
        QStringLiteral("%1 (%2/%3) wird bearbeitet").arg(currentText_).arg(position).arg(total));
    StepDone = false;
    if (CancelRequested) {
        statusFrames_->flush();
        platform::dialogs().message(window_->widget(), QStringLiteral("Abbruch"));
        // Start waited for the cancelled sweep to end.
        if (!endRequested_)
            window_->setStartEnabled(true);
        return false;
    }
    platform::processMessages();
    if (endRequested_)
        return false;

    // For an address text the look-up, the echo and its reply handler complete inside this call.
    window_->ping().DnsLookup(currentText_);
    if (endRequested_)
        return false;
    raiseStepFailure();

    window_->socket().ReverseDnsLookup(currentText_);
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
    if (window_->settings().probeWindow() <= 1 || CancelRequested || endRequested_)
        return;
    platform::net::EchoParams params = window_->ping().EchoParameters();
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
        window_->settings().probeInterval(), params.timeoutMs, window_->settings().probeWindow());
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
    window_->ping().CancelDnsLookup();
    // What was sent for later addresses is dropped; the step in progress keeps its own.
    if (probeAhead_) {
        in_addr current;
        current.s_addr = htonl(current_);
        probeAhead_->keepOnly(current);
    }
    // While the cancelled sweep still finishes its step, a second one must not start: Start comes
    // back when that sweep has ended.
    window_->setStartEnabled(!running_);
    window_->setCancelEnabled(false);
}

void Sweep::pingLookupDone(quint16 error) {
    runForSweep([&] {
        if (error != 0) {
            setResult(StepStatus::SilentNamed, std::nullopt,
                      Lang("Unknown Host", "Unbekannter Host"));
            return;
        }
        platform::TPing& ping = window_->ping();
        ping.Address = ping.DnsResult();
        ping.Ping();
    });
}

void Sweep::echoReply(platform::TPing* icmp, int error) {
    runForSweep([&] {
        // The second look's findings, only as far as this sweep asked for them.
        using Seen = platform::net::SecondSight::Seen;
        const platform::net::SecondSight sight =
            secondLook_ > 0 ? icmp->ReplySight() : platform::net::SecondSight{};
        step_.mac = sight.mac;
        if (error == 0 && sight.seen != Seen::None) {
            // Present without an echo answer: it counts as an answer, seen now.
            setResult(StepStatus::Present, std::nullopt, QString());
            step_.seenBy = sight.seen == Seen::Tcp ? SeenBy::Tcp : SeenBy::Arp;
            step_.tcpPort = sight.tcpPort;
            step_.answeredMs = icmp->ReplyMSecs();
            return;
        }
        if (error == 0) {
            setResult(StepStatus::Silent, std::nullopt, QString());
            step_.answeredMs.reset();
            step_.absent = sight.absent;
            if (icmp->ReplyLost())
                outcome_.replyMayBeLost();
            return;
        }
        setResult(StepStatus::Answered, icmp->ReplyRtt(), QString());
        step_.seenBy = SeenBy::Echo;
        // When the reply came, which with probe-ahead may be before this step began.
        step_.answeredMs = icmp->ReplyMSecs();
    });
}

void Sweep::setResult(StepStatus status, std::optional<quint32> rttMs, const QString& text) {
    step_.address = current_;
    step_.status = status;
    step_.rttMs = rttMs;
    step_.responseText = text;
}

void Sweep::setResult(const QString& text, qint32 status) {
    // A round trip is its milliseconds as QString::number writes them; any other text is kept.
    bool number = false;
    const uint rtt = text.toUInt(&number);
    number = number && text == QString::number(rtt);
    setResult(StepStatus(std::clamp(status, 0, 3)),
              number ? std::optional<quint32>(rtt) : std::nullopt, number ? QString() : text);
}

void Sweep::reverseLookupDone(quint16 error) {
    if (endRequested_)
        return;
    runForSweep([&] {
        names_ = error == 0 ? window_->socket().DnsResultList : QStringList{QString()};
        if (error == 0) {
            step_.name = names_.value(0);
            if (step_.status == StepStatus::Silent)
                step_.status = StepStatus::SilentNamed;
        } else {
            step_.name.clear();
        }
        platform::processMessages();
        if (!endRequested_)
            recordResult();
    });
    StepDone = true;
}

std::optional<qint64> Sweep::writtenThisSweep(quint32 address, const QString& stored) const {
    if (stored.isEmpty())
        return std::nullopt;
    // The latest range listing it wrote the file last.
    for (auto it = walked_.rbegin(); it != walked_.rend(); ++it) {
        if (address < it->first || address > it->last)
            continue;
        const qint64 row = it->firstRow + qint64(address - it->first);
        if (row >= results_.size() || results_.address(int(row)) != address)
            continue;
        const std::optional<qint64> ms = results_.lastAnswerMs(int(row));
        // Someone else may have written the line since.
        if (ms && platform::dateTimeToText(*ms) == stored)
            return ms;
        return std::nullopt;
    }
    return std::nullopt;
}

const QString& Sweep::historyPath(const QString& storedName) {
    if (path_.isEmpty() || storedName != pathName_) {
        pathName_ = storedName;
        path_ = QFileInfo(HistoryFile::fileName(storedName)).absoluteFilePath();
    }
    return path_;
}

void Sweep::recordResult() {
    QPointer<QWidget> window(window_->widget());
    platform::processMessages();
    if (!window || endRequested_)
        return;

    // The history file's name is read afresh at every use.
    const QString storedName = window_->historyFileName();
    StoredAnswer stored;
    stored.text = history_.lastAnswer(storedName, AddressText(step_.address));
    stored.ms = writtenThisSweep(step_.address, stored.text);
    // A stored text that does not read back is named when the sweep ends, not here.
    const MergedAnswer merged =
        outcome_.record(historyPath(storedName), step_.address, stored, step_.answeredMs,
                        step_.status == StepStatus::Present);
    results_.append(step_, stored, merged.answerWins);
    if (scroll_)
        scroll_->request(25);

    platform::processMessages();
    // The row is in the list: it goes to the file even when the window is going away, so the file
    // is complete up to this step.
    if (!window)
        return;
    // The history writer: the file as writing every row in turn leaves it; only this step's row
    // (the last) is new. It waits for the batch of the steps close to it.
    history_.rewrite(window_->historyFileName(), results_.size(),
                     [this](int i) { return results_.historyRow(i); });
    if (!running_ || !historyTimer_)
        history_.flush(); // a step of a test's own
    else if (history_.pending() && !historyTimer_->isActive())
        historyTimer_->start(history_.msUntilDue());
}

void Sweep::ended(bool completed) {
    // No box once the window is going away: nobody is left to read it.
    const QString unreadable = outcome_.takeUnreadableMessage();
    if (!unreadable.isEmpty() && !endRequested_)
        platform::dialogs().error(window_->widget(), unreadable);
    // Never a clean end while replies may have gone unheard: an unattended run ends with 4.
    const QString lost = outcome_.lostRepliesMessage(
        platform::net::probeBackend().repliesDropped() - droppedAtBegin_);
    if (!lost.isEmpty() && !endRequested_)
        platform::dialogs().error(window_->widget(), lost);
    // The rows for other tools, whole, at each end (in loop mode the last round's). A file that
    // cannot be written is named like any error; the summary still goes out.
    if (const std::optional<QString> results = ResultsFileArgument(platform::arguments())) {
        try {
            WriteResultsFile(platform::localPath(*results), results_.records());
        } catch (const platform::Error& e) {
            if (!endRequested_)
                platform::dialogs().error(window_->widget(), e.message());
        }
    }
    const SweepSummary summary =
        outcome_.summary(completed, historyPath(window_->historyFileName()));
    static const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    if (notice != 0)
        platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                              platform::LPARAM(reinterpret_cast<std::intptr_t>(&summary)));
}

void Sweep::end() {
    endRequested_ = true;
    window_->socket().CancelDnsLookup();
    if (probeAhead_)
        probeAhead_->clear();
}
