#pragma once

#include <QString>

// Saves a picture of every page of the module window as <folder>/<prefix>-<page>.png, for the
// README. Answers the number of pictures written.
int RenderModuleWindow(const QString& folder, const QString& prefix);
