#include "HelpText.h"

#include <dlfcn.h>

namespace {

using GetHelpTextFn = const char* (*)(int, int);

// Loaded by name on first use and kept for the life of the process: the texts it hands out
// stay the library's.
GetHelpTextFn helpFunction() {
    static GetHelpTextFn fn = [] {
        void* library = dlopen("ZelHelp.so", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return GetHelpTextFn(nullptr);
        return reinterpret_cast<GetHelpTextFn>(dlsym(library, "GetHelpText"));
    }();
    return fn;
}

} // namespace

QString HelpText(qint32 topic, qint32 kind) {
    GetHelpTextFn fn = helpFunction();
    if (!fn)
        return QString();
    const char* text = fn(topic, kind);
    return text ? QString::fromUtf8(text) : QString();
}
