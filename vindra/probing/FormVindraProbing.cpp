// The probe window's sweep handlers: each forwards to the window's sweep.
#include "probe/FormVindra.h"
#include "probing/Sweep.h"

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
