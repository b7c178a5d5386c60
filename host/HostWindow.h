#pragma once

#include "ModuleLibrary.h"
#include "platform/messages/Messages.h"

#include <QMainWindow>
#include <QRect>
#include <functional>

class QAction;
class QLabel;

// The least width of a small dialog of the host whose title is `title`: the whole title shows.
int TitleWidth(const QString& title);

// The host's own window, a small desktop application standing in for the host product: its menu
// and toolbar send the protocol commands to the module window and call the exports, the status
// bar shows what the module answered, and the window fronts itself on the window-switch notice.
class HostWindow : public QMainWindow {
    Q_OBJECT
  public:
    // `openModule` creates the module's window (ModulCreate) with the given outer place.
    HostWindow(ModuleLibrary& module, unsigned moduleMessage,
               std::function<void(const QRect& outer)> openModule);
    ~HostWindow() override;

    // Where the module window goes: beside this window on its screen's available area, to the
    // right when it fits there, else to the left, else below; `width` and `height` are its outer
    // size, kept as the module keeps it (ModulePlace.h).
    QRect placeBeside(qint64 width, qint64 height) const;
    // The outer place last given to the module window (at creation or by the commands).
    void setModulePlace(const QRect& outer) { modulePlace_ = outer; }

  private:
    QAction* addCommand(QMenu* menu, const QString& text, const QKeySequence& keys,
                        const char* name, const std::function<void()>& run);
    void sendCommand(int code, int value, const QString& done);
    void showModule();
    void moveModule();
    void resizeModule();
    void saveChanges();
    void freeModule();
    void about();
    void showAnswers();
    // The introduction and, below it, the last sweep's summary.
    QWidget* makeCentre();
    platform::HWND moduleWindow() const;

    ModuleLibrary& module_;
    unsigned moduleMessage_;
    std::function<void(const QRect&)> openModule_;
    QRect modulePlace_;
    platform::HWND handle_ = 0;
    QLabel* answers_;
    QLabel* sweep_;
    unsigned sweepNotice_ = 0;
};
