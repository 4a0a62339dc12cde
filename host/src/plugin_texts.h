// plugin_texts.h - what the reference host makes of the names and trace
// lines the plug-in publishes (hostlink/published_texts.h): which of an
// action's ten counters a name is, and which trace lines close a line, or a
// whole text, of the plug-in's configuration reader.
//
// The words themselves are never written here: they come from the
// plug-in's list, so the host and the plug-in read and write the same ones.
#ifndef TALVIK_HOST_PLUGIN_TEXTS_H_
#define TALVIK_HOST_PLUGIN_TEXTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hostlink/published_texts.h"

namespace talvik::host {

inline constexpr size_t kCounterCount = published::kActionCounterNames.size();

// An action's counter values, in the plug-in's order of the names.
using CounterValues = std::array<uint32_t, kCounterCount>;

// The counter's place among the ten, or nothing for a name the host does
// not know.
constexpr std::optional<size_t> counterIndexOf(std::u16string_view name) {
  for (size_t i = 0; i < kCounterCount; ++i) {
    if (published::kActionCounterNames[i].view16() == name) return i;
  }
  return std::nullopt;
}

// The place of a counter the host reads by name, found at compile time: a
// name that is not one of the plug-in's does not compile.
consteval size_t counterIndex(std::u16string_view name) {
  const std::optional<size_t> index = counterIndexOf(name);
  if (!index) throw "not a counter name of the plug-in";
  return *index;
}

// What a trace line of the plug-in says: about the reading of a text, or
// about a firing.
enum class TraceMark {
  None,            // nothing the host follows
  TextParsed,      // the reader is done with a text
  LineAccepted,    // the reader took a DBR, SQL2 or INIT line
  LineRefused,     // the reader refused one
  ConditionFalse,  // an action passed over because its condition did not hold
};

TraceMark traceMarkOf(std::string_view line);

// The connection and the action a line of the connection manager names
// ("...: Connection: Demo; Action: Read. Could not execute ..."), or
// nothing for a line that names none.
std::optional<std::pair<std::string, std::string>> actionNamedIn(std::string_view line);

}  // namespace talvik::host

#endif  // TALVIK_HOST_PLUGIN_TEXTS_H_
