// host_process.cpp - child processes for the reference host's tests.
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Starts a program as a child process, on two pipes or on a pseudo-terminal, and gathers what it
// writes until it ends or a time limit passes. The constructor forks and keeps the read side.
// pump() is the one place that reads, appending to outcome_ and setting a descriptor to -1 at its
// end, and waitForOutput() and finish() call it in short slices against their own clock. finish()
// comes last: it reaps the child and marks outcome_ so that the destructor does not kill or wait
// again.
extern char** environ;

namespace talvik::test {

namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    std::string entry = *p;
    size_t eq = entry.find('=');
    // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives the name A and the
    // value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Under LeakSanitizer, the leaks of the SQLite ODBC driver's own are
  // known and not the host's (tests/refhost/lsan.supp).  A suppression
  // matches a frame of the driver, which the fast unwinder does not reach
  // through the driver manager's code.
  if (overrides.count("LSAN_OPTIONS") == 0) {
    // Options already set are kept and the new ones joined with ':', so "verbosity=1" becomes
    // "verbosity=1:print_suppressions=0:...". An override of LSAN_OPTIONS, even an empty one,
    // skips this whole block.
    std::string& lsan = env["LSAN_OPTIONS"];
    lsan += std::string(lsan.empty() ? "" : ":") + "print_suppressions=0:suppressions=" TALVIK_SOURCE_DIR "/tests/refhost/lsan.supp";
    std::string& asan = env["ASAN_OPTIONS"];
    asan += std::string(asan.empty() ? "" : ":") + "fast_unwind_on_malloc=0";
  }
  // Overrides come after the sanitizer defaults, so an ASAN_OPTIONS given by the test replaces the
  // combined text instead of extending it.
  for (const auto& [name, value] : overrides) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, bool terminal, unsigned short columns,
                         unsigned short rows) {
  // envText owns the strings that envp points into, so it has to live until execve. Both arrays
  // are built before the fork, which leaves the child little to do but exec.
  std::vector<std::string> envText = mergedEnvironment(env);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  if (terminal) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    int master = -1;
    // forkpty makes the new terminal the child's standard input, output and error. The one master
    // descriptor therefore both reads and types, and errFd_ stays -1.
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
      execve(program.c_str(), argv.data(), envp.data());
      // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
      // from the test process, and 127 is the shell's code for a command that could not be run.
      _exit(127);
    }
    outFd_ = master;
  } else {
    int out[2];
    int err[2];
    // O_CLOEXEC closes the original pipe ends at execve, while the copies dup2 makes on 1 and 2 do
    // not inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // The test runner may have blocked signals; the host starts clean.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    // The parent has to drop its write ends: while it held them, read() would never report the end
    // of the stream.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
}

HostProcess::~HostProcess() {
  // A child that finish() has reaped is skipped here; one still unreaped is killed and then waited
  // for, so no zombie remains.
  if (pid_ > 0 && !outcome_.exited && outcome_.signal == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool HostProcess::pump(std::chrono::milliseconds wait) {
  pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait.count()));
  // A timeout or an interrupted poll is not the end of a stream, so the answer is true and the
  // caller goes on.
  if (ready <= 0) return true;
  for (int i = 0; i < n; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[8192];
    ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
    // Decided before the descriptor is reset below, since both the append and the reset depend on
    // it.
    const bool isOut = fds[i].fd == outFd_;
    if (got > 0) {
      (isOut ? outcome_.out : outcome_.err).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of the stream (a pseudo-terminal reports EIO when the child is gone).
      close(fds[i].fd);
      (isOut ? outFd_ : errFd_) = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool HostProcess::waitForOutput(const std::function<bool(const std::string&)>& ready,
                                std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The predicate sees all the output since the start, not just the newest piece, so text that
  // arrived before this call counts too.
  while (!ready(outcome_.out)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!pump(std::min(left, std::chrono::milliseconds(100)))) return ready(outcome_.out);
  }
  return true;
}

void HostProcess::send(const std::string& text) {
  // An open errFd_ means the child runs on pipes, where outFd_ is a read end and there is nothing
  // to type on.
  if (errFd_ >= 0 || outFd_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    // write() may take only part of the text; done moves on by what was accepted and the loop
    // sends the rest.
    ssize_t n = write(outFd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void HostProcess::signal(int number) {
  // kill() with 0 or a negative number addresses groups of processes, hence the check.
  if (pid_ > 0) kill(pid_, number);
}

Outcome HostProcess::finish(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Output is drained before waiting for the exit, because a child blocked on a full pipe would
  // never end. Both phases share one deadline.
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (!pump(std::min(left, std::chrono::milliseconds(100)))) break;
  }
  int status = 0;
  pid_t done = 0;
  // The end of the streams is not yet the end of the process, so its exit is polled every 20 ms
  // for the time that is left.
  while (std::chrono::steady_clock::now() < end && (done = waitpid(pid_, &status, WNOHANG)) == 0) {
    usleep(20 * 1000);
  }
  if (done == 0) {
    outcome_.timedOut = true;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    while (pump(std::chrono::milliseconds(50))) {
    }
  }
  if (WIFEXITED(status)) {
    // A child may exit by itself just before the SIGKILL lands. It then has an exit code, yet
    // exited stays false because the limit had passed.
    outcome_.exited = !outcome_.timedOut;
    outcome_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome_.signal = WTERMSIG(status);
  }
  // The copy is taken before exited is forced to true, so the caller sees how the process really
  // ended.
  Outcome result = outcome_;
  outcome_.exited = true;  // reaped: the destructor leaves it alone
  return result;
}

Outcome runHost(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, std::chrono::milliseconds limit) {
  // Runs on pipes, as terminal defaults to false.
  HostProcess process(program, args, env);
  return process.finish(limit);
}

}  // namespace talvik::test
