// database/connection_lease.cpp - turns on a connection and the lease that
// holds one.
#include "database/connection_lease.h"

#include "database/connection_operations.h"

namespace talvik {

void StatementTurns::take() {
  std::unique_lock<std::mutex> guard(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  // Drawing a second ticket here would make the holder wait for its own turn to end.
  if (depth_ != 0 && holder_ == self) {
    ++depth_;
    return;
  }
  // With both counters at 5 the caller draws 5 and goes on at once; the next draws 6 and sleeps
  // until give raises serving_ to 6.
  const uint64_t ticket = nextTicket_++;
  served_.wait(guard, [&] { return serving_ == ticket; });
  holder_ = self;
  depth_ = 1;
}

bool StatementTurns::tryTake() {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ != 0 && holder_ == self) {
    ++depth_;
    return true;
  }
  // The counters differ from the drawing of a ticket until its final give, so equality means
  // nobody holds or waits.
  if (nextTicket_ != serving_) return false;
  ++nextTicket_;
  holder_ = self;
  depth_ = 1;
  return true;
}

void StatementTurns::give() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ != 0) return;
    holder_ = std::thread::id();
    ++serving_;
  }
  // Every waiter checks its own ticket; only the next one goes on.
  served_.notify_all();
}

uint64_t StatementTurns::waiting() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The holder's ticket is still outstanding: 8 - 5 with a holder leaves 2 waiting.
  return nextTicket_ - serving_ - (depth_ != 0 ? 1 : 0);
}

ConnectionLease::~ConnectionLease() {
  // A moved-from or empty lease has no turn to give back.
  if (connection_ != nullptr) connection_->turns_.give();
}

std::unique_ptr<StatementOperations> ConnectionLease::newStatement() const { return connection_->newStatement(); }

}  // namespace talvik
