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
#include <QStringList>

void TFormVindra::CheckBoxReportFileAnzeigenClick(QObject*) {
    GroupBox1->setVisible(CheckBoxReportFileAnzeigen->isChecked());
}

void TFormVindra::SpeedButton1Click(QObject*) {
    RichEditReport->clear();
    const ReportFilter filter{UpDownTage->position(), CheckBox1->isChecked(), English()};
    // The view is filled once: appending line by line is slow for a long history. The lines
    // made before a value that does not read back are shown as well.
    QStringList lines;
    const auto show = [&] { RichEditReport->setPlainText(lines.join(QLatin1Char('\n'))); };
    try {
        GenerateReport(platform::localPath(EditReportFileName->text()), platform::currentDateTime(),
                       filter, [&lines](const QString& line) { lines << line; });
    } catch (...) {
        show();
        throw;
    }
    show();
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
