#pragma once

#include <QString>

// Pictures of the module window for the README, with real content and without a network.
//
// PrepareRender, before the module's window is made: installs a scripted echo and look-up
// backend for the ranges 127.0.0.1 to 127.0.0.20 (answering with names, silent with names,
// silent) and writes a history file with older entries beside the current folder's PROBE.ini.
void PrepareRender();

// Saves <folder>/<prefix>-<page>.png of every page: the settings, a finished sweep on the probe
// page, a generated report with the history viewer, and the entry page with a refused octet.
// Answers the number of pictures written.
int RenderModuleWindow(const QString& folder, const QString& prefix);
