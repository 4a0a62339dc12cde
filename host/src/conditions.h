// conditions.h - the conditions the host evaluates (muparser expressions
// over item values): the condition of a change trigger, and the condition
// field of an action, which the plug-in hands to the host's
// evaluateCondition when a trigger fires for changed items.
//
//   Tank.Level > 75 && Pump.Running
//
// Names are items of the store: letters, digits, "_" and ".", not starting
// with a digit.  Numbers, dates and booleans (1 true, 0 false) take part;
// a text or array item in a condition is an error.  The operators are
// muparser's (+ - * / ^, < <= > >= == !=, && ||, ?:) and "!" for not; the
// empty condition holds.  A condition holds when its value is not 0.
#ifndef TALVIK_HOST_CONDITIONS_H_
#define TALVIK_HOST_CONDITIONS_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "talvik/host_api.h"

namespace talvik::host {

class HostItems;
struct CompiledCondition;

// What stands against a condition, or "" when it can be evaluated: the
// parser's message with the position, or a name that is no numeric item
// (typeOf answers the declared type of an item, nothing for an unknown one).
std::string conditionProblem(const std::string& condition,
                             const std::function<std::optional<VARTYPE>(const std::string&)>& typeOf);

class Conditions {
 public:
  struct Result {
    bool holds = false;
    std::string error;  // not empty: the condition could not be evaluated (and does not hold)
  };

  explicit Conditions(const HostItems& items);
  ~Conditions();
  Conditions(const Conditions&) = delete;
  Conditions& operator=(const Conditions&) = delete;

  // Evaluates with the values of the store; values of the changed items
  // (may be null) take the place of the store's for those items.
  Result evaluate(const std::string& condition, const OctValueSet* changed);

 private:
  const HostItems& items_;
  std::mutex lock_;  // the parsers are not safe to share between threads
  std::map<std::string, std::unique_ptr<CompiledCondition>> cache_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_CONDITIONS_H_
