// plugin_loader.h - the plug-in library as a host loads it: dlopen with
// RTLD_NOW | RTLD_LOCAL and dlsym of the five entry points.  Shared by the
// reference host and the tests' host; the plug-in itself never links it.
#ifndef TALVIK_HOST_LOADER_PLUGIN_LOADER_H_
#define TALVIK_HOST_LOADER_PLUGIN_LOADER_H_

#include <string>

#include "talvik/host_api.h"

namespace talvik::host {

class Plugin {
 public:
  // Throws std::runtime_error with the loader's message when the library
  // cannot be loaded or lacks an entry point.
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return path_; }

  OctInitializeFn initialize = nullptr;
  OctTerminateFn terminate = nullptr;
  OctAddTaskFn addTask = nullptr;
  OctRemoveTaskFn removeTask = nullptr;
  OctFireTriggerFn fireTrigger = nullptr;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// The libtalvik.so of the build that made the program.
std::string builtPluginPath();

// The library to load when none is named: libtalvik.so next to the
// program when there is one; else the installed library where an installed
// program finds it (the library directory beside its bin directory); else
// builtPluginPath().
std::string defaultPluginPath();

}  // namespace talvik::host

#endif  // TALVIK_HOST_LOADER_PLUGIN_LOADER_H_
