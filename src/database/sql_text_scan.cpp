// database/sql_text_scan.cpp - code, literals and the rest of an SQL text.
#include "database/sql_text_scan.h"

namespace talvik {

SqlTextScan::SqlTextScan(std::string_view text, DatabaseKind kind) : text_(text), regions_(text.size()) {
  enum State { kCodeState, kSingle, kDouble, kBackquote, kBracket, kLineComment, kBlockComment };
  const bool mySql = kind == DatabaseKind::MySql;
  const bool bracketNames = kind == DatabaseKind::SqlServer;
  const size_t n = text.size();
  State state = kCodeState;
  size_t i = 0;
  // Gives the next count bytes to the region and moves past them.
  auto mark = [&](size_t count, SqlRegion region) {
    for (size_t j = 0; j < count && i < n; ++j) regions_[i++] = region;
  };
  while (i < n) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    switch (state) {
      case kCodeState:
        if (text.compare(i, 3, "#%-") == 0) {
          const size_t end = text.find("-%#", i + 3);
          if (end != std::string_view::npos) {
            mark(end + 3 - i, SqlRegion::kOther);
            continue;
          }
        }
        if (c == '\'') {
          state = kSingle;
          mark(1, SqlRegion::kLiteral);
        } else if (c == '"') {
          state = kDouble;
          mark(1, SqlRegion::kOther);
        } else if (c == '`') {
          state = kBackquote;
          mark(1, SqlRegion::kOther);
        } else if (c == '[' && bracketNames) {
          state = kBracket;
          mark(1, SqlRegion::kOther);
        } else if (c == '-' && next == '-' &&
                   (!mySql || (i + 2 < n && static_cast<unsigned char>(text[i + 2]) <= ' '))) {
          state = kLineComment;
          mark(2, SqlRegion::kOther);
        } else if (c == '#' && mySql) {
          state = kLineComment;
          mark(1, SqlRegion::kOther);
        } else if (c == '/' && next == '*') {
          state = kBlockComment;
          mark(2, SqlRegion::kOther);
        } else {
          mark(1, SqlRegion::kCode);
        }
        break;
      case kSingle:
      case kDouble:
      case kBackquote:
      case kBracket: {
        // A bracketed name ends at "]", and "]]" inside it is one "]".
        const char quote = state == kSingle ? '\'' : state == kDouble ? '"' : state == kBackquote ? '`' : ']';
        const SqlRegion region = state == kSingle ? SqlRegion::kLiteral : SqlRegion::kOther;
        if (mySql && c == '\\' && (state == kSingle || state == kDouble)) {
          mark(2, region);  // the backslash and the character it escapes
        } else if (c == quote && next == quote) {
          mark(2, region);  // a doubled quote stays inside
        } else {
          if (c == quote) state = kCodeState;
          mark(1, region);
        }
        break;
      }
      case kLineComment:
        if (c == '\n' || c == '\r') {
          state = kCodeState;
          mark(1, SqlRegion::kCode);
        } else {
          mark(1, SqlRegion::kOther);
        }
        break;
      case kBlockComment:
        if (c == '*' && next == '/') {
          state = kCodeState;
          mark(2, SqlRegion::kOther);
        } else {
          mark(1, SqlRegion::kOther);
        }
        break;
    }
  }
  closed_ = state == kCodeState || state == kLineComment;
  endsInCode_ = state == kCodeState;
}

std::vector<size_t> SqlTextScan::separatorsInCode(std::string_view separator, size_t begin, size_t end) const {
  std::vector<size_t> found;
  if (separator.empty() || end > text_.size()) return found;
  size_t i = begin;
  while (i + separator.size() <= end) {
    bool inCode = text_.compare(i, separator.size(), separator) == 0;
    for (size_t j = 0; inCode && j < separator.size(); ++j) inCode = regions_[i + j] == SqlRegion::kCode;
    if (inCode) {
      found.push_back(i);
      i += separator.size();
    } else {
      ++i;
    }
  }
  return found;
}

std::vector<SqlTextScan::Range> SqlTextScan::literals(size_t begin, size_t end) const {
  std::vector<Range> found;
  if (end > text_.size()) end = text_.size();
  size_t i = begin;
  while (i < end) {
    if (regions_[i] != SqlRegion::kLiteral) {
      ++i;
      continue;
    }
    const size_t first = i;
    while (i < end && regions_[i] == SqlRegion::kLiteral) ++i;
    found.push_back({first, i});
  }
  return found;
}

std::string escapedForLiteral(std::string_view text, DatabaseKind kind) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '\'' || (c == '\\' && kind == DatabaseKind::MySql)) out.push_back(c);
  }
  return out;
}

}  // namespace talvik
