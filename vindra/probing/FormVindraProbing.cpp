// The probe window's sweep handlers: each forwards to the window's sweep.
#include "probe/FormVindra.h"
#include "probing/Sweep.h"
#include "probing/SweepWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

namespace {

// The probe window as its sweep sees it.
class ProbeWindowLink : public SweepWindow {
  public:
    explicit ProbeWindowLink(TFormVindra& window) : w_(window) {}

    QWidget* widget() override { return &w_; }
    bool destroyPending() const override { return w_.DestroyPending(); }
    int rangeCount() const override { return w_.ListViewRanges->topLevelItemCount(); }
    RangeEntry rangeAt(int row) const override { return w_.RangeAt(row); }
    QString historyFileName() const override { return w_.EditReportFileName->text(); }
    bool loopMode() const override { return w_.CheckBoxEndlosschleife->isChecked(); }
    QWidget* statusLine() override { return w_.StatusBarProbe; }
    void setStatusText(const QString& text) override { w_.SetStatusText(text); }
    void setStartEnabled(bool enabled) override { w_.PingButton->setEnabled(enabled); }
    void setCancelEnabled(bool enabled) override { w_.CancelButton->setEnabled(enabled); }
    platform::TPing& ping() override { return *w_.PingProbe; }
    platform::TWSocket& socket() override { return *w_.WSocketProbe; }
    const ProbeSettings& settings() const override { return w_.Settings; }

    void showNames(const QStringList& lines) override {
        // Cleared and filled again only when it holds other lines, so as not to lay it out anew.
        QPlainTextEdit* memo = w_.Memo1;
        if (holds(memo, lines))
            return;
        memo->clear();
        for (const QString& line : lines)
            memo->appendPlainText(line);
    }

  private:
    // Whether the memo holds exactly these lines, one block each, as clearing it and appending
    // them leaves it.
    static bool holds(const QPlainTextEdit* memo, const QStringList& lines) {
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

    TFormVindra& w_;
};

} // namespace

std::unique_ptr<Sweep> TFormVindra::MakeSweep() {
    return std::make_unique<Sweep>(std::make_unique<ProbeWindowLink>(*this));
}

void TFormVindra::PingButtonClick(QObject*) {
    sweep_->run();
}

void TFormVindra::CancelButtonClick(QObject*) {
    sweep_->cancel();
}

void TFormVindra::PingProbeDnsLookupDone(QObject*, quint16 Error) {
    sweep_->pingLookupDone(Error);
}

void TFormVindra::PingProbeEchoReply(QObject*, platform::TPing* Icmp, int Error) {
    sweep_->echoReply(Icmp, Error);
}

void TFormVindra::SetResult(const QString& Text, qint32 Status) {
    sweep_->setResult(Text, Status);
}

void TFormVindra::WSocketProbeDnsLookupDone(QObject*, quint16 Error) {
    sweep_->reverseLookupDone(Error);
}

void TFormVindra::RecordResult() {
    sweep_->recordResult();
}

void TFormVindra::SpeedButtonDeleteListeClick(QObject*) {
    sweep_->clearResults();
}

bool TFormVindra::SweepRunning() const {
    return sweep_->running();
}

void TFormVindra::EndActivity() {
    // The window is being destroyed while a handler runs: the sweep ends at its next chance, and
    // a reverse look-up still pending reports nothing more.
    sweep_->end();
}
