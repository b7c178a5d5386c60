// The echo parameters and the history file name.
#include "FormVindra.h"

#include "RefusedField.h"
#include "core/EchoCheck.h"
#include "core/OfferedFileName.h"
#include "module/core/ModuleState.h"
#include "platform/ui/Dialogs.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {

QString echoReason(EchoVerdict verdict, const QString& text, const EchoParameter& parameter) {
    switch (verdict) {
    case EchoVerdict::NotWholeNumber:
    case EchoVerdict::OutOfRange:
        return Lang("\"%1\" is not used: a whole number from %2 to %3 is needed.",
                    "\"%1\" wird nicht verwendet: nötig ist eine ganze Zahl von %2 bis %3.")
            .arg(text)
            .arg(parameter.min)
            .arg(parameter.max);
    case EchoVerdict::NotSendable:
        return Lang("A time to live of %1 cannot be sent and is not used: at most %2.",
                    "Eine Lebensdauer (TTL) von %1 kann nicht gesendet werden und wird nicht "
                    "verwendet: höchstens %2.")
            .arg(text.trimmed())
            .arg(SendableMax(parameter));
    case EchoVerdict::Usable:
        break;
    }
    return QString();
}

} // namespace

bool TFormVindra::EchoParameterValue(QLineEdit* edit, const EchoParameter& parameter, int* value) {
    const EchoVerdict verdict = CheckEchoText(edit->text(), parameter, value);
    MarkRefused(edit, echoReason(verdict, edit->text(), parameter));
    return verdict == EchoVerdict::Usable;
}

void TFormVindra::EditSizeChange(QObject* Sender) {
    if (!ProbeWindowShown || LoadingSettings)
        return;
    // Each value stands on its own: a refused text is marked and keeps the value in force in
    // the echo component and the file; the others are written and applied as typed. The file
    // still gets all three keys together, the refused one with the value in force.
    struct Field {
        QLineEdit* edit;
        const EchoParameter& parameter;
        bool usable;
        int value;
    };
    Field fields[] = {{EditSize, SizeParameter, false, 0},
                      {EditTimeout, TimeoutParameter, false, 0},
                      {EditTTL, TTLParameter, false, 0}};
    bool senderRefused = false;
    for (Field& f : fields) {
        f.usable = EchoParameterValue(f.edit, f.parameter, &f.value);
        senderRefused = senderRefused || (Sender == f.edit && !f.usable);
    }
    // A refused text changes nothing in force, so there is nothing to write.
    if (senderRefused)
        return;
    QString written[3];
    for (size_t i = 0; i < 3; ++i)
        written[i] = fields[i].usable ? fields[i].edit->text()
                                      : QString::number(Settings.echoValue(fields[i].parameter));
    Settings.writeEchoParameters(written[0], written[1], written[2]);
    for (Field& f : fields)
        if (f.usable)
            Settings.setEchoValue(f.parameter, f.value);
}

void TFormVindra::EchoParameterLeft(QLineEdit* edit) {
    // Once the user leaves a refused text, the field shows the value in force again.
    if (!IsMarkedRefused(edit))
        return;
    const EchoParameter& parameter = edit == EditSize      ? SizeParameter
                                     : edit == EditTimeout ? TimeoutParameter
                                                           : TTLParameter;
    edit->setText(QString::number(Settings.echoValue(parameter)));
}

void TFormVindra::SpeedButtonReportFileNameClick(QObject*) {
    platform::FileDialogOptions options = OpenDialogReportFileName;
    options.fileName = OfferedFileName(options.initialDir, options.fileName);
    const std::optional<QString> chosen = platform::dialogs().openFile(this, options);
    if (!chosen)
        return;
    const QString fileName = QFileInfo(*chosen).absoluteFilePath();
    OpenDialogReportFileName.fileName = fileName;
    EditReportFileName->setText(fileName);
    Settings.writeReportFileName(EditReportFileName->text());
}
