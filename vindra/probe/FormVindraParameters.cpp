// The echo parameters and the history file name.
#include "FormVindra.h"

void TFormVindra::EditSizeChange(QObject*) {}
void TFormVindra::SpeedButtonReportFileNameClick(QObject*) {}
