// database/connection_lease.cpp - turns on a connection and the lease that
// holds one.
#include "database/connection_lease.h"

#include "database/connection_operations.h"

namespace talvik {

void StatementTurns::take() {
  std::unique_lock<std::mutex> guard(mutex_);
  const uint64_t ticket = nextTicket_++;
  served_.wait(guard, [&] { return serving_ == ticket; });
}

bool StatementTurns::tryTake() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (nextTicket_ != serving_) return false;
  ++nextTicket_;
  return true;
}

void StatementTurns::give() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++serving_;
  }
  // Every waiter checks its own ticket; only the next one goes on.
  served_.notify_all();
}

ConnectionLease::~ConnectionLease() {
  if (connection_ != nullptr) connection_->turns_.give();
}

std::unique_ptr<StatementOperations> ConnectionLease::newStatement() const { return connection_->newStatement(); }

}  // namespace talvik
