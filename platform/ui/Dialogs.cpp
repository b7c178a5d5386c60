/*
 * Shows the module's modal boxes and file dialogs, or plays them from a script. Callers reach the
 * service in use through dialogs(), which makes the Qt-based one on demand; setDialogs puts
 * another in its place, such as ScriptedDialogs. That one opens no window: it appends each request
 * to `shown` and takes its replies from the front of two queues, filled beforehand. A cancelled
 * file dialog comes back as an empty optional from either kind.
 */
#include "Dialogs.h"

#include "../Error.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace platform {

namespace {

// The plain boxes carry the application's name as caption, as the system's simple boxes do.
QString applicationCaption() {
    return QGuiApplication::applicationDisplayName();
}

// Blocks in the dialog's own event loop until the user answers. A cancelled dialog and an accepted
// one without a file both give nullopt, so callers have one case to handle.
std::optional<QString> runFileDialog(QWidget* parent, const FileDialogOptions& options,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    // Qt's own dialog: the same on every desktop and usable under the offscreen platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(options.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The option is a negative one, hence the inversion: confirmOverwrite = false switches Qt's
    // question about an existing file off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    if (!options.filter.isEmpty())
        dialog.setNameFilter(options.filter);
    if (!options.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(options.defaultSuffix);

    // The folder goes in before the name, because a relative name is resolved against the folder
    // the dialog has at that moment.
    if (!options.initialDir.isEmpty())
        dialog.setDirectory(options.initialDir);
    // A relative name with a folder part stays relative to the dialog's folder.
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    // Both file modes used above allow a single selection, so the first entry is the whole answer.
    return chosen.front();
}

// The boxes show their text as it stands: a file or host name that looks like markup is not
// drawn as markup.
class RealDialogs : public Dialogs {
  public:
    void message(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, applicationCaption(), shownText(text, true),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    bool question(QWidget* parent, const QString& text, const QString& title) override {
        QMessageBox box(QMessageBox::NoIcon, shownText(title), shownText(text, true),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape or closing the box counts as No, while Enter takes the default, Yes.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    void error(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Critical, applicationCaption(), shownText(text, true),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) override {
        return runFileDialog(parent, options, QFileDialog::AcceptOpen);
    }

    std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) override {
        return runFileDialog(parent, options, QFileDialog::AcceptSave);
    }
};

// One service for the process: the library is shared, so host and module see the same one.
std::unique_ptr<Dialogs>& current() {
    static std::unique_ptr<Dialogs> dialogs;
    return dialogs;
}

} // namespace

Dialogs::~Dialogs() = default;

// The reference holds until the next setDialogs, which destroys the object behind it; fetch it
// anew for each use rather than keeping it.
Dialogs& dialogs() {
    std::unique_ptr<Dialogs>& d = current();
    if (!d)
        d = std::make_unique<RealDialogs>();
    return *d;
}

void setDialogs(std::unique_ptr<Dialogs> dialogs) {
    current() = std::move(dialogs);
}

void ScriptedDialogs::message(QWidget*, const QString& text) {
    shown.push_back({Kind::Message, text, QString(), {}});
}

void ScriptedDialogs::note(const QString& text) {
    shown.push_back({Kind::Note, text, QString(), {}});
}

bool ScriptedDialogs::question(QWidget*, const QString& text, const QString& title) {
    shown.push_back({Kind::Question, text, title, {}});
    // The request is recorded even when the script has run out, so a test still sees a question it
    // did not expect.
    if (questionAnswers.empty())
        return false;
    const bool answer = questionAnswers.front();
    questionAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::error(QWidget*, const QString& text) {
    shown.push_back({Kind::Error, text, QString(), {}});
}

namespace {
// A nullopt in the queue plays a cancelled dialog, just as an empty queue does. With {"a.txt",
// nullopt} the first call gives a.txt, the second and any later one nullopt.
std::optional<QString> nextFileAnswer(std::deque<std::optional<QString>>& answers) {
    std::optional<QString> answer;
    if (!answers.empty()) {
        answer.swap(answers.front());
        answers.pop_front();
    }
    return answer;
}
} // namespace

std::optional<QString> ScriptedDialogs::openFile(QWidget*, const FileDialogOptions& options) {
    shown.push_back({Kind::OpenFile, options.fileName, options.initialDir, options});
    return nextFileAnswer(fileAnswers);
}

std::optional<QString> ScriptedDialogs::saveFile(QWidget*, const FileDialogOptions& options) {
    shown.push_back({Kind::SaveFile, options.fileName, options.initialDir, options});
    return nextFileAnswer(fileAnswers);
}

// Keeps the order in which the requests came, so a test can compare the whole list.
QStringList ScriptedDialogs::texts(Kind kind) const {
    QStringList result;
    for (const Shown& s : shown)
        if (s.kind == kind)
            result << s.text;
    return result;
}

} // namespace platform
