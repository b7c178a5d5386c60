// The five entry points the host calls, with C linkage; nothing else of the module is visible.
#include "ModuleWindow.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT qint32 ModulNr() {
    return ModuleNr();
}

MODULE_EXPORT qint32 ModulSaveChanges() {
    return ModuleSaveChanges();
}

MODULE_EXPORT qint32 ModulChanged() {
    return ModuleChanged();
}

MODULE_EXPORT qint32 ModulFree() {
    return ModuleFree();
}

MODULE_EXPORT qint32 ModulCreate(qint32 left, qint32 top, qint32 width, qint32 height,
                                 qint32 hostOsIndex, qint32 languageId, const char* caption,
                                 const char* hint, quint32 validOsMask, qint32 helpTopicId) {
    return ModuleCreate(left, top, width, height, hostOsIndex, languageId, caption, hint,
                        validOsMask, helpTopicId);
}
