// host/plugin_library.cpp - loading the plug-in with dlopen.
#include "host/plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace talvik::testhost {

namespace {

template <typename Fn>
Fn lookUp(void* handle, const char* name, const std::string& path) {
  // Clears any error left from an earlier call, so the text read after a failed dlsym belongs to
  // this lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    const char* error = dlerror();
    throw std::runtime_error(path + ": no entry point " + name + (error != nullptr ? std::string(": ") + error : ""));
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

const char* PluginLibrary::defaultPath() { return TALVIK_PLUGIN_PATH; }

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // RTLD_NOW resolves undefined functions here, so a missing dependency fails at load rather than
  // at the first call through a pointer.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    throw std::runtime_error("cannot load " + path + ": " + (error != nullptr ? error : "unknown error"));
  }
  // A throwing constructor never runs the destructor, so a failed lookup must close the handle
  // here before passing the exception on.
  try {
    initialize = lookUp<OctInitializeFn>(handle_, "OCTInitialize", path_);
    terminate = lookUp<OctTerminateFn>(handle_, "OCTTerminate", path_);
    addTask = lookUp<OctAddTaskFn>(handle_, "OCTAddTask", path_);
    removeTask = lookUp<OctRemoveTaskFn>(handle_, "OCTRemoveTask", path_);
    fireTrigger = lookUp<OctFireTriggerFn>(handle_, "OCTFireTrigger", path_);
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

// The entry point pointers must not be called after this, since dlclose may unmap their code.
PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace talvik::testhost
