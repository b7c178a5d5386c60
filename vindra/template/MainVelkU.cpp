#include "MainVelkU.h"

#include "HelpText.h"
#include "Pictures.h"
#include "RegistryEditor.h"
#include "WindowStyle.h"
#include "core/Edition.h"
#include "core/OuterGeometry.h"
#include "module/ModuleApi.h"
#include "module/core/ModuleState.h"
#include "platform/Error.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ui/DesignLayout.h"
#include "platform/ui/DesignStyle.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Guard.h"
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/Screen.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <limits>
#include <optional>

using platform::akBottom;
using platform::akLeft;
using platform::akRight;
using platform::akTop;
using platform::Align;

// Registered when the library is loaded, as every module window of the host product does.
quint16 ModuleMessage = quint16(platform::RegisterWindowMessage(ModuleMessageName));

namespace {

QFrame* borderPanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setAutoFillBackground(true);
    SetColour(panel, DesignColour(15116940));
    return panel;
}

QPlainTextEdit* helpMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setFrameShape(QFrame::NoFrame);
    SetColour(memo, DesignColour(16577261));
    return memo;
}

platform::THotSpeedButton* imageButton(QWidget* parent, const char* name,
                                       const platform::TImageList& images, int image) {
    auto* button = new platform::THotSpeedButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setImages(&images, image, image + 1);
    button->setGlyph(images.image(image));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A line break of the help library (CR, LF or both) starts a new memo line.
QString memoLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return QString(text).replace(breaks, QStringLiteral("\n"));
}

} // namespace

TfrmVelkTemplate::TfrmVelkTemplate() : QWidget(nullptr) {
    setObjectName(QStringLiteral("frmVelkTemplate"));
    setAttribute(Qt::WA_QuitOnClose, false);
    // Nothing larger than the window system draws, whoever asks (see OuterGeometry.h).
    setMaximumSize(MaxWindowSize, MaxWindowSize);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(WindowIcon());
    setAutoFillBackground(true);
    SetColour(this, Qt::white);
    setFont(DesignFont(QStringLiteral("Tahoma"), 11));
    platform::setDesignClientSize(this, QSize(292, 426));
    resize(292, 426);
    FillTemplateImages(ImageList1);

    PanelRightBorder = borderPanel(this, "PanelRightBorder");
    PanelLeftBorder = borderPanel(this, "PanelLeftBorder");
    PanelTopBorder = borderPanel(this, "PanelTopBorder");
    PanelBottomBorder = borderPanel(this, "PanelBottomBorder");
    platform::place(PanelTopBorder, QRect(0, 0, 292, 5), Align::Top);
    platform::place(PanelBottomBorder, QRect(0, 421, 292, 5), Align::Bottom);
    platform::place(PanelLeftBorder, QRect(0, 5, 5, 416), Align::Left);
    platform::place(PanelRightBorder, QRect(287, 5, 5, 416), Align::Right);

    MemoHelpD = helpMemo(this, "MemoHelpD");
    platform::place(MemoHelpD, QRect(16, 32, 259, 105), Align::None, akLeft | akTop | akRight);
    StaticTextTitle = new QLabel(this);
    StaticTextTitle->setObjectName(QStringLiteral("StaticTextTitle"));
    QFont titleFont = DesignFont(QStringLiteral("Tahoma"), 12);
    titleFont.setBold(true);
    StaticTextTitle->setFont(titleFont);
    StaticTextTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColour(StaticTextTitle, DesignColour(11683841));
    platform::place(StaticTextTitle, QRect(16, 8, 257, 33), Align::None, akLeft | akTop | akRight);
    MemoHelpUS = helpMemo(this, "MemoHelpUS");
    MemoHelpUS->hide();
    platform::place(MemoHelpUS, QRect(16, 32, 259, 105), Align::None, akLeft | akTop | akRight);

    HotSpeedButtonOK = imageButton(this, "HotSpeedButtonOK", ImageList1, 0);
    HotSpeedButtonUndo = imageButton(this, "HotSpeedButtonUndo", ImageList1, 2);
    HotSpeedButtonInfo = imageButton(this, "HotSpeedButtonInfo", ImageList1, 4);
    HotSpeedButtonRegistry = imageButton(this, "HotSpeedButtonRegistry", ImageList1, 6);
    platform::place(HotSpeedButtonOK, QRect(16, 381, 32, 32), Align::None, akLeft | akBottom);
    platform::place(HotSpeedButtonUndo, QRect(56, 381, 32, 32), Align::None, akLeft | akBottom);
    platform::place(HotSpeedButtonInfo, QRect(200, 381, 32, 32), Align::None, akRight | akBottom);
    platform::place(HotSpeedButtonRegistry, QRect(240, 381, 32, 32), Align::None,
                    akRight | akBottom);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Fensterwechseln1 = new QAction(QString::fromUtf8("Fenster wechseln"), this);
    Fensterwechseln1->setObjectName(QStringLiteral("Fensterwechseln1"));
    Fensterwechseln1->setShortcut(QKeySequence(Qt::Key_F12));
    Fensterwechseln1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addAction(Fensterwechseln1);
    addAction(Fensterwechseln1); // the shortcut works anywhere in the window
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });

    connect(Fensterwechseln1, &QAction::triggered, this,
            Handler([this] { Fensterwechseln1Click(Fensterwechseln1); }));
    connect(HotSpeedButtonOK, &QAbstractButton::clicked, this,
            Handler([this] { HotSpeedButtonOKClick(HotSpeedButtonOK); }));
    connect(HotSpeedButtonUndo, &QAbstractButton::clicked, this,
            Handler([this] { HotSpeedButtonUndoClick(HotSpeedButtonUndo); }));
    connect(HotSpeedButtonInfo, &QAbstractButton::clicked, this,
            Handler([this] { HotSpeedButtonInfoClick(HotSpeedButtonInfo); }));
    connect(HotSpeedButtonRegistry, &QAbstractButton::clicked, this,
            Handler([this] { HotSpeedButtonRegistryClick(HotSpeedButtonRegistry); }));

    handle_ = platform::registerWindow(
        this, [this](unsigned msg, platform::WPARAM w, platform::LPARAM l) {
            platform::LRESULT result = 0;
            RunHandler([&] { result = WndProc(msg, w, l); });
            return result;
        });
}

TfrmVelkTemplate::~TfrmVelkTemplate() {
    if (handle_)
        platform::unregisterWindow(handle_);
}

void TfrmVelkTemplate::runFormCreate() {
    // The window framework the design was made for enlarges a window of 96 pixels per inch in
    // proportion to the screen's density as it loads it; the creation handler takes that back.
    // Doing the same here keeps the window at about its design size on every screen.
    const int dpi = platform::screenDpiX();
    if (dpi != 96 && dpi > 0)
        platform::scaleDesign(this, dpi / 96.0);
    // Every control exists by now, the derived window's too.
    platform::applyDesignStyle(this);
    RunHandler([this] { FormCreate(); });
}

void TfrmVelkTemplate::RunHandler(const std::function<void()>& handler) {
    lifetime_.enterHandler();
    try {
        handler();
    } catch (...) {
        platform::showException(this, std::current_exception());
    }
    if (lifetime_.leaveHandler())
        deleteLater();
}

void TfrmVelkTemplate::DestroyWindow() {
    if (lifetime_.destroyPending())
        return;
    if (handle_) {
        platform::unregisterWindow(handle_);
        handle_ = 0;
    }
    if (OnDestroyRequested)
        OnDestroyRequested(this);
    if (lifetime_.requestDestroy() == WindowLifetime::Request::DestroyNow) {
        delete this;
        return;
    }
    hide();
    EndActivity();
}

void TfrmVelkTemplate::FormCreate() {
    // Registry switch: the edition check is in force unless "BSControl" says otherwise. A key
    // that cannot be opened leaves it in force; a value of the wrong type fails the creation.
    BSControl = true;
    std::optional<platform::RegistryKey> key;
    try {
        key.emplace(QStringLiteral("SOFTWARE\\Orvane\\Quillet"), true);
    } catch (const platform::Error&) {
    }
    if (key && key->valueExists(QStringLiteral("BSControl")))
        BSControl = key->readInteger(QStringLiteral("BSControl")) != 0;

    // Screen density: take back the framework's enlargement on screens of other than 96 dpi.
    const int dpi = platform::screenDpiX();
    if (dpi != 96 && dpi > 0) {
        platform::dialogs().message(this, QStringLiteral("Big"));
        platform::scaleDesign(this, 96.0 / dpi);
        update();
    }

    // Edition check.
    SystemSupported = EditionSupported(HostOsIndex, ValidOsMask, BSControl);
    if (!SystemSupported)
        DisableControls();

    StaticTextTitle->setText(windowTitle());
}

void TfrmVelkTemplate::FormShow() {
    StaticTextTitle->setText(windowTitle());
    MemoHelpD->setPlainText(memoLines(HelpText(HelpTopicId, HelpGerman)));
    MemoHelpUS->setPlainText(memoLines(HelpText(HelpTopicId, HelpEnglish)));
}

void TfrmVelkTemplate::DisableControls() {
    // The controls of the design carry names; the pieces Qt builds inside them do not, and
    // the popup menu is no control.
    for (QWidget* control : findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
            qobject_cast<QMenu*>(control))
            continue;
        control->setEnabled(false);
    }
    for (QWidget* control :
         {static_cast<QWidget*>(StaticTextTitle), static_cast<QWidget*>(MemoHelpD),
          static_cast<QWidget*>(MemoHelpUS), static_cast<QWidget*>(HotSpeedButtonInfo),
          static_cast<QWidget*>(HotSpeedButtonRegistry)})
        control->setEnabled(true);
}

void TfrmVelkTemplate::Sprache(qint32 L) {
    SetLanguageId(L);
    HotSpeedButtonUndo->setToolTip(
        Lang("Restore defaults", "Setzt alles wieder auf die Standartwerte"));
    HotSpeedButtonOK->setToolTip(
        Lang("Changes will be saved immediately", "Änderungen werden gespeichert"));
    HotSpeedButtonRegistry->setToolTip(
        Lang("Registry Lookup", "Wert in der Registry nachschlagen"));
    HotSpeedButtonInfo->setToolTip(Lang("Valid to ...", "Gültig für ... "));
    Fensterwechseln1->setText(Lang("Change Window", "Fenster wechseln"));
    MemoHelpD->setVisible(!English());
    MemoHelpUS->setVisible(English());
}

namespace {

// Both parameters of the protocol are whole numbers from 0 to 2147483647. Anything else, a
// negative value or a wider one that would be cut down to another command, is refused.
qint32 protocolValue(qint64 value, const char* what) {
    if (value < 0 || value > std::numeric_limits<qint32>::max())
        throw platform::Error(
            QCoreApplication::translate("Template",
                                        "Range check error: %1 %2 lies outside 0 to 2147483647")
                .arg(QString::fromLatin1(what))
                .arg(value));
    return qint32(value);
}

} // namespace

platform::LRESULT TfrmVelkTemplate::WndProc(unsigned msg, platform::WPARAM wParam,
                                            platform::LPARAM lParam) {
    // Without a registered id (0) no message is a protocol message.
    if (ModuleMessage == 0 || msg != ModuleMessage)
        return 0;
    const qint32 code = protocolValue(qint64(wParam), "the command");
    const qint32 value = protocolValue(qint64(lParam), "the argument");
    switch (code) {
    case CommandClose:
        CloseAndDestroy();
        break;
    case CommandLeft:
        SetOuterLeft(value == 0 ? 1 : value);
        break;
    case CommandTop:
        SetOuterTop(value == 0 ? 1 : value);
        break;
    case CommandWidth:
        SetOuterWidth(value);
        break;
    case CommandHeight:
        SetOuterHeight(value);
        break;
    case CommandShow:
        show();
        raise();
        activateWindow();
        break;
    default: // CommandNone and every other code: nothing to do here
        break;
    }
    return 0;
}

void TfrmVelkTemplate::CloseAndDestroy() {
    closingByCommand_ = true;
    close();
    closingByCommand_ = false;
    if (closeFailure_) {
        closeFailure_ = nullptr;
        platform::dialogs().message(this, QStringLiteral("e"));
    }
    DestroyWindow();
}

void TfrmVelkTemplate::HotSpeedButtonOKClick(QObject*) {}

void TfrmVelkTemplate::Fensterwechseln1Click(QObject*) {
    platform::SendMessage(platform::HWND_BROADCAST, ModuleMessage, CommandShow, 0);
}

void TfrmVelkTemplate::HotSpeedButtonUndoClick(QObject*) {
    DefaultsRequested = true;
}

void TfrmVelkTemplate::HotSpeedButtonInfoClick(QObject*) {
    platform::dialogs().message(this, ValidityText(ValidOsMask, English()));
}

void TfrmVelkTemplate::HotSpeedButtonRegistryClick(QObject*) {
    const QString path =
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit");
    // Whether the key opens is not asked; without it the value cannot be written, and that
    // ends the look-up before the editor starts.
    std::optional<platform::RegistryKey> key;
    try {
        key.emplace(path, true);
    } catch (const platform::Error&) {
    }
    const QString lastKey = HelpText(HelpTopicId, HelpRegistryKey);
    if (!key)
        throw platform::Error(
            QCoreApplication::translate("Template",
                                        "Failed to set data for \"LastKey\": the registry key %1 "
                                        "cannot be opened in %2")
                .arg(path, platform::registryFile()));
    key->writeString(QStringLiteral("LastKey"), lastKey);
    StartRegistryEditor(lastKey);
}

void TfrmVelkTemplate::setVisible(bool visible) {
    const bool showing = visible && !isVisible();
    // Fitted before it is mapped as well: a window manager handed a window larger than the
    // screen places it by its own rules, title bar off the screen included.
    if (showing)
        FitToScreen();
    QWidget::setVisible(visible);
    if (showing && isVisible()) {
        KeepOnScreen();
        RunHandler([this] { FormShow(); });
    }
}

bool TfrmVelkTemplate::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The window manager tells the frame's size only after the show; once it differs from the
    // one the window was fitted with, it is fitted again.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() &&
        OuterMargins() != fittedMargins_)
        KeepOnScreen();
    return handled;
}

void TfrmVelkTemplate::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; it goes on existing. A failing close handling keeps it
    // open: through the title bar the error box tells, the close command says "e".
    bool closed = false;
    if (closingByCommand_) {
        try {
            FormClose();
            closed = true;
        } catch (...) {
            closeFailure_ = std::current_exception();
        }
    } else {
        RunHandler([&] {
            FormClose();
            closed = true;
        });
    }
    event->setAccepted(closed);
}

QMargins TfrmVelkTemplate::OuterMargins() const {
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins real(client.left() - frame.left(), client.top() - frame.top(),
                        frame.right() - client.right(), frame.bottom() - client.bottom());
    // Without a window manager's frame (offscreen, or not yet shown) a sizeable frame of the
    // classic metrics is assumed, so outer sizes keep their meaning.
    return real.isNull() ? QMargins(4, 23, 4, 4) : real;
}

int TfrmVelkTemplate::OuterWidth() const {
    const QMargins m = OuterMargins();
    return OuterLength(width(), m.left(), m.right());
}

int TfrmVelkTemplate::OuterHeight() const {
    const QMargins m = OuterMargins();
    return OuterLength(height(), m.top(), m.bottom());
}

void TfrmVelkTemplate::SetOuterLeft(int left) {
    move(ClampCoordinate(left), pos().y());
    KeepOnScreen();
}

void TfrmVelkTemplate::SetOuterTop(int top) {
    move(pos().x(), ClampCoordinate(top));
    KeepOnScreen();
}

void TfrmVelkTemplate::SetOuterWidth(int width) {
    const QMargins m = OuterMargins();
    resize(InnerLength(width, m.left(), m.right()), height());
    KeepOnScreen();
}

void TfrmVelkTemplate::SetOuterHeight(int height) {
    const QMargins m = OuterMargins();
    resize(width(), InnerLength(height, m.top(), m.bottom()));
    KeepOnScreen();
}

void TfrmVelkTemplate::KeepOnScreen() {
    // While hidden (ModulCreate sets the four values one by one) the place is kept as given;
    // the show brings it onto the screen.
    if (isVisible())
        FitToScreen();
}

void TfrmVelkTemplate::FitToScreen() {
    const QScreen* on = QGuiApplication::screenAt(frameGeometry().center());
    if (!on)
        on = screen();
    if (!on)
        return;
    // In the screen's own pixels of this scale, the same as the host's positions.
    const QRect room = on->availableGeometry();
    const QMargins m = OuterMargins();
    fittedMargins_ = m;
    const auto [left, outerWidth] = FitSpan(pos().x(), OuterWidth(), room.x(), room.width());
    const auto [top, outerHeight] = FitSpan(pos().y(), OuterHeight(), room.y(), room.height());
    const QSize inner(InnerLength(outerWidth, m.left(), m.right()),
                      InnerLength(outerHeight, m.top(), m.bottom()));
    // A minimum the room cannot hold gives way: the whole window stays on the screen.
    if (minimumWidth() > inner.width() || minimumHeight() > inner.height())
        setMinimumSize(minimumSize().boundedTo(inner));
    if (size() != inner)
        resize(inner);
    if (pos() != QPoint(left, top))
        move(left, top);
}
