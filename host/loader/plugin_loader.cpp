// plugin_loader.cpp - loading the plug-in.
#include "plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace talvik::host {

namespace {

// Turns a library path into five typed function pointers, so a Plugin that finished construction
// has every one of them set, and a failed load or lookup leaves by exception instead. The object
// holds its library handle until its destructor closes it, so a pointer copied out of it must not
// be called after that. The path functions only pick a file name and load nothing.
template <typename Fn>
Fn entryPoint(void* handle, const char* name, const std::string& path) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw std::runtime_error(path + " has no entry point " + name);
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

Plugin::Plugin(const std::string& path) : path_(path) {
  // RTLD_LOCAL: the plug-in's symbols never take part in resolving the
  // host's, nor those of another plug-in.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // Read once into a variable: dlerror clears its message when read, so a second call would give
    // null.
    const char* error = dlerror();
    throw std::runtime_error(error != nullptr ? error : ("cannot load " + path));
  }
  try {
    initialize = entryPoint<OctInitializeFn>(handle_, "OCTInitialize", path_);
    terminate = entryPoint<OctTerminateFn>(handle_, "OCTTerminate", path_);
    addTask = entryPoint<OctAddTaskFn>(handle_, "OCTAddTask", path_);
    removeTask = entryPoint<OctRemoveTaskFn>(handle_, "OCTRemoveTask", path_);
    fireTrigger = entryPoint<OctFireTriggerFn>(handle_, "OCTFireTrigger", path_);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here.
    dlclose(handle_);
    throw;
  }
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string builtPluginPath() { return TALVIK_BUILD_PLUGIN_PATH; }

std::string defaultPluginPath() {
  // With an error code these calls do not throw; a failed lookup falls through to the next
  // candidate.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::filesystem::path beside = self.parent_path() / "libtalvik.so";
    if (std::filesystem::exists(beside, error)) return beside.string();
    std::filesystem::path installed = (self.parent_path() / TALVIK_INSTALLED_PLUGIN).lexically_normal();
    if (std::filesystem::exists(installed, error)) return installed.string();
  }
  return builtPluginPath();
}

}  // namespace talvik::host
