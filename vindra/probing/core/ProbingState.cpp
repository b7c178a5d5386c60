#include "ProbingState.h"

bool CancelRequested = false;
bool StepDone = false;
QString CurrentAddress;
QString ResultAddress;
QString ResultText;
qint32 ResultStatus = 0;
QString DnsName;
QString AnswerTime;
