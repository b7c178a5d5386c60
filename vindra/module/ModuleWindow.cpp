#include "ModuleWindow.h"

#include "core/ModuleState.h"
#include "platform/ui/PlainText.h"
#include "probe/FormVindra.h"

QPointer<TFormVindra> ProbeForm;

namespace {

// Texts from the host are 8-bit; the module keeps its own copy.
QString hostText(const char* text) {
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

qint32 ModuleCreate(qint32 left, qint32 top, qint32 width, qint32 height, qint32 hostOsIndex,
                    qint32 languageId, const char* caption, const char* hint, quint32 validOsMask,
                    qint32 helpTopicId) {
    try {
        SetLanguageId(languageId);
        HostOsIndex = hostOsIndex;
        ValidOsMask = validOsMask;

        TFormVindra* window = TfrmVelkTemplate::Create<TFormVindra>();
        window->OnDestroyRequested = [](TfrmVelkTemplate* gone) {
            if (ProbeForm == gone)
                ProbeForm = nullptr;
        };
        ProbeForm = window;
        QPointer<TFormVindra> created = window;

        window->setWindowTitle(hostText(caption));
        window->SetOuterLeft(left);
        window->SetOuterTop(top);
        window->SetOuterWidth(width);
        window->SetOuterHeight(height);
        window->setToolTip(platform::ui::plainToolTip(hostText(hint)));
        window->HelpTopicId = helpTopicId;
        window->show();
        // The show may have run a whole sweep, during which the host may have freed the window.
        if (created && !created->DestroyPending())
            created->Sprache(LanguageId);
    } catch (...) {
        // Failures end the creation silently; the answer is the same.
    }
    return 0;
}

qint32 ModuleFree() {
    TFormVindra* window = ProbeForm;
    if (!window)
        return 1;
    ProbeForm = nullptr;
    try {
        window->DestroyWindow();
    } catch (...) {
        return 0;
    }
    return 1;
}

qint32 ModuleSaveChanges() {
    // Without a window there is nothing to accept.
    if (TFormVindra* window = ProbeForm)
        window->HotSpeedButtonOKClick(nullptr);
    return 1;
}

qint32 ModuleChanged() {
    return 0;
}

qint32 ModuleNr() {
    return DefaultsRequested ? 1 : 2;
}
