// The sweep and the reply and look-up handlers.
#include "probe/FormVindra.h"

#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/loop/MessagePump.h"
#include "platform/messages/Messages.h"
#include "platform/net/ProbeAhead.h"
#include "platform/net/ProbeBackend.h"
#include "platform/ui/Dialogs.h"
#include "probing/core/HistoryFile.h"
#include "probing/core/ProbingState.h"
#include "probing/core/RangeWalk.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <memory>

namespace {

// How far the list's scroll bar moves for that many pixels, whatever unit it counts in. Per
// item, it takes the view laid out.
int scrollStep(QTreeWidget* list, int pixels) {
    if (list->verticalScrollMode() != QAbstractItemView::ScrollPerItem)
        return pixels;
    const QTreeWidgetItem* first = list->topLevelItem(0);
    const int rowHeight = first ? list->visualItemRect(first).height() : 0;
    return rowHeight > 0 ? qMax(1, (pixels + rowHeight / 2) / rowHeight) : 1;
}

// Scrolls the result list's view down by about that many pixels. While the list is hidden (its
// page is not in front, as in an automatic sweep), the scrolls wait until it is shown: Qt lays
// out every row of the list to scroll it, which at every step would make a long sweep quadratic,
// and a hidden page has not been given its size, so only a list that is shown can be scrolled
// to its end. Scrolling per item, done together they leave the position that they leave one by
// one: each moves by at least one item, while the range grows by one item per row, so a scroll
// that ran into the end would have stayed there.
class ResultScroll : public QObject {
  public:
    static ResultScroll& of(QTreeWidget* list) {
        for (QObject* child : list->children())
            if (auto* scroll = dynamic_cast<ResultScroll*>(child))
                return *scroll;
        return *new ResultScroll(list); // owned by the list
    }

    void scrollDown(int pixels) {
        if (list_->isVisible() || list_->verticalScrollMode() != QAbstractItemView::ScrollPerItem) {
            apply();
            QScrollBar* bar = list_->verticalScrollBar();
            bar->setValue(bar->value() + scrollStep(list_, pixels));
            return;
        }
        if (pending_ > 0 && pixels != pixels_)
            apply();
        pixels_ = pixels;
        ++pending_;
    }

  private:
    void apply() {
        if (pending_ == 0)
            return;
        const int count = pending_;
        pending_ = 0;
        QScrollBar* bar = list_->verticalScrollBar();
        bar->setValue(bar->value() + count * scrollStep(list_, pixels_));
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            apply();
        return false;
    }

    explicit ResultScroll(QTreeWidget* list) : QObject(list), list_(list) {
        list->installEventFilter(this);
    }

    QTreeWidget* list_;
    int pending_ = 0; // scrolls waiting, each by pixels_
    int pixels_ = 0;
};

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

void TFormVindra::PingButtonClick(QObject*) {
    if (sweepRunning_ || DestroyPending())
        return;
    sweepRunning_ = true;
    sweepEndRequested_ = false;
    stepFailure_ = nullptr;
    // The window outlives its handlers (the template defers its deletion), but the flag is reset
    // through a guarded pointer all the same, in case the sweep was called from outside one.
    // However the sweep ends, nothing it sent ahead stays under way.
    struct Running {
        QPointer<TFormVindra> window;
        ~Running() {
            if (!window)
                return;
            window->sweepRunning_ = false;
            if (window->probeAhead_)
                window->probeAhead_->clear();
        }
    } running{this};
    if (!probeAhead_) {
        probeAhead_ = std::make_shared<platform::net::ProbeAhead>();
        PingProbe->Ahead = probeAhead_;
        WSocketProbe->Ahead = probeAhead_;
    }
    probeAhead_->setInterval(Settings.probeInterval());

    outcome_.beginRun();
    bool ended = false;
    try {
        for (;;) {
            qint64 probed = 0;
            outcome_.begin();
            ended = false;
            const bool completed = RunSweep(&probed);
            ended = true;
            SweepEnded(completed);
            if (!completed)
                return;
            // Loop mode is read once per sweep. A sweep with nothing to probe never lets the
            // message loop run, so it does not start again: nothing could stop it.
            if (!CheckBoxEndlosschleife->isChecked() || CancelRequested || probed == 0)
                return;
        }
    } catch (...) {
        // Cancel, pressed while the failing step ran, has already been disabled: Start is what
        // it left usable.
        if (CancelRequested && !sweepEndRequested_)
            PingButton->setEnabled(true);
        if (!ended)
            SweepEnded(false);
        throw;
    }
}

bool TFormVindra::RunSweep(qint64* probed) {
    ListView->clear();
    CancelRequested = false;
    PingButton->setEnabled(false);
    CancelButton->setEnabled(true);
    qint64 total = 0;
    qint64 position = 0;

    // Counting pass; it also refuses every ticked range the walk could not end before any
    // address is probed.
    const int countRows = ListViewRanges->topLevelItemCount();
    for (int row = 0; row < countRows; ++row) {
        const RangeEntry range = RangeAt(row);
        if (range.ticked)
            total += RangeWalk(range.start, range.end).count();
    }

    // Probing pass: each range is read when the pass reaches it. A position that lost its range
    // meanwhile reads as an unticked one.
    const int probeRows = ListViewRanges->topLevelItemCount();
    for (int row = 0; row < probeRows; ++row) {
        const RangeEntry range = RangeAt(row);
        if (!range.ticked)
            continue;
        RangeWalk walk(range.start, range.end);
        RangeWalk ahead = walk;
        bool aheadLeft = true;
        do {
            FeedAhead(&ahead, &aheadLeft);
            if (!RunStep(AddressText(walk.current()), ++position, total))
                return false;
        } while (walk.next());
    }

    PingButton->setEnabled(true);
    CancelButton->setEnabled(false);
    SetStatusText(Lang("All Ranges ready !", "Alle Ranges wurden abgearbeitet !"));
    *probed = position;
    return true;
}

bool TFormVindra::RunStep(const QString& address, qint64 position, qint64 total) {
    AnswerTime.clear();
    CurrentAddress = address;
    SetStatusText(
        QStringLiteral("%1 (%2/%3) wird bearbeitet").arg(CurrentAddress).arg(position).arg(total));
    StepDone = false;
    if (CancelRequested) {
        platform::dialogs().message(this, QStringLiteral("Abbruch"));
        // Start waited for the cancelled sweep to end.
        if (!sweepEndRequested_)
            PingButton->setEnabled(true);
        return false;
    }
    platform::processMessages();
    if (sweepEndRequested_)
        return false;

    // For an address text the look-up, the echo and its reply handler complete inside this call.
    PingProbe->DnsLookup(CurrentAddress);
    if (sweepEndRequested_)
        return false;
    RaiseStepFailure();

    WSocketProbe->ReverseDnsLookup(CurrentAddress);
    // Sleeps until the next event rather than spinning; the look-up's end is one.
    while (!StepDone && !sweepEndRequested_)
        platform::waitForEvent();
    if (sweepEndRequested_)
        return false;
    RaiseStepFailure();
    return true;
}

void TFormVindra::FeedAhead(RangeWalk* walk, bool* left) {
    // With a window of 1 each step sends its own echo and look-up, one after the other.
    if (Settings.probeWindow() <= 1 || CancelRequested || sweepEndRequested_)
        return;
    platform::net::EchoParams params;
    params.ttl = PingProbe->TTL;
    params.size = PingProbe->Size;
    params.timeoutMs = PingProbe->Timeout;
    params.flags = PingProbe->Flags;
    // Values that cannot travel are refused by the step itself, with its message.
    if (params.ttl < 0 || params.ttl > 255 || params.size < 0 ||
        params.size > platform::net::kMaxEchoData || params.timeoutMs < 0 || params.flags < 0 ||
        params.flags > 255) {
        probeAhead_->clear();
        return;
    }
    // Values changed since the requests ahead were sent: they are sent again with these.
    probeAhead_->retune(params);
    // Never more replies under way than the socket can keep while the loop is busy elsewhere.
    const int window =
        std::min(Settings.probeWindow(), platform::net::probeBackend().echoCapacity(params.size));
    while (*left && probeAhead_->size() < window) {
        platform::net::parseDotted(AddressText(walk->current()), &params.target);
        probeAhead_->add(params);
        *left = walk->next();
    }
}

void TFormVindra::RunForSweep(const std::function<void()>& body) {
    if (!sweepRunning_) {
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

void TFormVindra::RaiseStepFailure() {
    if (!stepFailure_)
        return;
    std::exception_ptr failure = stepFailure_;
    stepFailure_ = nullptr;
    std::rethrow_exception(failure);
}

void TFormVindra::CancelButtonClick(QObject*) {
    CancelRequested = true;
    PingProbe->CancelDnsLookup();
    // What was sent for later addresses is dropped; the step in progress keeps its own.
    in_addr current;
    if (probeAhead_ && platform::net::parseDotted(CurrentAddress, &current))
        probeAhead_->keepOnly(current);
    // While the cancelled sweep still finishes its step, a second one must not start: Start comes
    // back when that sweep has ended.
    PingButton->setEnabled(!sweepRunning_);
    CancelButton->setEnabled(false);
}

void TFormVindra::PingProbeDnsLookupDone(QObject*, quint16 Error) {
    RunForSweep([&] {
        if (Error != 0) {
            SetResult(Lang("Unknown Host", "Unbekannter Host"), 1);
            return;
        }
        PingProbe->Address = PingProbe->DnsResult();
        PingProbe->Ping();
    });
}

void TFormVindra::PingProbeEchoReply(QObject*, platform::TPing* Icmp, int Error) {
    RunForSweep([&] {
        if (Error == 0) {
            SetResult(QString(), 0);
            AnswerTime.clear();
            return;
        }
        SetResult(QString::number(Icmp->ReplyRtt()), 2);
        // When the reply came, which with probe-ahead may be before this step began.
        AnswerTime = platform::dateTimeToText(Icmp->ReplyTime());
    });
}

void TFormVindra::SetResult(const QString& Text, qint32 Status) {
    ResultAddress = CurrentAddress;
    ResultText = Text;
    ResultStatus = Status;
}

void TFormVindra::WSocketProbeDnsLookupDone(QObject*, quint16 Error) {
    if (sweepEndRequested_)
        return;
    RunForSweep([&] {
        const QStringList lines = Error == 0 ? WSocketProbe->DnsResultList : QStringList{QString()};
        // Most steps leave the memo as the one before did; clearing and filling it again would
        // lay its document out anew each time.
        if (!Holds(Memo1, lines)) {
            Memo1->clear();
            for (const QString& line : lines)
                Memo1->appendPlainText(line);
        }
        if (Error == 0) {
            DnsName = Memo1->document()->firstBlock().text();
            if (ResultStatus == 0)
                ResultStatus = 1;
        } else {
            DnsName.clear();
        }
        platform::processMessages();
        if (!sweepEndRequested_)
            RecordResult();
    });
    StepDone = true;
}

void TFormVindra::RecordResult() {
    QPointer<TFormVindra> self(this);
    platform::processMessages();
    if (!self || sweepEndRequested_)
        return;

    // The history file's name is read afresh at every use.
    const QString storedName = EditReportFileName->text();
    const QString storedText = history_.lastAnswer(storedName, ResultAddress);
    // A stored text that does not read back is named when the sweep ends, not here.
    const QString lastAnswer =
        outcome_.record(QFileInfo(HistoryFile::fileName(storedName)).absoluteFilePath(),
                        ResultAddress, storedText, AnswerTime);

    auto* item = new QTreeWidgetItem(QStringList{ResultAddress, ResultText, DnsName, lastAnswer});
    item->setIcon(0, QIcon(ImageList.image(ResultStatus)));
    ListView->addTopLevelItem(item);
    ResultScroll::of(ListView).scrollDown(25);

    platform::processMessages();
    // The row is in the list: it goes to the file even when the window is going away, so the file
    // is complete up to this step.
    if (!self)
        return;
    // Every row is rewritten; history_ touches only the lines that this changes.
    history_.rewrite(EditReportFileName->text(), ListView->topLevelItemCount(), [this](int i) {
        const QTreeWidgetItem* row = ListView->topLevelItem(i);
        return HistoryRow{row->text(0), row->text(3)};
    });
}

void TFormVindra::SweepEnded(bool completed) {
    // No box once the window is going away: nobody is left to read it.
    const QString unreadable = outcome_.takeUnreadableMessage();
    if (!unreadable.isEmpty() && !sweepEndRequested_)
        platform::dialogs().error(this, unreadable);
    const QString file =
        QFileInfo(HistoryFile::fileName(EditReportFileName->text())).absoluteFilePath();
    const SweepSummary summary = outcome_.summary(completed, file);
    static const unsigned notice = platform::RegisterWindowMessage(SweepEndedMessageName);
    if (notice != 0)
        platform::SendMessage(platform::HWND_BROADCAST, notice, 0,
                              platform::LPARAM(reinterpret_cast<std::intptr_t>(&summary)));
}

void TFormVindra::EndActivity() {
    // The window is being destroyed while a handler runs: the sweep ends at its next chance, and
    // a reverse look-up still pending reports nothing more.
    sweepEndRequested_ = true;
    WSocketProbe->CancelDnsLookup();
    if (probeAhead_)
        probeAhead_->clear();
}
