// support/mute_port.h - a loopback port that accepts connections and never
// sends a byte: a database server that hangs before its greeting, so that a
// client's connect waits for its login time-out.  And the odbc.ini pieces
// that point a private copy of a data source at such a port.
//
// For test and benchmark programs (the soak, bench/blocked_connects);
// header-only, so that each can take it without a library of its own.
#ifndef TALVIK_TESTS_SUPPORT_MUTE_PORT_H_
#define TALVIK_TESTS_SUPPORT_MUTE_PORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talvik::test {

// Bound at once on a free loopback port.  Until listen() it refuses
// connections (nothing listens); from then on it accepts them, never
// answers, and closes its end when the client gives up.  A failure to bind
// or listen ends the program: nothing it measures would mean anything.
class MutePort {
 public:
  MutePort() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      std::perror("mute port: bind");
      std::exit(2);
    }
    port_ = ntohs(a.sin_port);
  }
  ~MutePort() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : clients_) close(fd);
    close(socket_);
  }
  MutePort(const MutePort&) = delete;
  MutePort& operator=(const MutePort&) = delete;

  int port() const { return port_; }
  uint64_t accepted() const { return accepted_.load(); }

  // From now on connections are accepted (once per port).
  void listen() {
    if (::listen(socket_, 256) != 0) {
      std::perror("mute port: listen");
      std::exit(2);
    }
    thread_ = std::thread([this] { serve(); });
  }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{socket_, POLLIN, 0}};
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      std::vector<int> keep;
      for (size_t i = 1; i < fds.size(); ++i) {
        char b[256];
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && read(fds[i].fd, b, sizeof b) <= 0) {
          close(fds[i].fd);
        } else {
          keep.push_back(fds[i].fd);
        }
      }
      clients_ = keep;
      if ((fds[0].revents & POLLIN) != 0) {
        const int c = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          clients_.push_back(c);
          ++accepted_;
        }
      }
    }
  }

  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> accepted_{0};
  std::vector<int> clients_;  // the serving thread's
  std::thread thread_;
};

// The lines of one section of an odbc.ini text, without its header.
inline std::string odbcIniSection(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line, body;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    if (inside && !line.empty()) body += line + "\n";
  }
  return body;
}

// The section body with its port line (any spelling of the key) replaced.
inline std::string odbcIniWithPort(const std::string& body, int port) {
  std::istringstream lines(body);
  std::string line, out;
  while (std::getline(lines, line)) {
    std::string key = line.substr(0, line.find('='));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    out += key == "port" ? line.substr(0, line.find('=')) + "=" + std::to_string(port) : line;
    out += "\n";
  }
  return out;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_MUTE_PORT_H_
