#pragma once

#include <QString>

// Starts the "registry editor" without waiting. This platform has none that remembers its
// key: the store is a text file with one section per key path, so the user's opener for it
// (xdg-open, an argument list, never a shell) serves, and shows the key as its section.
// `key` is the text just written as "LastKey", where a viewer of the store would find it.
// Throws platform::Error naming the opener and its package when the opener cannot be started;
// what the opener does afterwards is its own affair.
void StartRegistryEditor(const QString& key);
