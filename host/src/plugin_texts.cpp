// plugin_texts.cpp - the marks among the plug-in's trace lines.
#include "plugin_texts.h"

namespace talvik::host {

namespace {

struct Marker {
  const published::PublishedText& text;
  TraceMark mark;
};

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
};

}  // namespace

TraceMark traceMarkOf(std::string_view line) {
  for (const Marker& marker : kMarkers) {
    if (line.starts_with(marker.text.prefix())) return marker.mark;
  }
  return TraceMark::None;
}

}  // namespace talvik::host
