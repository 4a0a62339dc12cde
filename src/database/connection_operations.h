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
  // A turn now, or an empty lease when someone holds or waits for one.
  ConnectionLease tryLease() { return ConnectionLease(turns_.tryTake() ? this : nullptr); }

 protected:
  friend class ConnectionLease;
  // A fresh statement on the connection.  It has no handle when the
  // allocation failed: then every execute fails and its diagnostic says why.
  // Reached through ConnectionLease::newStatement.
  virtual std::unique_ptr<StatementOperations> newStatement() = 0;

 private:
  StatementTurns turns_;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONNECTION_OPERATIONS_H_
