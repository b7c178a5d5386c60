// A stand-in module for the host program's tests: its creation closes the host's window, as the
// user may while the real module's creation still runs (with /AUTO, a whole sweep).
#include <QApplication>
#include <QWidget>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int ModulNr() {
    return 2;
}
MODULE_EXPORT int ModulSaveChanges() {
    return 1;
}
MODULE_EXPORT int ModulChanged() {
    return 0;
}
MODULE_EXPORT int ModulFree() {
    return 1;
}

MODULE_EXPORT int ModulCreate(int, int, int, int, int, int, const char*, const char*, unsigned,
                              int) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("HostWindow"))
            window->close();
    return 0;
}
