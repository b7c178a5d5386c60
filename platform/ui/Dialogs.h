#pragma once

#include "../Export.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QWidget;

namespace platform {

struct FileDialogOptions {
    QString initialDir;    // empty: the dialog's own choice
    QString fileName;      // offered file name, may hold a folder
    QString filter;        // Qt name filters ("Text (*.txt);;All (*)"); empty: none
    QString defaultSuffix; // empty: none
    bool mustExist = false;
    bool confirmOverwrite = false;
};

// Every modal box and file dialog of the module goes through here, so tests can answer them.
class PLATFORM_API Dialogs {
  public:
    virtual ~Dialogs();
    virtual void message(QWidget* parent, const QString& text) = 0; // plain box, one OK button
    virtual bool question(QWidget* parent, const QString& text,
                          const QString& title) = 0;              // Yes/No, no icon
    virtual void error(QWidget* parent, const QString& text) = 0; // the standard error box
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& options) = 0;
    // A remark nobody has to answer: where someone watches, the caller shows it itself (a
    // tooltip); a run that nobody watches writes it as a note.
    virtual void note(const QString& text) { (void)text; }
};

PLATFORM_API Dialogs& dialogs();
PLATFORM_API void setDialogs(std::unique_ptr<Dialogs> dialogs); // nullptr: the real ones

// A double that records what was shown and answers from a script.
class PLATFORM_API ScriptedDialogs : public Dialogs {
  public:
    enum class Kind { Message, Question, Error, OpenFile, SaveFile, Note };
    struct Shown {
        Kind kind;
        QString text;  // message text, or the offered file name for file dialogs
        QString title; // question title, or the initial folder for file dialogs
        FileDialogOptions options;
    };

    std::deque<bool> questionAnswers;               // default when empty: No
    std::deque<std::optional<QString>> fileAnswers; // default when empty: cancelled
    std::vector<Shown> shown;

    void message(QWidget*, const QString& text) override;
    bool question(QWidget*, const QString& text, const QString& title) override;
    void error(QWidget*, const QString& text) override;
    std::optional<QString> openFile(QWidget*, const FileDialogOptions& options) override;
    std::optional<QString> saveFile(QWidget*, const FileDialogOptions& options) override;
    void note(const QString& text) override;

    QStringList texts(Kind kind) const;
};

} // namespace platform
