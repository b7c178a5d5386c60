#pragma once

#include "platform/messages/Messages.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// A test host: loads the built Vindra.so by dlopen, exactly as the host does, and speaks to it
// only through the five exports, the protocol message and the widgets it shows. The platform
// library is shared with the module, so the test sets the executable folder, the registry
// store, the screen density and the dialogs double there. The library's own state lives as
// long as the process: ctest runs every test in a process of its own.
class ModuleHost : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // ModulCreate with the host's usual window; answers the new window's handle (0: none).
    platform::HWND create(qint32 language = 0, qint32 hostOsIndex = 13,
                          quint32 validOsMask = 0x3FFFF, qint32 helpTopicId = 1);
    // The module's widget of a window made by create().
    QWidget* widget(platform::HWND window) const;
    template <class T> T* control(platform::HWND window, const char* name) const {
        QWidget* w = widget(window);
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Sends a protocol message from this thread, or from another one while this one serves it.
    platform::LRESULT send(platform::HWND window, platform::WPARAM wParam, platform::LPARAM lParam,
                           bool fromOtherThread = false, unsigned msg = 0);
    // Runs deferred deletions, so that a window destroyed from its own handler is gone.
    static void flushDeletes();

    void writeFile(const QString& name, const QByteArray& bytes) const;
    QStringList texts(platform::ScriptedDialogs::Kind kind) const { return dialogs->texts(kind); }

    using IntFn = int (*)();
    using CreateFn = int (*)(int, int, int, int, int, int, const char*, const char*, unsigned, int);
    IntFn ModulNr = nullptr;
    IntFn ModulSaveChanges = nullptr;
    IntFn ModulChanged = nullptr;
    IntFn ModulFree = nullptr;
    CreateFn ModulCreate = nullptr;

    unsigned moduleMessage = 0;
    QTemporaryDir dir;
    platform::ScriptedDialogs* dialogs = nullptr;
    // Every program the module started: program first, then its arguments.
    std::vector<QStringList> started;

  private:
    struct Made {
        platform::HWND handle;
        QPointer<QWidget> widget;
    };
    std::vector<Made> made_;
};
