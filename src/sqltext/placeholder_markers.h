// sqltext/placeholder_markers.h - the markers that open and close a
// placeholder in a statement ("#%-ItemValue%Tank.Level-%#").  Everything
// that looks for placeholders uses these two, the plug-in's readers and
// the reference host's check alike, so they cannot disagree on where one
// stands.  Both are ASCII: a UTF-8 text holds them as the same bytes.
#ifndef TALVIK_SQLTEXT_PLACEHOLDER_MARKERS_H_
#define TALVIK_SQLTEXT_PLACEHOLDER_MARKERS_H_

#include <string_view>

namespace talvik {

inline constexpr std::u16string_view kPlaceholderStart = u"#%-";
inline constexpr std::u16string_view kPlaceholderEnd = u"-%#";

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_PLACEHOLDER_MARKERS_H_
