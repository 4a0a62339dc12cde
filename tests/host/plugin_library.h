// host/plugin_library.h - the built plug-in, loaded the way a host loads it:
// dlopen with RTLD_NOW | RTLD_LOCAL and dlsym of the five entry points.
#ifndef TALVIK_TESTS_HOST_PLUGIN_LIBRARY_H_
#define TALVIK_TESTS_HOST_PLUGIN_LIBRARY_H_

#include <string>

#include "talvik/host_api.h"

namespace talvik::testhost {

class PluginLibrary {
 public:
  // The path of the libtalvik.so this build made.
  static const char* defaultPath();

  // Loads the library; throws std::runtime_error (with dlerror's text) when
  // it cannot be loaded or lacks one of the entry points.
  explicit PluginLibrary(const std::string& path = defaultPath());
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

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

}  // namespace talvik::testhost

#endif  // TALVIK_TESTS_HOST_PLUGIN_LIBRARY_H_
