#include "ModuleLibrary.h"

#include <dlfcn.h>
#include <stdexcept>

namespace {

template <class F> F resolve(void* handle, const char* name, const QString& path) {
    void* symbol = dlsym(handle, name);
    if (!symbol)
        throw std::runtime_error(QStringLiteral("%1 has no entry point %2")
                                     .arg(path, QString::fromLatin1(name))
                                     .toStdString());
    return reinterpret_cast<F>(symbol);
}

} // namespace

ModuleLibrary::ModuleLibrary(const QString& path) {
    handle_ = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(QStringLiteral("Cannot load the module %1: %2")
                                     .arg(path, QString::fromLocal8Bit(dlerror()))
                                     .toStdString());
    ModulNr = resolve<ModulNrFn>(handle_, "ModulNr", path);
    ModulSaveChanges = resolve<ModulSaveChangesFn>(handle_, "ModulSaveChanges", path);
    ModulChanged = resolve<ModulChangedFn>(handle_, "ModulChanged", path);
    ModulFree = resolve<ModulFreeFn>(handle_, "ModulFree", path);
    ModulCreate = resolve<ModulCreateFn>(handle_, "ModulCreate", path);
    // The library stays loaded for the life of the process: a window it made may outlive
    // any point at which unloading would be safe.
}
