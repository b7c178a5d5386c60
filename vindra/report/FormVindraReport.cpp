// The report page.
#include "probe/FormVindra.h"

void TFormVindra::CheckBoxReportFileAnzeigenClick(QObject*) {}
void TFormVindra::SpeedButton1Click(QObject*) {}
void TFormVindra::SpeedButtonSaveReportClick(QObject*) {}
void TFormVindra::TabSheetReportShow(QObject*) {}
