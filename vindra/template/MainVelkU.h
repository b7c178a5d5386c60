#pragma once

#include "platform/messages/Messages.h"
#include "platform/ui/ImageList.h"
#include "template/core/WindowLifetime.h"

#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;

namespace platform {
class THotSpeedButton;
}

// The id of the host protocol message, registered when the library is loaded; 0 when the
// registration failed, and then no message is a protocol message.
extern quint16 ModuleMessage;

// The frame every module window of the host product shares: border strips, title line, help
// texts, four image buttons, the window-switch menu, the host protocol and the edition check.
class TfrmVelkTemplate : public QWidget {
    Q_OBJECT
  public:
    ~TfrmVelkTemplate() override;

    // Makes a window of class T in two phases: every control first, then its creation handler.
    template <class T> static T* Create() {
        auto* window = new T();
        window->runFormCreate();
        return window;
    }

    virtual void Sprache(qint32 L);
    virtual platform::LRESULT WndProc(unsigned msg, platform::WPARAM wParam,
                                      platform::LPARAM lParam);
    // The OK button's handler; the derived window supplies it.
    virtual void HotSpeedButtonOKClick(QObject* Sender);

    void Fensterwechseln1Click(QObject* Sender);
    void HotSpeedButtonUndoClick(QObject* Sender);
    void HotSpeedButtonRegistryClick(QObject* Sender);
    void HotSpeedButtonInfoClick(QObject* Sender);

    platform::HWND Handle() const { return handle_; }
    // The window's outer size and position, frame included, as the host gives them.
    QMargins OuterMargins() const;
    int OuterWidth() const;
    int OuterHeight() const;
    void SetOuterLeft(int left);
    void SetOuterTop(int top);
    void SetOuterWidth(int width);
    void SetOuterHeight(int height);
    // Keeps the shown window, frame included, on the available area of its screen: moved in,
    // and no larger than that area.
    void KeepOnScreen();

  private:
    void FitToScreen();

  public:
    qint32 HelpTopicId = 0;
    bool BSControl = true;

    // Destroys the window, or, while one of its handlers is still running, hides it, asks a
    // running sweep to end and destroys it once the handlers have returned. Either way the
    // notification below runs at once, so the module holds the window no longer.
    void DestroyWindow();
    bool DestroyPending() const { return lifetime_.destroyPending(); }
    std::function<void(TfrmVelkTemplate*)> OnDestroyRequested;

    // Runs a handler: counts it as running and shows an exception in the standard error box.
    void RunHandler(const std::function<void()>& handler);
    // A slot-compatible wrapper of RunHandler for connections.
    template <class F> auto Handler(F f) {
        return [this, f = std::move(f)](auto&&...) { RunHandler(f); };
    }

    QFrame* PanelLeftBorder;
    QFrame* PanelTopBorder;
    QFrame* PanelBottomBorder;
    QFrame* PanelRightBorder;
    QLabel* StaticTextTitle;
    QPlainTextEdit* MemoHelpD;
    QPlainTextEdit* MemoHelpUS;
    platform::THotSpeedButton* HotSpeedButtonOK;
    platform::THotSpeedButton* HotSpeedButtonUndo;
    platform::THotSpeedButton* HotSpeedButtonInfo;
    platform::THotSpeedButton* HotSpeedButtonRegistry;
    QMenu* PopupMenu1;
    QAction* Fensterwechseln1;
    platform::TImageList ImageList1{32, 32};

  protected:
    TfrmVelkTemplate();

    virtual void FormCreate();
    virtual void FormShow();
    // The close handling, run when the window is closed through its title bar or by the host's
    // close command; the window is hidden afterwards. A derived window may add its own.
    virtual void FormClose() {}
    void DisableControls();
    // Asks a running sweep to end; the derived window knows what runs.
    virtual void EndActivity() {}

    // Runs the show handler after every hidden-to-visible change, once the window is on the
    // screen: the show event comes before that, and the handler may run a whole sweep.
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void runFormCreate();
    // Command 0: the close handling, then destruction; a failing close shows "e".
    void CloseAndDestroy();

    platform::HWND handle_ = 0;
    QMargins fittedMargins_; // the frame KeepOnScreen last reckoned with
    WindowLifetime lifetime_;
    // Set while command 0 closes the window: its close handling's failure is reported there.
    bool closingByCommand_ = false;
    std::exception_ptr closeFailure_;
};
