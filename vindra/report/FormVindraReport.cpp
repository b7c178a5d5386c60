// The report page.
#include "probe/FormVindra.h"

#include "module/core/ModuleState.h"
#include "platform/locale/DateTimeText.h"
#include "platform/process/Process.h"
#include "platform/ui/UpDown.h"
#include "report/core/HistoryFileText.h"
#include "report/core/Report.h"
#include "report/core/ReportFile.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>

void TFormVindra::CheckBoxReportFileAnzeigenClick(QObject*) {
    GroupBox1->setVisible(CheckBoxReportFileAnzeigen->isChecked());
}

void TFormVindra::SpeedButton1Click(QObject*) {
    RichEditReport->clear();
    const ReportFilter filter{UpDownTage->position(), CheckBox1->isChecked(), English()};
    GenerateReport(platform::localPath(EditReportFileName->text()), platform::currentDateTime(),
                   filter, [this](const QString& line) { RichEditReport->appendPlainText(line); });
}

void TFormVindra::SpeedButtonSaveReportClick(QObject*) {
    const std::optional<QString> name = platform::dialogs().saveFile(this, SaveDialogReport);
    if (!name)
        return;
    SaveDialogReport.fileName = *name;
    SaveReportFile(*name, RichEditReport->toPlainText());
}

void TFormVindra::TabSheetReportShow(QObject*) {
    RichEditReportFile->clear();
    const QString name = EditReportFileName->text();
    GroupBox1->setTitle(QStringLiteral("Report File:") + name);
    RichEditReportFile->setPlainText(HistoryFileText(platform::localPath(name)));
}
