// The report page.
#include "probe/FormVindra.h"

#include "module/core/ModuleState.h"
#include "platform/locale/DateTimeText.h"
#include "platform/process/Process.h"
#include "platform/ui/PlainTextView.h"
#include "platform/ui/UpDown.h"
#include "probing/Sweep.h"
#include "probing/core/HistoryFile.h"
#include "report/ViewJob.h"
#include "report/core/HistoryFileText.h"
#include "report/core/Report.h"
#include "report/core/ReportFile.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QStringList>
#include <sys/stat.h>

namespace {

// The file's identity as the history file keeps it: device, inode, mode, links, size, change
// and modification times. Empty when there is no such file.
QByteArray fileIdentity(const QString& path) {
    struct stat s {};
    if (stat(QFile::encodeName(path).constData(), &s) != 0)
        return QByteArray();
    const qint64 fields[] = {
        qint64(s.st_dev),          qint64(s.st_ino),         qint64(s.st_mode),
        qint64(s.st_nlink),        qint64(s.st_size),        qint64(s.st_ctim.tv_sec),
        qint64(s.st_ctim.tv_nsec), qint64(s.st_mtim.tv_sec), qint64(s.st_mtim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char*>(fields), sizeof fields);
}

// A history above this size (some 130 000 lines) is read on a worker: reading it would hold up
// the window longer than a frame or two.
bool onWorker(const QString& path) {
    struct stat s {};
    return stat(QFile::encodeName(path).constData(), &s) == 0 && s.st_size > (qint64(4) << 20);
}

} // namespace

void TFormVindra::CheckBoxReportFileAnzeigenClick(QObject*) {
    GroupBox1->setVisible(CheckBoxReportFileAnzeigen->isChecked());
}

void TFormVindra::SpeedButton1Click(QObject*) {
    // A running sweep's rows that wait for their batch are in the file for every reader.
    Probing().flushHistory();
    const QString path = HistoryFile::fileName(EditReportFileName->text());
    const QDateTime now = platform::currentDateTime();
    const ReportFilter filter{UpDownTage->position(), CheckBox1->isChecked(), English()};
    // The lines made before a value that does not read back are shown as well.
    FillFromJob(RichEditReport, this, onWorker(path), [path, now, filter] {
        ViewText lines;
        try {
            GenerateReport(path, now, filter, [&lines](const QString& line) {
                lines.text += line;
                lines.text += QLatin1Char('\n');
            });
        } catch (...) {
            lines.error = std::current_exception();
        }
        lines.text.chop(1); // the line feed after the last line
        return lines;
    });
}

void TFormVindra::SpeedButtonSaveReportClick(QObject*) {
    const std::optional<QString> name = platform::dialogs().saveFile(this, SaveDialogReport);
    if (!name)
        return;
    SaveDialogReport.fileName = *name;
    FinishViewJob(RichEditReport);
    SaveReportFile(*name, RichEditReport->toPlainText());
}

void TFormVindra::TabSheetReportShow(QObject*) {
    const QString name = EditReportFileName->text();
    GroupBox1->setTitle(QStringLiteral("Report File:") + name);
    // A long history takes a while to load, so the viewer is loaded again only when it would
    // show something else: another name, a file changed since, or text typed into the viewer.
    const QString path = HistoryFile::fileName(name);
    Probing().flushHistory();
    const QByteArray identity = fileIdentity(path);
    if (viewerLoaded_ && path == viewerPath_ && identity == viewerIdentity_ &&
        !RichEditReportFile->isModified())
        return;
    viewerLoaded_ = false;
    viewerPath_ = path;
    viewerIdentity_ = identity;
    FillFromJob(
        RichEditReportFile, this, onWorker(path),
        [path, identity] {
            ViewText text;
            try {
                text.text = HistoryFileText(path);
            } catch (...) {
                text.error = std::current_exception();
            }
            // What was read is what the identity before the read describes, unless the file
            // changed meanwhile; then the next show reads it again.
            text.flag = !text.error && fileIdentity(path) == identity;
            return text;
        },
        [this](bool read) { viewerLoaded_ = read; });
}
