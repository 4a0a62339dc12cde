// host_listener.h - where the reference host shows what the plug-in does:
// the live view while a project runs, the recorder of the configuration
// check.
//
// The host calls the listener from its callbacks, so on the thread that
// called an entry point and on the plug-in's timer threads; a listener that
// keeps state guards it itself.
#ifndef TALVIK_HOST_HOST_LISTENER_H_
#define TALVIK_HOST_HOST_LISTENER_H_

#include <cstdint>
#include <string>

namespace talvik::host {

// Every method has an empty default, so a listener takes only what it shows.
class HostListener {
 public:
  virtual ~HostListener() = default;
  virtual void onTrace(uint32_t /*context*/, uint32_t /*level*/, const std::string& /*text*/) {}
  // The host's own remarks (a placeholder that names no item, ...).
  virtual void onHostMessage(const std::string& /*text*/) {}
  virtual void onItemChanged(const std::string& /*name*/) {}
  // An action that reads the item failed after the item's last write (or
  // before any write: neverRead): the item keeps a value the database may
  // no longer have.  since is the failure's time (FILETIME).
  virtual void onItemStale(const std::string& /*item*/, const std::string& /*action*/, uint64_t /*since*/,
                           bool /*neverRead*/) {}
  virtual void onConnectionInfo(const std::string& /*connection*/, const std::string& /*dataSource*/,
                                const std::string& /*server*/) {}
  // Every status the plug-in reports (an action reports it at each run);
  // changed tells whether it differs from the one before.
  virtual void onConnectionStatus(const std::string& /*connection*/, bool /*connected*/, bool /*changed*/) {}
  virtual void onActionCreated(const std::string& /*connection*/, const std::string& /*action*/, uint32_t /*kind*/) {}
  // The host answered that an action's condition does not hold: the
  // plug-in passes the action over this time.
  virtual void onConditionFalse(const std::string& /*connection*/, const std::string& /*action*/,
                                const std::string& /*condition*/) {}
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_HOST_LISTENER_H_
