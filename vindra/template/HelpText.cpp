#include "HelpText.h"

#include <dlfcn.h>
#include <string>

namespace {

using GetHelpTextFn = const char* (*)(int, int);

constexpr const char* HelpLibraryName = "ZelHelp.so";

// The help library lies beside the module: that folder first, then the loader's own search by
// name. A bare name alone depends on which object the loader takes for the caller, and under a
// sanitizer runtime that intercepts dlopen it is none of ours.
void* openHelpLibrary() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&openHelpLibrary), &self) && self.dli_fname) {
        std::string path(self.dli_fname);
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path.replace(slash + 1, std::string::npos, HelpLibraryName);
            if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                return library;
        }
    }
    return dlopen(HelpLibraryName, RTLD_NOW | RTLD_LOCAL);
}

// Loaded on first use and kept for the life of the process: the texts it hands out stay the
// library's.
GetHelpTextFn helpFunction() {
    static GetHelpTextFn fn = [] {
        void* library = openHelpLibrary();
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
