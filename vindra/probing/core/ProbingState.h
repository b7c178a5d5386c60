#pragma once

#include <QString>
#include <QtGlobal>

// The variables one running sweep shares with the reply and look-up handlers.
extern bool CancelRequested;
extern bool StepDone;
extern QString CurrentAddress;
extern QString ResultAddress;
extern QString ResultText;
extern qint32 ResultStatus;
extern QString DnsName;
extern QString AnswerTime;
