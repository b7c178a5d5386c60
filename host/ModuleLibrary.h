#pragma once

#include "vindra/module/ModuleApi.h"

#include <QString>

// A module library loaded by dlopen, with its five entry points resolved by name.
class ModuleLibrary {
  public:
    // Throws std::runtime_error naming the file or the missing entry point.
    explicit ModuleLibrary(const QString& path);
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    ModulNrFn ModulNr = nullptr;
    ModulSaveChangesFn ModulSaveChanges = nullptr;
    ModulChangedFn ModulChanged = nullptr;
    ModulFreeFn ModulFree = nullptr;
    ModulCreateFn ModulCreate = nullptr;

  private:
    void* handle_ = nullptr;
};
