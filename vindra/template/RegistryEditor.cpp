#include "RegistryEditor.h"

#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

void StartRegistryEditor(const QString& /*key*/) {
    // A failed start is not reported, as with the system's own editor.
    platform::startDetached(QStringLiteral("xdg-open"), {platform::registryFile()});
}
