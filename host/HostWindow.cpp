#include "HostWindow.h"

#include "vindra/module/ModuleApi.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <exception>

HostWindow::HostWindow(ModuleLibrary& module, unsigned moduleMessage)
    : module_(module), moduleMessage_(moduleMessage) {
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(QStringLiteral("Vindra host"));
    auto* grid = new QGridLayout(this);

    value_ = new QSpinBox(this);
    value_->setObjectName(QStringLiteral("HostValue"));
    value_->setRange(-1, 100000);
    value_->setValue(100);
    grid->addWidget(new QLabel(QStringLiteral("Value:"), this), 0, 0);
    grid->addWidget(value_, 0, 1);

    struct Command {
        const char* name;
        const char* caption;
        int code;
    };
    const Command commands[] = {
        {"HostMoveLeft", "Left edge (10)", CommandLeft},
        {"HostMoveTop", "Top edge (11)", CommandTop},
        {"HostWidth", "Width (12)", CommandWidth},
        {"HostHeight", "Height (13)", CommandHeight},
        {"HostShow", "Show (200)", CommandShow},
        {"HostUnknown", "Command 100", CommandNone},
        {"HostClose", "Close window (0)", CommandClose},
    };
    int row = 1;
    for (const Command& c : commands) {
        auto* button = new QPushButton(QString::fromLatin1(c.caption), this);
        button->setObjectName(QString::fromLatin1(c.name));
        const int code = c.code;
        connect(button, &QPushButton::clicked, this, [this, code] { sendCommand(code, value_->value()); });
        grid->addWidget(button, row / 2 + 1, row % 2);
        ++row;
    }
    row = row / 2 + 2;

    auto* save = new QPushButton(QStringLiteral("Save changes"), this);
    save->setObjectName(QStringLiteral("HostSaveChanges"));
    connect(save, &QPushButton::clicked, this, [this] {
        try {
            module_.ModulSaveChanges();
        } catch (const std::exception& e) {
            QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
        }
        showAnswers();
    });
    grid->addWidget(save, row, 0);
    auto* free = new QPushButton(QStringLiteral("Free module"), this);
    free->setObjectName(QStringLiteral("HostFree"));
    connect(free, &QPushButton::clicked, this, [this] {
        answers_->setText(QStringLiteral("ModulFree: %1").arg(module_.ModulFree()));
    });
    grid->addWidget(free, row, 1);

    answers_ = new QLabel(this);
    answers_->setObjectName(QStringLiteral("HostAnswers"));
    grid->addWidget(answers_, row + 1, 0, 1, 2);
    showAnswers();

    handle_ = platform::registerWindow(this, [this](unsigned msg, platform::WPARAM w, platform::LPARAM) {
        // The window-switch notice: the host shows itself and comes to the front.
        if (moduleMessage_ != 0 && msg == moduleMessage_ && w == 200) {
            show();
            raise();
            activateWindow();
        }
        return platform::LRESULT(0);
    });
}

HostWindow::~HostWindow() {
    platform::unregisterWindow(handle_);
}

platform::HWND HostWindow::moduleWindow() const {
    // The newest window that is not the host's own.
    const std::vector<platform::HWND> windows = platform::windowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (*it != handle_)
            return *it;
    return 0;
}

void HostWindow::sendCommand(int code, int value) {
    const platform::HWND target = moduleWindow();
    if (target == 0) {
        answers_->setText(QStringLiteral("No module window."));
        return;
    }
    platform::SendMessage(target, moduleMessage_, platform::WPARAM(code),
                          platform::LPARAM(value));
    showAnswers();
}

void HostWindow::showAnswers() {
    answers_->setText(QStringLiteral("ModulNr: %1   ModulChanged: %2")
                          .arg(module_.ModulNr())
                          .arg(module_.ModulChanged()));
}
