/*
 * Hands the file of the registry store to xdg-open as a detached process and turns a failed start
 * into an error; the key plays no part in the call.
 */
#include "RegistryEditor.h"

#include "platform/Error.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>

void StartRegistryEditor(const QString& /*key*/) {
    const QString opener = QStringLiteral("xdg-open");
    if (!platform::startDetached(opener, {platform::registryFile()}))
        throw platform::Error(
            QCoreApplication::translate(
                "Registry", "The registry store %1 cannot be shown: the program %2 could not be "
                            "started. It comes with the package xdg-utils.")
                .arg(platform::registryFile(), opener));
}
