// database/connection_operations.h - what the execution of an action needs of
// a database connection: whether it is alive, what kind of database it
// reaches, and statements made on it.
//
// Contract, kept by Connection and by anything that stands in for it: no
// operation throws or writes trace output; isAlive never blocks (it answers
// "not alive" while a reconnect holds the connection); a statement made by
// newStatement belongs to this connection, must not outlive it, and the
// connection must not reconnect while one exists.
#ifndef TALVIK_DATABASE_CONNECTION_OPERATIONS_H_
#define TALVIK_DATABASE_CONNECTION_OPERATIONS_H_

#include <cstdint>
#include <memory>

#include "database/statement_operations.h"
#include "sqltext/database_kind.h"

namespace talvik {

class ConnectionOperations {
 public:
  virtual ~ConnectionOperations() = default;

  // 1 alive, 0 not alive, not connected, or busy with a connect.
  virtual int32_t isAlive() = 0;
  // The kind found from the data source's driver when it was connected.
  virtual DatabaseKind getDatabaseKind() const = 0;
  // The configured data source name; never null.
  virtual const char16_t* getDataSourceName() const = 0;
  // A fresh statement on the connection.  It has no handle when the
  // allocation failed: then every execute fails and its diagnostic says why.
  virtual std::unique_ptr<StatementOperations> newStatement() = 0;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONNECTION_OPERATIONS_H_
