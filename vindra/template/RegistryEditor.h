#pragma once

#include <QString>

// This platform has no registry editor that remembers its key: the user's opener is started
// on the store file, as an argument list, without waiting. `key` is what was written as
// "LastKey", for the editor to show.
void StartRegistryEditor(const QString& key);
