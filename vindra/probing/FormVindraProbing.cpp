// The sweep and the reply and look-up handlers.
#include "probe/FormVindra.h"

void TFormVindra::PingButtonClick(QObject*) {}
void TFormVindra::CancelButtonClick(QObject*) {}
void TFormVindra::WSocketProbeDnsLookupDone(QObject*, quint16) {}
void TFormVindra::PingProbeDnsLookupDone(QObject*, quint16) {}
void TFormVindra::PingProbeEchoReply(QObject*, platform::TPing*, int) {}
void TFormVindra::SetResult(const QString&, qint32) {}
void TFormVindra::RecordResult() {}
void TFormVindra::EndActivity() {}
