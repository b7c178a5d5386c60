// The sweep and the reply and look-up handlers.
#include "probe/FormVindra.h"

#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "probing/core/HistoryFile.h"
#include "probing/core/HistoryMerge.h"
#include "probing/core/ProbingState.h"
#include "probing/core/RangeWalk.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTreeWidget>
#include <memory>

namespace {

// Scrolls a list's view down by about that many pixels, whatever unit its scroll bar counts in.
void scrollDown(QTreeWidget* list, int pixels) {
    QScrollBar* bar = list->verticalScrollBar();
    int step = pixels;
    if (list->verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
        const QTreeWidgetItem* first = list->topLevelItem(0);
        const int rowHeight = first ? list->visualItemRect(first).height() : 0;
        step = rowHeight > 0 ? qMax(1, (pixels + rowHeight / 2) / rowHeight) : 1;
    }
    bar->setValue(bar->value() + step);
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
    struct Running {
        QPointer<TFormVindra> window;
        ~Running() {
            if (window)
                window->sweepRunning_ = false;
        }
    } running{this};

    try {
        for (;;) {
            qint64 probed = 0;
            if (!RunSweep(&probed))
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
        do {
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
        AnswerTime = platform::dateTimeToText(platform::currentDateTime());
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
        Memo1->clear();
        if (Error == 0) {
            for (const QString& line : WSocketProbe->DnsResultList)
                Memo1->appendPlainText(line);
            DnsName = Memo1->document()->firstBlock().text();
            if (ResultStatus == 0)
                ResultStatus = 1;
        } else {
            Memo1->appendPlainText(QString());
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
    const HistoryFile stored(EditReportFileName->text());
    QString lastAnswer;
    const QString storedText = stored.lastAnswer(ResultAddress);
    try {
        lastAnswer = MergedLastAnswer(storedText, AnswerTime);
    } catch (const platform::Error& e) {
        throw platform::Error(
            QStringLiteral(
                "The last answer of %1 stored in the history file \"%2\" cannot be used: %3")
                .arg(ResultAddress, stored.fileName(), e.message()));
    }

    auto* item = new QTreeWidgetItem(QStringList{ResultAddress, ResultText, DnsName, lastAnswer});
    item->setIcon(0, QIcon(ImageList.image(ResultStatus)));
    ListView->addTopLevelItem(item);
    scrollDown(ListView, 25);

    platform::processMessages();
    // The row is in the list: it goes to the file even when the window is going away, so the file
    // is complete up to this step.
    if (!self)
        return;
    QList<QPair<QString, QString>> rows;
    rows.reserve(ListView->topLevelItemCount());
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListView->topLevelItem(i);
        rows.append({row->text(0), row->text(3)});
    }
    HistoryFile(EditReportFileName->text()).rewrite(rows);
}

void TFormVindra::EndActivity() {
    // The window is being destroyed while a handler runs: the sweep ends at its next chance, and
    // a reverse look-up still pending reports nothing more.
    sweepEndRequested_ = true;
    WSocketProbe->CancelDnsLookup();
}
