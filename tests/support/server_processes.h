// support/server_processes.h - the processes of a test server of this
// checkout (scripts/db/start.sh, in TALVIK_RUN_DIR): its main process from
// the server's pid file, and that process's children (PostgreSQL's backends
// are children of its postmaster), so that a test or benchmark can stop and
// resume the whole server with SIGSTOP and SIGCONT.
#ifndef TALVIK_TESTS_SUPPORT_SERVER_PROCESSES_H_
#define TALVIK_TESTS_SUPPORT_SERVER_PROCESSES_H_

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace talvik::test {

// server is "postgres" or "mariadb".  Empty when TALVIK_RUN_DIR is not set
// or the server's pid file names no process.
inline std::vector<pid_t> serverProcesses(const std::string& server) {
  const char* runDir = std::getenv("TALVIK_RUN_DIR");
  if (runDir == nullptr || runDir[0] == 0) return {};
  const std::string dir = std::string(runDir) + "/servers/" + server;
  std::ifstream pidFile(server == "postgres" ? dir + "/data/postmaster.pid" : dir + "/mysqld.pid");
  pid_t main = 0;
  if (!(pidFile >> main) || main <= 0) return {};
  std::vector<pid_t> pids{main};
  if (DIR* proc = opendir("/proc"); proc != nullptr) {
    while (dirent* entry = readdir(proc)) {
      const auto pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name in parentheses may hold blanks: the fields after
      // it are read from its closing parenthesis on.
      const size_t close = line.rfind(')');
      if (close == std::string::npos || close + 2 > line.size()) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == main) pids.push_back(pid);
    }
    closedir(proc);
  }
  return pids;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_SERVER_PROCESSES_H_
