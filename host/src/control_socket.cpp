// control_socket.cpp - the control socket and its client.
#include "control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace talvik::host {

namespace {

// Requests are one short line; a longer one is refused, not read on.
constexpr size_t kMaxRequest = 64 * 1024;
// How long a peer may take to send its line or read the answer.
constexpr int kPeerMilliseconds = 5000;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A directory of the user's own: made when missing, refused when another
// user owns it or group or others may write to it.
void ownDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(systemError("cannot make " + path));
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) throw std::runtime_error(systemError("cannot read " + path));
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 022) != 0) {
    throw std::runtime_error(path + " is not a directory of this user's own (mode 0700); the control socket is "
                             "not made there");
  }
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("the socket path is too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// FNV-1a: a short, stable name for a project's full path.
std::string hashText(const std::string& text) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char out[17];
  std::snprintf(out, sizeof(out), "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to a line break within the time a peer has; false on a fault,
// a time-out or a line too long.
bool readLine(int fd, std::string* line) {
  line->clear();
  char buffer[512];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    int r = poll(&ready, 1, kPeerMilliseconds);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line->empty();
    line->append(buffer, static_cast<size_t>(n));
    const size_t end = line->find('\n');
    if (end != std::string::npos) {
      line->resize(end);
      return true;
    }
    if (line->size() > kMaxRequest) return false;
  }
}

}  // namespace

std::string controlSocketPath(const std::string& project) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(project), error);
  if (error) full = std::filesystem::absolute(project);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string directory;
  if (runtime != nullptr && runtime[0] == '/') {
    directory = std::string(runtime) + "/talvik-host";
  } else {
    directory = "/tmp/talvik-host-" + std::to_string(geteuid());
  }
  ownDirectory(directory);
  std::string stem = full.stem().string().substr(0, 32);
  return directory + "/" + stem + "-" + hashText(full.string()) + ".sock";
}

ControlSocket::ControlSocket(std::string path, Handler handler) : path_(std::move(path)), handler_(std::move(handler)) {
  const sockaddr_un address = addressOf(path_);
  // The run that holds the lock beside the socket owns it, for as long as
  // it runs: a socket without a holder is one a run left behind.
  lock_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) throw std::runtime_error(systemError("cannot open " + path_ + ".lock"));
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    close(lock_);
    throw std::runtime_error("another run of this project listens at " + path_);
  }
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      close(lock_);
      throw std::runtime_error(path_ + " is there and is not a socket");
    }
    unlink(path_.c_str());
  }
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    close(lock_);
    throw std::runtime_error(systemError("cannot make the control socket"));
  }
  // The directory (0700, the user's own) already keeps others out; the
  // socket's own mode says the same.
  const bool bound = bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     chmod(path_.c_str(), 0600) == 0;
  if (!bound || listen(listener_, 8) != 0) {
    const std::string message = systemError("cannot listen at " + path_);
    close(listener_);
    close(lock_);
    throw std::runtime_error(message);
  }
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
    close(listener_);
    unlink(path_.c_str());
    close(lock_);
    throw std::runtime_error(systemError("cannot make a pipe"));
  }
  thread_ = std::thread([this] { serve(); });
}

ControlSocket::~ControlSocket() {
  const char stop = 1;
  ssize_t ignored = write(stopPipe_[1], &stop, 1);
  (void)ignored;
  if (thread_.joinable()) thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  // The socket goes before the lock is given up, so that a run that takes
  // the lock next finds none of this one's.
  unlink(path_.c_str());
  close(lock_);
}

void ControlSocket::serve() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents != 0) return;
    if ((ready[0].revents & POLLIN) == 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

void ControlSocket::answer(int client) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != geteuid() && peer.uid != 0)) {
    writeAll(client, "error only the user who runs the project may set its items\n");
    return;
  }
  std::string line;
  if (!readLine(client, &line)) {
    writeAll(client, "error no request line\n");
    return;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // set ITEM VALUE: the item is the second word, the value all after it.
  if (line.rfind("set ", 0) != 0) {
    writeAll(client, "error unknown request; the socket takes: set ITEM VALUE\n");
    return;
  }
  const std::string rest = line.substr(4);
  const size_t blank = rest.find(' ');
  if (blank == std::string::npos || blank == 0) {
    writeAll(client, "error set takes an item and a value\n");
    return;
  }
  std::string reply;
  const std::string error = handler_(rest.substr(0, blank), rest.substr(blank + 1), &reply);
  writeAll(client, error.empty() ? "ok " + reply + "\n" : "error " + error + "\n");
}

std::string sendSet(const std::string& project, const std::string& item, const std::string& value) {
  if (item.find_first_of(" \n") != std::string::npos || value.find('\n') != std::string::npos) {
    throw std::runtime_error("an item name has no blank and no line break, a value no line break");
  }
  const std::string path = controlSocketPath(project);
  const sockaddr_un address = addressOf(path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(systemError("cannot make a socket"));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const std::string message = systemError("no run of " + project + " answers at " + path) +
                                " (start it with talvik-host run " + project + ")";
    close(fd);
    throw std::runtime_error(message);
  }
  std::string reply;
  const bool ok = writeAll(fd, "set " + item + " " + value + "\n") && readLine(fd, &reply);
  close(fd);
  if (!ok) throw std::runtime_error("the run of " + project + " did not answer");
  return reply;
}

}  // namespace talvik::host
