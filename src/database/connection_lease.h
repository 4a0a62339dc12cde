// database/connection_lease.h - the turns that statements take on one ODBC
// connection, and the lease that holds a turn.
//
// An ODBC connection runs one statement at a time, and its handles must not
// be freed (a reconnect, a disconnect, a failed probe) while a statement
// uses them.  Every statement, liveness test, connect and disconnect on a
// connection therefore holds a lease: while one exists nobody else's work
// touches the connection's handles.  Turns are served in the order they were
// asked for, so a firing that waits behind a slow statement is not passed
// by later ones.  A lease is taken only through the connection
// (ConnectionOperations::lease), and statements are made only through a
// lease (ConnectionLease::newStatement), so a statement without a turn
// cannot be written.
//
// Threads: any.  The turns' mutex is held only to hand a turn over, never
// while a statement runs.  The thread that holds the turn gets it again at
// once (a host that fires again from inside a callback of a statement runs
// that firing nested, as it would without the turns); the turn passes on
// when its outermost lease ends.
#ifndef TALVIK_DATABASE_CONNECTION_LEASE_H_
#define TALVIK_DATABASE_CONNECTION_LEASE_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace talvik {

class ConnectionOperations;
class StatementOperations;

// First come, first served turns (a ticket lock).
class StatementTurns {
 public:
  StatementTurns() = default;
  StatementTurns(const StatementTurns&) = delete;
  StatementTurns& operator=(const StatementTurns&) = delete;

  // Waits, without limit, until it is the caller's turn.
  void take();
  // Takes the turn only when nobody holds or waits for one.
  bool tryTake();
  // Ends the holder's turn; the next in line goes on.
  void give();
  // How many wait for their turn now (for diagnostics and tests).
  uint64_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable served_;
  uint64_t nextTicket_ = 0;  // the ticket the next asker gets
  uint64_t serving_ = 0;     // the ticket whose turn it is
  std::thread::id holder_;   // the thread whose turn it is, while one holds it
  uint32_t depth_ = 0;       // the holder's leases
};

// A turn on one connection, held from construction to destruction (or to a
// move away).  Made by ConnectionOperations::lease and tryLease.
class ConnectionLease {
 public:
  ConnectionLease(ConnectionLease&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  ConnectionLease& operator=(ConnectionLease&&) = delete;
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;
  ~ConnectionLease();

  // False for a tryLease that found the connection busy.
  explicit operator bool() const { return connection_ != nullptr; }
  ConnectionOperations& connection() const { return *connection_; }
  // A fresh statement on the leased connection; it must be destroyed before
  // the lease.
  std::unique_ptr<StatementOperations> newStatement() const;

 private:
  friend class ConnectionOperations;
  explicit ConnectionLease(ConnectionOperations* connection) : connection_(connection) {}

  ConnectionOperations* connection_;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONNECTION_LEASE_H_
