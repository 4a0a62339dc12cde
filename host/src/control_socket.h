// control_socket.h - the control socket of a running talvik-host: a Unix
// socket through which `talvik-host set PROJECT ITEM VALUE` sets an item
// while the project runs.
//
// Its place follows from the project file, so that `set` finds the run of
// the same project without being told: a directory of the user's own in
// the runtime directory ($XDG_RUNTIME_DIR/talvik-host, else
// /tmp/talvik-host-UID), made with mode 0700 and refused when another user
// owns it or others may write to it; the socket there is named after the
// project file and a hash of its full path.  Only a peer of the same user
// (or root) is served.
//
// One request a connection, one line each way:
//   set ITEM VALUE\n   ->  ok TEXT\n | error TEXT\n
#ifndef TALVIK_HOST_CONTROL_SOCKET_H_
#define TALVIK_HOST_CONTROL_SOCKET_H_

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace talvik::host {

// The socket's path for a project file; throws std::runtime_error when the
// directory cannot be made or is not the user's own.
std::string controlSocketPath(const std::string& project);

class ControlSocket {
 public:
  // Answers a request's words after "set": an empty text for success and
  // the reply's text in *reply, else the error's text.  Called on the
  // socket's own thread.
  using Handler = std::function<std::string(const std::string& item, const std::string& value, std::string* reply)>;

  // Listens at path, holding the lock file beside it (PATH.lock) while it
  // lives: a socket left there by a run that ended without cleaning up is
  // replaced; while another run holds the lock, the socket is that run's,
  // and refused.  Throws std::runtime_error.
  ControlSocket(std::string path, Handler handler);
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  const std::string& path() const { return path_; }

 private:
  void serve();
  void answer(int client);

  std::string path_;
  Handler handler_;
  int listener_ = -1;
  int lock_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

// Sends "set ITEM VALUE" to the run of the project; answers the reply line
// ("ok ..." or "error ..."), or throws std::runtime_error when no run
// answers.
std::string sendSet(const std::string& project, const std::string& item, const std::string& value);

}  // namespace talvik::host

#endif  // TALVIK_HOST_CONTROL_SOCKET_H_
