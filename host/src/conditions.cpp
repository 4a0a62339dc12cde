// conditions.cpp - conditions over item values with muparser.
#include "conditions.h"

#include <muParser.h>

#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "host_items.h"
#include "host_text.h"
#include "host_values.h"

namespace talvik::host {

namespace {

// The point counts as a name character, so Tank.Level reaches the parser as one variable.
constexpr const char* kNameChars = "0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.";

double notOperator(double value) { return value == 0 ? 1.0 : 0.0; }

bool numericType(VARTYPE type) {
  // VT_ARRAY is a flag beside the element type: VT_ARRAY | VT_I4 would pass the comparisons below,
  // so it is tested first.
  if ((type & VT_ARRAY) != 0) return false;
  return type != VT_BSTR && type != VT_EMPTY && type != VT_NULL;
}

std::string parserMessage(const mu::Parser::exception_type& error) {
  // muparser's messages name the position themselves.
  return error.GetMsg();
}

}  // namespace

// One parsed condition: the parser and a slot per name it uses, which
// muparser reads when it evaluates.
struct CompiledCondition {
  mu::Parser parser;
  // A deque because push_back leaves the addresses of its elements as they are; muparser and names
  // both keep pointers to the slots, which a growing vector would move.
  std::deque<double> slots;
  std::vector<std::pair<std::string, double*>> names;
  std::string error;

  static double* addSlot(const char* /*name*/, void* data) {
    auto* self = static_cast<CompiledCondition*>(data);
    self->slots.push_back(0.0);
    return &self->slots.back();
  }

  // Parses the condition and evaluates it once with every name 0; false
  // with error set when that fails.
  bool compile(const std::string& text) {
    try {
      parser.DefineNameChars(kNameChars);
      parser.DefineInfixOprt("!", notOperator);
      // Set before GetUsedVar, which parses the expression: the factory is what gives each unknown
      // name its slot.
      parser.SetVarFactory(&CompiledCondition::addSlot, this);
      parser.SetExpr(text);
      for (const auto& [name, slot] : parser.GetUsedVar()) names.emplace_back(name, slot);
      parser.Eval();
      return true;
    } catch (const mu::Parser::exception_type& e) {
      error = parserMessage(e);
      return false;
    }
  }
};

std::string conditionProblem(const std::string& condition,
                             const std::function<std::optional<VARTYPE>(const std::string&)>& typeOf) {
  if (condition.find_first_not_of(" \t") == std::string::npos) return {};
  CompiledCondition compiled;
  if (!compiled.compile(condition)) return compiled.error;
  // The first name with a problem decides the answer; the slots are not needed here, since nothing
  // is evaluated with real values.
  for (const auto& [name, slot] : compiled.names) {
    std::optional<VARTYPE> type = typeOf(name);
    if (!type) return "\"" + name + "\" is not an item";
    if (!numericType(*type)) {
      return "item \"" + name + "\" is of type " + itemTypeName(*type) + "; conditions take numbers";
    }
  }
  return {};
}

Conditions::Conditions(const HostItems& items) : items_(items) {}
Conditions::~Conditions() = default;

Conditions::Result Conditions::evaluate(const std::string& condition, const OctValueSet* changed) {
  Result result;
  if (condition.find_first_not_of(" \t") == std::string::npos) {
    result.holds = true;
    return result;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // The cache is keyed by the condition's exact text. A condition that failed to parse stays in it
  // with its error, so later calls answer from there without parsing again.
  auto& compiled = cache_[condition];
  if (!compiled) {
    compiled = std::make_unique<CompiledCondition>();
    compiled->compile(condition);
  }
  if (!compiled->error.empty()) {
    result.error = compiled->error;
    return result;
  }
  // The slots are filled anew for each evaluation, under the lock, because callers with the same
  // condition share them. With Tank.Level at 80 in changed and 70 in the store, "Tank.Level > 75"
  // holds.
  for (auto& [name, slot] : compiled->names) {
    std::optional<double> value;
    // A changed item's value as the fire record carries it.
    for (uint32_t i = 0; changed != nullptr && changed->items != nullptr && i < changed->count; ++i) {
      if (toUtf8(changed->items[i].octItemId) == name) {
        if (changed->values != nullptr && changed->values[i].value != nullptr) {
          value = numericValue(*changed->values[i].value);
        }
        break;
      }
    }
    // Reached for an item that did not change, and for a changed one whose record holds a null
    // value.
    if (!value) value = items_.number(name);
    if (!value) {
      result.error = items_.contains(name) ? "item \"" + name + "\" has no number" : "\"" + name + "\" is not an item";
      return result;
    }
    *slot = *value;
  }
  try {
    double value = compiled->parser.Eval();
    // NaN compares unequal to 0, so without the first test an undefined result would count as
    // holding.
    result.holds = !std::isnan(value) && value != 0.0;
  } catch (const mu::Parser::exception_type& e) {
    result.error = parserMessage(e);
  }
  return result;
}

}  // namespace talvik::host
