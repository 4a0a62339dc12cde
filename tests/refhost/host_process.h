// host_process.h - talvik-host run as a user runs it: a child process with
// its own environment and working directory, its output read through pipes
// (or a pseudo-terminal), signalled and waited for with time limits.
#ifndef TALVIK_TESTS_REFHOST_HOST_PROCESS_H_
#define TALVIK_TESTS_REFHOST_HOST_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvik::test {

struct Outcome {
  bool exited = false;  // false: killed by a signal, or still running at the time limit
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
  std::string out;  // standard output (on a terminal: everything written to it)
  std::string err;  // standard error (empty on a terminal)
};

class HostProcess {
 public:
  // Starts program with args; env entries replace or add variables of the
  // test's own environment (an empty value removes one).  With terminal,
  // standard output and error go to a pseudo-terminal of columns x rows.
  HostProcess(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, bool terminal = false, unsigned short columns = 120,
              unsigned short rows = 40);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Reads output until ready(out) holds or the time runs out; answers
  // whether it held.
  bool waitForOutput(const std::function<bool(const std::string&)>& ready, std::chrono::milliseconds limit);
  void signal(int number);
  // Types the text on the pseudo-terminal (a process on pipes reads no input).
  void send(const std::string& text);
  // Reads everything and waits for the end; kills the process (SIGKILL) when
  // the time runs out.
  Outcome finish(std::chrono::milliseconds limit);

  const std::string& out() const { return outcome_.out; }

 private:
  // Reads what is there within wait; false when every stream has ended.
  bool pump(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  Outcome outcome_;
};

// Runs to the end (limit: 60 s).
Outcome runHost(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace talvik::test

#endif  // TALVIK_TESTS_REFHOST_HOST_PROCESS_H_
