// sqltext/charset_hazards.cpp - the generated table, looked up by name.
#include "sqltext/charset_hazards.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace talvik {

namespace {

struct HazardSet {
  const char32_t* points;  // ascending
  size_t count;
};

struct NamedHazardSet {
  const char* name;  // lower case, without "-" and "_"
  HazardSet set;
};

#include "sqltext/charset_hazard_table.inc"

std::string normalisedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

const HazardSet& setNamed(std::string_view characterSet) {
  const std::string name = normalisedName(characterSet);
  for (const NamedHazardSet& named : kNamed) {
    if (name == named.name) return named.set;
  }
  return kAny;
}

}  // namespace

QuoteHazards::QuoteHazards(std::string_view characterSet) {
  const HazardSet& set = setNamed(characterSet);
  points_ = set.points;
  count_ = set.count;
}

bool QuoteHazards::contains(char32_t character) const {
  // Every set here writes ASCII as it is, and the ASCII hazards are escaped.
  if (character < 0x80 || count_ == 0) return false;
  return std::binary_search(points_, points_ + count_, character);
}

}  // namespace talvik
