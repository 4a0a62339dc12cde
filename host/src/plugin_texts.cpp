// plugin_texts.cpp - the marks among the plug-in's trace lines.
#include "plugin_texts.h"

namespace talvik::host {

namespace {

struct Marker {
  const published::PublishedText& text;
  TraceMark mark;
};

// How the connection manager names the action a line is about: its lines
// on an action begin as the line of an executed statement does, with the
// connection's name, then the action's.  Made at start-up rather than at
// compile time: a sanitizer build does not take the search in a constant's
// text as a constant expression.
const std::string_view kActionLine = published::kTraceExecuted.view();
const std::string_view kNamesConnection = published::kTraceExecuted.prefix();
const size_t kAfterConnection = kNamesConnection.size() + 2;  // past its "%s"
const std::string_view kNamesAction =
    kActionLine.substr(kAfterConnection, kActionLine.find('%', kAfterConnection) - kAfterConnection);

// A line is known by the part of its format before the first conversion;
// no prefix here begins another, so the order does not matter.
constexpr Marker kMarkers[] = {
    {published::kTraceLinesParsed, TraceMark::TextParsed},
    {published::kTraceDbLineAccepted, TraceMark::LineAccepted},
    {published::kTraceDbLineRefused, TraceMark::LineRefused},
    {published::kTraceActionLineAccepted, TraceMark::LineAccepted},
    {published::kTraceActionLineRefused, TraceMark::LineRefused},
    {published::kTraceInitLineAccepted, TraceMark::LineAccepted},
    {published::kTraceInitLineRefused, TraceMark::LineRefused},
    {published::kTraceConditionFalse, TraceMark::ConditionFalse},
};

}  // namespace

TraceMark traceMarkOf(std::string_view line) {
  for (const Marker& marker : kMarkers) {
    if (line.starts_with(marker.text.prefix())) return marker.mark;
  }
  return TraceMark::None;
}

std::optional<std::pair<std::string, std::string>> actionNamedIn(std::string_view line) {
  if (!line.starts_with(kNamesConnection)) return std::nullopt;
  const std::string_view rest = line.substr(kNamesConnection.size());
  const size_t action = rest.find(kNamesAction);
  if (action == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest.substr(action + kNamesAction.size());
  // The action's name ends at the ". " before what the line says of it.
  const size_t end = name.find(". ");
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(rest.substr(0, action)), std::string(name.substr(0, end)));
}

}  // namespace talvik::host
