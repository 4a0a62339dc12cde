// database/connection_operations.h - what the execution of an action needs of
// a database connection: whether it is alive, what kind of database it
// reaches, and statements made on it, one at a time.
//
// Contract, kept by Connection and by anything that stands in for it: no
// operation throws or writes trace output; isAlive never blocks on a
// reconnect (it answers "not alive" while one holds the connection); a
// statement is made only through a lease (database/connection_lease.h),
// belongs to this connection, must not outlive the lease, and the connection
// frees no handle while a lease is held by someone else.
#ifndef TALVIK_DATABASE_CONNECTION_OPERATIONS_H_
#define TALVIK_DATABASE_CONNECTION_OPERATIONS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "database/connection_lease.h"
#include "database/statement_operations.h"
#include "sqltext/database_kind.h"

namespace talvik {

class ConnectionOperations {
 public:
  virtual ~ConnectionOperations() = default;

  // 1 alive, 0 not alive, not connected, or busy with a connect.  Asked
  // while holding a lease.
  virtual int32_t isAlive() = 0;
  // The kind found from the data source's driver when it was connected.
  virtual DatabaseKind getDatabaseKind() const = 0;
  // The configured data source name; never null.
  virtual const char16_t* getDataSourceName() const = 0;

  // The connection's next turn, waited for without limit, in the order asked.
  ConnectionLease lease() {
    turns_.take();
    return ConnectionLease(this);
  }
  // The connection's next turn in the order asked, or an empty lease when
  // it did not come within limit.
  ConnectionLease leaseWithin(std::chrono::milliseconds limit) {
    return ConnectionLease(turns_.takeWithin(limit) ? this : nullptr);
  }
  // A turn now, or an empty lease when someone holds or waits for one.
  ConnectionLease tryLease() { return ConnectionLease(turns_.tryTake() ? this : nullptr); }
  // The connection's next turn as lease() waits for it, or an empty lease
  // at once while a reconnect attempt connects: a connect can take the
  // whole login time-out, and until it ends the link is not there anyway.
  // A firing that waited would hold its host's thread for it.
  ConnectionLease leaseUnlessReconnecting() {
    if (reconnecting_.load(std::memory_order_acquire)) return ConnectionLease(nullptr);
    return lease();
  }

 protected:
  friend class ConnectionLease;
  friend class ReconnectUnderWay;
  // A fresh statement on the connection.  It has no handle when the
  // allocation failed: then every execute fails and its diagnostic says why.
  // Reached through ConnectionLease::newStatement.
  virtual std::unique_ptr<StatementOperations> newStatement() = 0;

 private:
  StatementTurns turns_;
  // Set while a reconnect attempt connects (ReconnectUnderWay).
  std::atomic<bool> reconnecting_{false};
};

// Marks a reconnect attempt's connect for its lifetime; made by the attempt
// while it holds the connection's turn, around the connect only, so that
// firings meanwhile find the link not alive without waiting
// (leaseUnlessReconnecting).
class ReconnectUnderWay {
 public:
  explicit ReconnectUnderWay(ConnectionOperations& connection) : connection_(connection) {
    connection_.reconnecting_.store(true, std::memory_order_release);
  }
  ~ReconnectUnderWay() { connection_.reconnecting_.store(false, std::memory_order_release); }
  ReconnectUnderWay(const ReconnectUnderWay&) = delete;
  ReconnectUnderWay& operator=(const ReconnectUnderWay&) = delete;

 private:
  ConnectionOperations& connection_;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONNECTION_OPERATIONS_H_
