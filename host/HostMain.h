#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <functional>
#include <optional>

// What a program built on the host's start-up adds to it: options of its own, and steps around
// the creation of the module's window.
struct HostExtension {
    QList<QCommandLineOption> options;
    // Runs once the host's window is shown, before the module makes its window (and with it its
    // ping components).
    std::function<void(const QCommandLineParser&)> beforeCreate;
    // Runs once the module's window is made; an exit status ends the run there, after the
    // module is freed.
    std::function<std::optional<int>(const QCommandLineParser&)> afterCreate;
};

// The host's start-up: what must hold before an application is made, the application, the
// options, then the module loaded, its window made beside the host's, and the event loop (or
// the end of an unattended run). Answers the exit status.
int HostMain(int argc, char** argv, const HostExtension& extension = {});
