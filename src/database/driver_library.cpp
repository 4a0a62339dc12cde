// database/driver_library.cpp - whether an ODBC driver has the wide-character
// entry points, read from its loaded library.
#include "database/driver_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <vector>

namespace talvik {

namespace {

struct Search {
  std::string stem;
  std::vector<std::string> paths;
};

int visitLoadedObject(dl_phdr_info* info, size_t /*size*/, void* data) {
  auto* search = static_cast<Search*>(data);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0 && libraryStem(info->dlpi_name) == search->stem) {
    search->paths.emplace_back(info->dlpi_name);
  }
  return 0;
}

bool sameFile(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string libraryStem(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.substr(0, 3) == "lib") name.remove_prefix(3);
  if (const size_t so = name.find(".so"); so != std::string_view::npos) name = name.substr(0, so);
  // A version after a dash: "-0.9998", "-3.1".
  if (const size_t dash = name.rfind('-'); dash != std::string_view::npos && dash + 1 < name.size()) {
    bool version = true;
    for (char c : name.substr(dash + 1)) version = version && ((c >= '0' && c <= '9') || c == '.');
    if (version) name = name.substr(0, dash);
  }
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<bool> driverHasWideCalls(std::string_view driverName) {
  Search search{libraryStem(driverName), {}};
  if (search.stem.empty()) return std::nullopt;
  dl_iterate_phdr(&visitLoadedObject, &search);
  std::optional<bool> answer;
  for (const std::string& path : search.paths) {
    // Not loaded again: only a handle to what is there.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    bool own = false;
    // The handle's scope holds the library's own dependencies too: the
    // symbol counts only where it is the library's own.
    if (void* symbol = dlsym(handle, "SQLExecDirectW"); symbol != nullptr) {
      Dl_info where{};
      own = dladdr(symbol, &where) != 0 && where.dli_fname != nullptr && sameFile(where.dli_fname, path.c_str());
    }
    dlclose(handle);
    answer = answer.value_or(false) || own;
  }
  return answer;
}

}  // namespace talvik
