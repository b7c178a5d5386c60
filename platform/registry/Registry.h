#pragma once

#include "../Export.h"

#include <QString>
#include <optional>

namespace platform {

// The per-user store of keys and typed values. Key paths compare without regard to case.
// The store lives in $VINDRA_REGISTRY, or else $XDG_CONFIG_HOME/vindra/registry.ini.
PLATFORM_API QString registryFile();

class PLATFORM_API RegistryKey {
  public:
    // Opens the key below the current user's root, creating it when `create` is set.
    // Throws platform::Error when it is missing and not created, or cannot be created.
    RegistryKey(const QString& path, bool create);

    const QString& path() const { return path_; }
    bool valueExists(const QString& name) const;
    // Throws platform::Error naming the value when it is absent or of another type.
    qint32 readInteger(const QString& name) const;
    QString readString(const QString& name) const;
    void writeInteger(const QString& name, qint32 value);
    void writeString(const QString& name, const QString& value);

  private:
    QString path_;
};

} // namespace platform
