#pragma once

#include "ModuleLibrary.h"
#include "platform/messages/Messages.h"

#include <QWidget>

class QLabel;
class QSpinBox;

// The host's own window: sends the protocol commands to the module window, calls the exports
// and shows their answers, and fronts itself on the window-switch notice.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow(ModuleLibrary& module, unsigned moduleMessage);
    ~HostWindow() override;

private:
    void sendCommand(int code, int value);
    void showAnswers();
    platform::HWND moduleWindow() const;

    ModuleLibrary& module_;
    unsigned moduleMessage_;
    platform::HWND handle_ = 0;
    QLabel* answers_;
    QSpinBox* value_;
};
