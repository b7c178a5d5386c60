/*
 * Shows the host's main window, whose menu and toolbar steer the module in two ways: direct calls
 * on the ModuleLibrary, and window messages sent to the newest window that is not the host's. News
 * comes back through a handler registered with the platform layer, which shows a sweep's summary
 * or brings the host forward, and through a timer that asks the module for its state twice a
 * second. The place last asked for the module's window is kept in modulePlace_, from which the
 * move and resize dialogs start.
 */
#include "HostWindow.h"

#include "HostLanguage.h"
#include "ModulePlace.h"

#include "platform/ui/PlainText.h"
#include "vindra/module/ModuleApi.h"
#include "vindra/probing/core/SweepSummary.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

namespace {

// "1 h 2 min", "3 min 4 s", "5.2 s": as exact as a glance at the status bar wants.
QString duration(qint64 ms) {
    // Cut to whole seconds, which also choose the form: 3725000 ms is 3725 s, and 3725 % 3600 =
    // 125, 125 / 60 = 2 gives "1 h 2 min".
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QCoreApplication::translate("HostWindow", "%1 h %2 min")
            .arg(s / 3600)
            .arg(s % 3600 / 60);
    if (s >= 60)
        return QCoreApplication::translate("HostWindow", "%1 min %2 s").arg(s / 60).arg(s % 60);
    // The tenths come from the milliseconds, not from s, which has lost them. HostLocale gives the
    // decimal sign: 5230 ms is "5.2 s" in English and "5,2 s" in German.
    return QCoreApplication::translate("HostWindow", "%1 s")
        .arg(HostLocale().toString(double(ms) / 1000, 'f', 1));
}

QString summaryText(const SweepSummary& s) {
    const QString end = s.completed ? QCoreApplication::translate("HostWindow", "Sweep ended")
                                    : QCoreApplication::translate("HostWindow", "Sweep stopped");
    // Hosts seen only by the second look are named where there are some.
    if (s.present == 0)
        return QCoreApplication::translate("HostWindow",
                                           "%1: swept %2, answered %3, silent %4 in %5")
            .arg(end)
            .arg(s.swept)
            .arg(s.answered)
            .arg(s.silent)
            .arg(duration(s.elapsedMs));
    // Here %4 is the hosts present without an echo and %5 the silent ones, while in the shorter
    // text above %4 is the silent ones. The arguments go in by number, so a change to either text
    // or its translation must keep to its own order.
    return QCoreApplication::translate(
               "HostWindow", "%1: swept %2, answered %3, present without echo %4, silent %5 in %6")
        .arg(end)
        .arg(s.swept)
        .arg(s.answered)
        .arg(s.present)
        .arg(s.silent)
        .arg(duration(s.elapsedMs));
}

} // namespace

int TitleWidth(const QString& title) {
    // The window manager draws the title in its title font, beside an icon and three buttons; a
    // dialog narrower than that shows the title cut short.
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // The allowance grows with the title font: a height of 24 gives 8 * 24 = 192 pixels, while a
    // height of 16 gives 128 and so falls back to 160.
    return metrics.horizontalAdvance(title) + qMax(160, 8 * metrics.height());
}

namespace {

// Asks for two whole numbers; false when the user cancels.
bool askPair(QWidget* parent, const QString& title, const QString& first, const QString& second,
             int* a, int* b) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    // The layout, boxes and buttons belong to the dialog, which lives on the stack: they are still
    // there when the values are read after exec, and go with it on return.
    auto* form = new QFormLayout(&dialog);
    auto* one = new QSpinBox(&dialog);
    auto* two = new QSpinBox(&dialog);
    for (QSpinBox* box : {one, two})
        box->setRange(0, 32767);
    // The range has to be set before the value, since a new QSpinBox ends at 99 and would cut a
    // width of 600 down to that. A value outside the range is clamped as well: a left edge of -40
    // starts as 0, and OK then hands back 0.
    one->setValue(*a);
    two->setValue(*b);
    form->addRow(first, one);
    form->addRow(second, two);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    dialog.setMinimumWidth(TitleWidth(title));
    // exec runs an event loop of its own, so the poll timer goes on while the dialog is open. On
    // Cancel *a and *b keep the caller's numbers.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *a = one->value();
    *b = two->value();
    return true;
}

} // namespace

HostWindow::HostWindow(ModuleLibrary& module, unsigned moduleMessage,
                       std::function<void(const QRect& outer)> openModule)
    : module_(module), moduleMessage_(moduleMessage), openModule_(std::move(openModule)) {
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(QStringLiteral("Vindra"));

    QMenu* moduleMenu = menuBar()->addMenu(QCoreApplication::translate("HostWindow", "&Module"));
    QToolBar* tools = addToolBar(QCoreApplication::translate("HostWindow", "Module"));
    tools->setObjectName(QStringLiteral("HostToolBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->setMovable(false);
    // addCommand has already put the action in the menu; the toolbar gets the same QAction, so the
    // text, shortcut and handler exist once.
    const auto both = [&](QAction* action) { tools->addAction(action); };

    both(addCommand(moduleMenu,
                    QCoreApplication::translate("HostWindow", "&Show the module window"),
                    QKeySequence(Qt::CTRL | Qt::Key_M), "HostShow", [this] { showModule(); }));
    // Unlike Show, this opens nothing: without a module window, sendCommand only says so in the
    // status bar.
    both(addCommand(moduleMenu, QCoreApplication::translate("HostWindow", "&Bring it to the front"),
                    QKeySequence(Qt::CTRL | Qt::Key_F), "HostFront", [this] {
                        sendCommand(CommandShow, 0,
                                    QCoreApplication::translate(
                                        "HostWindow", "Brought the module window to the front."));
                    }));
    moduleMenu->addSeparator();
    addCommand(moduleMenu, QCoreApplication::translate("HostWindow", "Mo&ve the module window..."),
               QKeySequence(Qt::CTRL | Qt::Key_L), "HostMove", [this] { moveModule(); });
    addCommand(moduleMenu,
               QCoreApplication::translate("HostWindow", "&Resize the module window..."),
               QKeySequence(Qt::CTRL | Qt::Key_R), "HostResize", [this] { resizeModule(); });
    moduleMenu->addSeparator();
    both(addCommand(moduleMenu, QCoreApplication::translate("HostWindow", "S&ave changes"),
                    QKeySequence::Save, "HostSaveChanges", [this] { saveChanges(); }));
    // Close goes to the window as a message, and its text says only that it was sent. Free, below,
    // calls the library instead and reports its answer.
    both(addCommand(
        moduleMenu, QCoreApplication::translate("HostWindow", "&Close the module window"),
        QKeySequence(Qt::CTRL | Qt::Key_W), "HostClose", [this] {
            sendCommand(CommandClose, 0,
                        QCoreApplication::translate("HostWindow", "Closed the module window."));
        }));
    addCommand(moduleMenu, QCoreApplication::translate("HostWindow", "&Free the module window"),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), "HostFree",
               [this] { freeModule(); });
    moduleMenu->addSeparator();
    addCommand(moduleMenu, QCoreApplication::translate("HostWindow", "&Quit"), QKeySequence::Quit,
               "HostQuit", [this] { close(); });

    QMenu* help = menuBar()->addMenu(QCoreApplication::translate("HostWindow", "&Help"));
    addCommand(help, QCoreApplication::translate("HostWindow", "&About Vindra"),
               QKeySequence(Qt::Key_F1), "HostAbout", [this] { about(); });

    // Makes sweep_, so it has to run before the handler below is registered, which writes the
    // summary into that label.
    setCentralWidget(makeCentre());
    sweepNotice_ = platform::RegisterWindowMessage(SweepEndedMessageName);

    answers_ = new QLabel(this);
    answers_->setObjectName(QStringLiteral("HostAnswers"));
    statusBar()->addPermanentWidget(answers_);
    // Fills the label at once, as the first tick of the timer comes only after half a second.
    // answers_ must exist by now.
    showAnswers();
    // The user may press Undo in the module window at any time; its answer shows here.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { showAnswers(); });
    poll->start(500);

    // The handler captures this, so it may stay registered only as long as the window lives; the
    // destructor takes it out.
    handle_ = platform::registerWindow(
        this, [this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
            // For this notice l is the address of a SweepSummary. Both texts are built from it
            // before the handler returns, and the pointer is not kept. A notice number of 0
            // matches no message.
            if (sweepNotice_ != 0 && msg == sweepNotice_ && l != 0) {
                const auto* summary = reinterpret_cast<const SweepSummary*>(l);
                sweep_->setText(summaryText(*summary));
                sweep_->setToolTip(platform::ui::plainToolTip(
                    QCoreApplication::translate("HostWindow", "History file: %1")
                        .arg(QString::fromUtf8(summary->historyFile))));
                return platform::LRESULT(0);
            }
            // The window-switch notice: the host shows itself and comes to the front.
            if (moduleMessage_ != 0 && msg == moduleMessage_ && w == CommandShow) {
                // show alone leaves a window that is already visible where it is in the stack.
                // raise lifts it, and activateWindow asks for the keyboard focus, which the window
                // manager may refuse.
                show();
                raise();
                activateWindow();
                statusBar()->showMessage(
                    QCoreApplication::translate("HostWindow",
                                                "The module window asked to switch windows."),
                    5000);
            }
            // Messages that match neither case are answered with 0 as well.
            return platform::LRESULT(0);
        });
    // Wide enough for the toolbar's words.
    resize(qMax(420, tools->sizeHint().width() + 24), 240);
}

// Builds the introduction and, below it, the summary label. Everything has centre as its parent,
// and setCentralWidget gives centre to the window, so nothing here needs deleting by hand.
QWidget* HostWindow::makeCentre() {
    auto* centre = new QWidget(this);
    auto* intro = new QLabel(
        QCoreApplication::translate(
            "HostWindow",
            "<p>Vindra probes IPv4 address ranges and reports the addresses that stopped "
            "answering. It works in a window of its own, beside this one.</p>"
            "<p>The <b>Module</b> menu shows, moves, resizes and closes that window and "
            "saves a pending range entry. <b>Ctrl+Q</b> quits.</p>"),
        centre);
    intro->setObjectName(QStringLiteral("HostIntro"));
    intro->setWordWrap(true);
    intro->setMargin(12);
    intro->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // The last sweep's summary, from the module's notice at each sweep's end. It sits below the
    // introduction, wrapped, rather than in the status bar, where its answer beside it would cut
    // it short at the window's width (German, or with hosts present without an echo).
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(intro);
    // Stays empty until the first notice of a sweep's end arrives.
    sweep_ = new QLabel(centre);
    sweep_->setObjectName(QStringLiteral("HostSweepSummary"));
    sweep_->setWordWrap(true);
    sweep_->setMargin(12);
    sweep_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(sweep_);
    // Takes up the spare height, so the summary stays right below the introduction however tall
    // the window is.
    column->addStretch(1);
    return centre;
}

HostWindow::~HostWindow() {
    // Runs while the labels still exist: Qt deletes the children only after this body, so no
    // message can reach a handler whose sweep_ is gone.
    platform::unregisterWindow(handle_);
}

// Makes one menu entry and returns its action, so that the constructor can put it on the toolbar
// too.
QAction* HostWindow::addCommand(QMenu* menu, const QString& text, const QKeySequence& keys,
                                const char* name, const std::function<void()>& run) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    // Works on a copy, as remove changes the string in place. "&Resize the module window..." with
    // Ctrl+R becomes "Resize the module window (Ctrl+R)".
    action->setToolTip(QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("...")) +
                       QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                       QLatin1Char(')'));
    // With this as the context object, the connection ends with the window whose members run uses.
    connect(action, &QAction::triggered, this, run);
    return action;
}

QRect HostWindow::placeBeside(qint64 width, qint64 height) const {
    // Falls back from the window's own screen to the primary one, then to 1024 by 768 at the
    // origin, so there is a rectangle to place into even without a screen.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Counts the frame in, so the title bar and borders are allowed for. They are known only once
    // the host is shown and framed, so a call before that reckons with the bare window.
    return PlaceBeside(frameGeometry(), room, width, height);
}

platform::HWND HostWindow::moduleWindow() const {
    // The newest window that is not the host's own.
    const std::vector<platform::HWND> windows = platform::windowList();
    // Reads the list from its end. For the host, A and B the answer is B; for the host alone it is
    // 0, which callers take as no module window. The list is fetched at each call, so no handle of
    // a closed window is kept.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (*it != handle_)
            return *it;
    return 0;
}

void HostWindow::sendCommand(int code, int value, const QString& done) {
    const platform::HWND target = moduleWindow();
    if (target == 0) {
        statusBar()->showMessage(
            QCoreApplication::translate("HostWindow",
                                        "There is no module window; Show the module window "
                                        "opens a new one."),
            5000);
        return;
    }
    // The answer is not looked at: done tells the user that the command was sent, not that the
    // module carried it out.
    platform::SendMessage(target, moduleMessage_, platform::WPARAM(code), platform::LPARAM(value));
    statusBar()->showMessage(done, 5000);
    showAnswers();
}

void HostWindow::showModule() {
    // A window that exists, hidden or not, is only told to show itself; creating is kept for when
    // there is none.
    if (moduleWindow() != 0) {
        sendCommand(CommandShow, 0,
                    QCoreApplication::translate("HostWindow", "Showed the module window."));
        return;
    }
    // Closed or freed before: the host opens a new one, as at the start.
    modulePlace_ = placeBeside(modulePlace_.width(), modulePlace_.height());
    // Runs the whole creation before it returns, and with /AUTO that includes a sweep, so the
    // message below appears only afterwards. Only the old size is carried over; the position is
    // reckoned anew from where the host stands now.
    openModule_(modulePlace_);
    statusBar()->showMessage(
        QCoreApplication::translate("HostWindow", "Opened a new module window."), 5000);
    showAnswers();
}

void HostWindow::moveModule() {
    // These are the edges the host last asked for. The window itself is not asked, so a place the
    // user has dragged it to does not show here.
    int left = modulePlace_.left();
    int top = modulePlace_.top();
    if (!askPair(this, QCoreApplication::translate("HostWindow", "Move the module window"),
                 QCoreApplication::translate("HostWindow", "Left edge:"),
                 QCoreApplication::translate("HostWindow", "Top edge:"), &left, &top))
        return;
    // Each message carries one number, so a move takes two: for 100, 50 first CommandLeft with
    // 100, then CommandTop with 50. The first has an empty text, which leaves the report to the
    // second.
    sendCommand(CommandLeft, left, QString());
    sendCommand(CommandTop, top,
                QCoreApplication::translate("HostWindow", "Moved the module window to %1, %2.")
                    .arg(left)
                    .arg(top));
    // The next move dialog starts from here. A reopened window does not, as showModule works out a
    // new position.
    modulePlace_.moveTopLeft(QPoint(left, top));
}

void HostWindow::resizeModule() {
    int width = modulePlace_.width();
    int height = modulePlace_.height();
    if (!askPair(this, QCoreApplication::translate("HostWindow", "Resize the module window"),
                 QCoreApplication::translate("HostWindow", "Width:"),
                 QCoreApplication::translate("HostWindow", "Height:"), &width, &height))
        return;
    // Two messages again, so the window takes its new width before its new height.
    sendCommand(CommandWidth, width, QString());
    sendCommand(CommandHeight, height,
                QCoreApplication::translate("HostWindow", "Resized the module window to %1 x %2.")
                    .arg(width)
                    .arg(height));
    // Noted even when no window was there to take the messages: showModule then opens the next one
    // at this size.
    modulePlace_.setSize(QSize(width, height));
}

void HostWindow::saveChanges() {
    // Qt does not support exceptions passing through its event loop, and this runs from a menu
    // action, so a failure has to be caught here. It becomes a box instead of a status line, and
    // the answers are refreshed either way.
    try {
        const int answer = module_.ModulSaveChanges();
        statusBar()->showMessage(
            answer
                ? QCoreApplication::translate("HostWindow", "The module saved its changes.")
                : QCoreApplication::translate("HostWindow", "The module did not save its changes."),
            5000);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
    showAnswers();
}

void HostWindow::freeModule() {
    // The library object stays in use after this: showAnswers goes on asking it, and showModule
    // can open another window.
    const int answer = module_.ModulFree();
    statusBar()->showMessage(
        answer ? QCoreApplication::translate("HostWindow", "Freed the module window.")
               : QCoreApplication::translate("HostWindow", "The module could not free its window."),
        5000);
    showAnswers();
}

void HostWindow::about() {
    QMessageBox::about(
        this, QCoreApplication::translate("HostWindow", "About Vindra"),
        QCoreApplication::translate(
            "HostWindow",
            "<p><b>Vindra %1</b></p><p>An IPv4 address prober: it sends one echo request "
            "to every address of the ticked ranges, looks up each address's name, keeps "
            "the date of each address's last answer and reports the addresses that have "
            "been silent for a number of days.</p><p>This program is the host: it loads "
            "the module Vindra.so and speaks to its window.</p>")
            .arg(QApplication::applicationVersion()));
}

// Runs at each tick of the timer and after most commands, so it only asks the module and rewrites
// one label, leaving the passing messages in the status bar alone.
void HostWindow::showAnswers() {
    // ModulNr answers 1 once the user pressed Undo (restore defaults) in the module window.
    const bool defaults = module_.ModulNr() == 1;
    // ModulChanged answers 0 whatever the window holds, so its 0 says nothing about unsaved
    // changes: only an answer of 1 is shown. The module marks its own unsaved range list.
    const bool changed = module_.ModulChanged() != 0;
    // The two parts are independent, and the second brings its own separator, so nothing trails
    // when no changes are reported.
    answers_->setText(
        (defaults ? QCoreApplication::translate("HostWindow", "Defaults requested")
                  : QCoreApplication::translate("HostWindow", "No defaults requested")) +
        (changed ? QCoreApplication::translate("HostWindow", " · The module reports changes")
                 : QString()));
}
