// sqltext/sql_placement.cpp - values written into a statement template where
// every reading agrees on their place.
#include "sqltext/sql_placement.h"

#include <algorithm>
#include <utility>

namespace talvik {

namespace {

constexpr size_t kNone = std::u16string::npos;

const char16_t* regionWord(SqlRegion region) {
  switch (region) {
    case SqlRegion::kCode:
      return u"in code";
    case SqlRegion::kLiteral:
      return u"inside a literal";
    case SqlRegion::kOther:
      return u"inside a quoted name or a double-quoted string";
    case SqlRegion::kComment:
      return u"inside a comment";
  }
  return u"";
}

// A flag in which two readings may differ, in words.
struct FlagPhrase {
  bool SqlDialect::*flag;
  const char16_t* on;
  const char16_t* off;
};

constexpr FlagPhrase kFlagPhrases[] = {
    {&SqlDialect::backslashEscapes, u"backslashes escape", u"they do not"},
    {&SqlDialect::doubleQuotedStrings, u"double quotes enclose strings", u"they enclose names (ANSI_QUOTES)"},
    {&SqlDialect::hashComments, u"# starts a comment", u"it does not"},
    {&SqlDialect::bracketNames, u"brackets enclose names", u"they do not"},
    {&SqlDialect::bracketDoubling, u"]] inside brackets is one ]", u"the first ] ends them"},
    {&SqlDialect::backquoteNames, u"backquotes enclose names", u"they do not"},
    {&SqlDialect::lineCommentEndsAtCr, u"a carriage return ends a line comment", u"only a line feed does"},
};

// The one flag two readings differ in, or null when they differ in none or
// in more than one.
const FlagPhrase* onlyDifference(const SqlDialect& a, const SqlDialect& b) {
  const FlagPhrase* found = nullptr;
  for (const FlagPhrase& phrase : kFlagPhrases) {
    if (a.*phrase.flag == b.*phrase.flag) continue;
    if (found != nullptr) return nullptr;
    found = &phrase;
  }
  return a.executableComments == b.executableComments ? found : nullptr;
}

std::u16string codePointText(char32_t c) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out = u"U+";
  int digits = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(c >> shift) & 0xF]);
  return out;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A code unit that a token of code may continue with: a name, a number, a
// variable ($1, @v, :v) or a MySQL comment.
bool isWordUnit(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '@' || c == '#' || c == '.' || c == ':' || c >= 0x80;
}

// Whether two code units, written next to each other in code, would make
// one token of what were two ("id" "5" as id5, "-" "-8" as a comment).  0
// stands for no unit (a text's end, a placeholder left in place).
bool isOperatorUnit(char16_t c) {
  switch (c) {
    case u'+': case u'-': case u'*': case u'/': case u'<': case u'>': case u'=': case u'~': case u'!':
    case u'@': case u'#': case u'%': case u'^': case u'&': case u'|': case u'`': case u'?':
      return true;
    default:
      return false;
  }
}

bool joins(char16_t a, char16_t b) {
  if (a == 0 || b == 0) return false;
  // Two literals next to each other read as one with a doubled quote; a
  // name or letter before a quote makes a prefixed literal (N'', X'', E'',
  // _latin1''), and "&" one of U&''; a sign after operator characters
  // joins them into another operator (PostgreSQL's "|-", "!=-", "^-").
  if (b == u'\'') return a == u'\'' || isWordUnit(a) || a == u'&';
  if (b == u'-' || b == u'+') return isOperatorUnit(a);
  return (isWordUnit(a) && isWordUnit(b)) || (a == '/' && b == '*');
}

std::u16string escapedText(std::u16string_view text, bool doubleBackslashes) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'\'' || (c == u'\\' && doubleBackslashes)) out.push_back(c);
  }
  return out;
}

// How many code units of the escaped text a reading that enters it inside
// a literal may pass over at once: all but the last two (whose reading
// depends on what follows the text), when the text stays inside the literal
// up to there; 0 when it does not or is too short to matter.
size_t shortcutThrough(const std::u16string& escaped, bool backslashEscapes) {
  if (escaped.size() < 8) return 0;
  const size_t reached = SqlReader<char16_t>::insideLiteralUntil(escaped, escaped.size() - 2, backslashEscapes);
  return reached == std::u16string::npos ? 0 : reached;
}

// The characters of a text that decide whether a flag of the readings
// matters to it, as bits.
enum Relevant : uint32_t {
  kBackslashes = 1,    // "\\"
  kDoubleQuotes = 2,   // '"' and "\\"
  kHashes = 4,         // "#" or "--"
  kBrackets = 8,       // "["
  kBackquotes = 16,    // "`"
  kCarriageReturns = 32,
  kComments = 64,      // "/*"
};

// Which flags can change how the text reads, its neutral spans aside.
uint32_t relevantFlags(std::u16string_view text, const std::vector<SqlSpan>& neutral) {
  uint32_t found = 0;
  bool quotes = false;
  size_t span = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (span < neutral.size() && i == neutral[span].at) {
      i += neutral[span].length - 1;
      ++span;
      continue;
    }
    switch (text[i]) {
      case u'\\':
        found |= kBackslashes;
        break;
      case u'"':
        quotes = true;
        break;
      case u'#':
        found |= kHashes;
        break;
      case u'-':
        if (i + 1 < text.size() && text[i + 1] == u'-') found |= kHashes;
        break;
      case u'[':
        found |= kBrackets;
        break;
      case u'`':
        found |= kBackquotes;
        break;
      case u'\r':
        found |= kCarriageReturns;
        break;
      case u'/':
        if (i + 1 < text.size() && text[i + 1] == u'*') found |= kComments;
        break;
      default:
        break;
    }
  }
  if (quotes && (found & kBackslashes) != 0) found |= kDoubleQuotes;
  return found;
}

// The reading as far as it matters to a text with those characters: two
// readings whose projections are equal read the text alike, piece by piece.
SqlDialect projected(SqlDialect d, uint32_t relevant) {
  if ((relevant & kBackslashes) == 0) d.backslashEscapes = false;
  if ((relevant & kDoubleQuotes) == 0) d.doubleQuotedStrings = false;
  if ((relevant & kHashes) == 0) d.hashComments = false;
  if ((relevant & kBrackets) == 0) {
    d.bracketNames = false;
    d.bracketDoubling = true;
  }
  if ((relevant & kBackquotes) == 0) d.backquoteNames = false;
  if ((relevant & kCarriageReturns) == 0) d.lineCommentEndsAtCr = true;
  if ((relevant & kComments) == 0) d.executableComments = false;
  return d;
}

// For each reading, the first reading that reads the text alike.
std::vector<size_t> sameReadings(const std::vector<SqlDialect>& readings, uint32_t relevant) {
  std::vector<SqlDialect> projections;
  projections.reserve(readings.size());
  for (const SqlDialect& d : readings) projections.push_back(projected(d, relevant));
  std::vector<size_t> first(readings.size());
  for (size_t r = 0; r < readings.size(); ++r) {
    first[r] = r;
    for (size_t s = 0; s < r; ++s) {
      if (projections[s] == projections[r]) {
        first[r] = first[s];
        break;
      }
    }
  }
  return first;
}

}  // namespace

SqlTemplate::SqlTemplate(std::u16string_view statementTemplate, std::vector<PlacementHole> holes, SqlServer server)
    : text_(statementTemplate), holes_(std::move(holes)), server_(server), dialects_(readingsOf(server)) {
  for (const PlacementHole& hole : holes_) slots_ = std::max(slots_, hole.slot + 1);
  sealed_ = server_ == SqlServer::kMySql || server_ == SqlServer::kPostgreSql || server_ == SqlServer::kSqlite;
  slotHoles_.resize(slots_);
  for (size_t h = 0; h < holes_.size(); ++h) slotHoles_[holes_[h].slot].push_back(h);
  {
    size_t next = 0;
    for (size_t i = 0; i < text_.size() && !beyondAscii_; ++i) {
      if (next < holes_.size() && i == holes_[next].at) {
        i += holes_[next++].length - 1;
        continue;
      }
      beyondAscii_ = text_[i] >= 0x80;
    }
  }
  if (holes_.empty()) return;
  std::vector<SqlSpan> spans;
  spans.reserve(holes_.size());
  for (const PlacementHole& hole : holes_) spans.push_back({hole.at, hole.length});
  // Dialects that read the template alike share one reading of it: on a
  // statement without backslashes, "#", brackets and the like, all do.
  const std::vector<size_t> same = sameReadings(dialects_, relevantFlags(text_, spans));
  readingOf_.resize(dialects_.size());
  for (size_t d = 0; d < dialects_.size(); ++d) {
    if (same[d] != d) {
      readingOf_[d] = readingOf_[same[d]];
      continue;
    }
    readingOf_[d] = readings_.size();
    Reading& reading = readings_.emplace_back();
    reading.regions.assign(text_.size(), SqlRegion::kCode);
    SqlReader<char16_t> reader(text_, dialects_[d]);
    reader.setNeutralSpans(&spans);
    SqlPiece piece;
    while (reader.next(piece)) {
      if (piece.unread != UnreadForm::kNone && reading.firstUnreadAt == kNone) {
        reading.firstUnreadAt = piece.at;
        reading.firstUnread = piece.unread;
      }
      std::fill_n(reading.regions.begin() + static_cast<std::ptrdiff_t>(piece.at), piece.length, piece.region);
    }
    reading.holeRegions.resize(holes_.size());
    for (size_t h = 0; h < holes_.size(); ++h) reading.holeRegions[h] = reading.regions[holes_[h].at];
    reading.closed = reader.closed();
    reading.endsInCode = reader.endsInCode();
    reading.endsInLiteral = reader.insideLiteral();
  }
  for (size_t h = 0; h < holes_.size(); ++h) {
    textRefusals_.push_back(refusalOf(h, ValueShape::kText));
    numberRefusals_.push_back(refusalOf(h, ValueShape::kPlain));
  }
  wholeLiteral_.assign(holes_.size(), false);
  for (size_t h = 0; h < holes_.size(); ++h) {
    const size_t at = holes_[h].at;
    const size_t end = at + holes_[h].length;
    if (at == 0 || end >= text_.size() || text_[at - 1] != u'\'' || text_[end] != u'\'') continue;
    if (at >= 2 && (isWordUnit(text_[at - 2]) || text_[at - 2] == u'&')) continue;
    bool whole = true;
    for (size_t d = 0; whole && d < dialects_.size(); ++d) {
      const Reading& r = reading(d);
      whole = r.holeRegions[h] == SqlRegion::kLiteral && r.regions[at - 1] == SqlRegion::kLiteral &&
              r.regions[end] == SqlRegion::kLiteral && (at < 2 || r.regions[at - 2] != SqlRegion::kLiteral) &&
              (end + 1 >= text_.size() || r.regions[end + 1] != SqlRegion::kLiteral);
    }
    wholeLiteral_[h] = whole;
  }
}

std::u16string SqlTemplate::refusalOf(size_t hole, ValueShape shape) const {
  const size_t at = holes_[hole].at;
  for (const Reading& r : readings_) {
    // A number holds nothing that could end any of those forms.
    if (shape == ValueShape::kText && r.firstUnreadAt < at) {
      return std::u16string(u"the statement holds ") + unreadFormText(r.firstUnread) + u" before it";
    }
  }
  for (size_t i = 0; i < dialects_.size(); ++i) {
    for (size_t j = i + 1; j < dialects_.size(); ++j) {
      const SqlRegion a = reading(i).holeRegions[hole];
      const SqlRegion b = reading(j).holeRegions[hole];
      if (a == b) continue;
      if (const FlagPhrase* phrase = onlyDifference(dialects_[i], dialects_[j]); phrase != nullptr) {
        const bool iOn = dialects_[i].*phrase->flag;
        return std::u16string(u"it stands ") + regionWord(iOn ? a : b) + u" where " + phrase->on + u", and " +
               regionWord(iOn ? b : a) + u" where " + phrase->off;
      }
    }
  }
  for (size_t d = 1; d < dialects_.size(); ++d) {
    const SqlRegion a = reading(0).holeRegions[hole];
    const SqlRegion b = reading(d).holeRegions[hole];
    if (a != b) {
      return std::u16string(u"it stands ") + regionWord(a) + u" on some of the servers the connection may reach, and " +
             regionWord(b) + u" on others";
    }
  }
  return u"";
}

SqlPlacement::SqlPlacement(std::u16string_view statementTemplate, std::vector<PlacementHole> holes,
                           const SqlSession& session)
    : SqlPlacement(std::make_shared<const SqlTemplate>(statementTemplate, std::move(holes), session.server), session) {}

SqlPlacement::SqlPlacement(std::shared_ptr<const SqlTemplate> statementTemplate, const SqlSession& session)
    : tpl_(std::move(statementTemplate)),
      template_(tpl_->text()),
      holes_(tpl_->holes()),
      session_(session),
      readings_(tpl_->dialects_),
      text_(tpl_->text()) {
  values_.resize(tpl_->slotCount());
  if (tpl_->sealed()) {
    sealedValues_.resize(tpl_->slotCount());
  } else if (!isUnicodeCharacterSet(session_.characterSet)) {
    hazards_.emplace(session_.characterSet);
  }
}

const std::u16string& SqlPlacement::text() const {
  if (dirty_) composeSealed();
  return text_;
}

std::u16string SqlPlacement::valueRefusal(std::u16string_view text) const {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == 0) return u"its text holds a NUL character";
    if (isHighSurrogate(text[i])) {
      if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) {
        return u"its text holds a lone surrogate " + codePointText(c);
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (isLowSurrogate(text[i])) {
      return u"its text holds a lone surrogate " + codePointText(c);
    }
    if (hazards_ && hazards_->contains(c)) {
      std::u16string set(session_.characterSet.begin(), session_.characterSet.end());
      return u"its text holds " + codePointText(c) +
             (set.empty() ? std::u16string(u", which a character set the connection may use")
                          : u", which the connection's character set " + set) +
             u" may turn into a quote or a backslash";
    }
  }
  return u"";
}

std::u16string SqlPlacement::place(size_t slot, const PlacementValue& value) {
  if (slot >= values_.size()) return u"it is no placeholder of the statement";
  if (std::u16string why = valueRefusal(value.text); !why.empty()) return why;
  if (tpl_->sealed()) return placeSealed(slot, value);
  if (value.shape == ValueShape::kNull) {
    // NULL goes where a number may go, and only in code.
    for (size_t h : tpl_->slotHoles_[slot]) {
      const std::u16string& why = tpl_->numberRefusals_[h];
      if (!why.empty()) return why;
      const SqlRegion region = templateReading(0).holeRegions[h];
      if (region != SqlRegion::kCode) return std::u16string(u"it has no value and stands ") + regionWord(region);
    }
    PlacementValue plain = value;
    plain.shape = ValueShape::kPlain;
    return place(slot, plain);
  }

  // Where its holes stand, and whether any of them takes its escaped text.
  bool escapedSomewhere = false;
  for (size_t h = 0; h < holes_.size(); ++h) {
    if (holes_[h].slot != slot) continue;
    const std::u16string& why = (value.shape == ValueShape::kText ? tpl_->textRefusals_ : tpl_->numberRefusals_)[h];
    if (!why.empty()) return why;
    const SqlRegion region = templateReading(0).holeRegions[h];
    if (region == SqlRegion::kOther || region == SqlRegion::kComment) {
      if (value.shape == ValueShape::kText) return std::u16string(u"it stands ") + regionWord(region);
    } else {
      escapedSomewhere = true;
    }
  }

  // A backslash is doubled where every reading takes backslash escapes and
  // left where none does; where they differ, the session's mode decides,
  // and without one no escaping means the same to all of them.
  bool withEscapes = false;
  bool withoutEscapes = false;
  for (const SqlDialect& d : readings_) (d.backslashEscapes ? withEscapes : withoutEscapes) = true;
  bool doubleBackslashes = withEscapes && !withoutEscapes;
  if (withEscapes && withoutEscapes) {
    if (session_.backslashEscapes.has_value()) {
      doubleBackslashes = *session_.backslashEscapes;
    } else if (escapedSomewhere && value.text.find(u'\\') != std::u16string::npos) {
      return u"its text holds a backslash, which servers with and without backslash escapes read differently, "
             u"and the session's mode is not known";
    }
  }

  Written written;
  written.value = value;
  written.escaped = escapedText(value.text, doubleBackslashes);
  // Both: a reading may take no escapes on a text without a backslash.
  written.shortcut[0] = shortcutThrough(written.escaped, false);
  written.shortcut[1] = shortcutThrough(written.escaped, true);

  if (deferred_) {
    // Checked with the others when the statement is settled.
    pending_.push_back({slot, values_[slot]});
    if (!values_[slot]) ++writtenCount_;
    values_[slot] = std::move(written);
    return u"";
  }
  return commitVerified(slot, std::move(written));
}

std::u16string SqlPlacement::commitVerified(size_t slot, Written written) {
  std::vector<const Written*> with(values_.size(), nullptr);
  for (size_t s = 0; s < values_.size(); ++s) {
    if (values_[s]) with[s] = &*values_[s];
  }
  with[slot] = &written;
  Composition& composition = scratch_;
  compose(with, composition);
  // One reading of each kind the written statement tells apart.
  const std::vector<size_t> same = sameReadings(readings_, relevantFlags(composition.text, composition.neutral));
  for (size_t r = 0; r < readings_.size(); ++r) {
    if (same[r] != r) continue;
    if (std::u16string why = verify(composition, r); !why.empty()) return why;
  }
  if (!values_[slot]) ++writtenCount_;
  values_[slot] = std::move(written);
  text_ = composition.text;
  return u"";
}

std::vector<std::pair<size_t, std::u16string>> SqlPlacement::settle() {
  std::vector<std::pair<size_t, std::u16string>> refused;
  if (pending_.empty()) return refused;
  // All of them at once: one composition and one reading of it.
  std::vector<const Written*> with(values_.size(), nullptr);
  for (size_t s = 0; s < values_.size(); ++s) {
    if (values_[s]) with[s] = &*values_[s];
  }
  Composition& composition = scratch_;
  compose(with, composition);
  const std::vector<size_t> same = sameReadings(readings_, relevantFlags(composition.text, composition.neutral));
  bool agreed = true;
  for (size_t r = 0; agreed && r < readings_.size(); ++r) {
    if (same[r] == r) agreed = verify(composition, r).empty();
  }
  if (agreed) {
    pending_.clear();
    text_ = composition.text;
    return refused;
  }
  // One of them changes how the statement reads: back to the values
  // settled before, then each again in turn, as without deferral, to find
  // which.
  std::vector<Pending> again = std::move(pending_);
  pending_.clear();
  std::vector<Written> tried;
  tried.reserve(again.size());
  for (auto it = again.rbegin(); it != again.rend(); ++it) {
    tried.push_back(std::move(*values_[it->slot]));
    if (!it->previous) --writtenCount_;
    values_[it->slot] = std::move(it->previous);
  }
  std::reverse(tried.begin(), tried.end());
  for (size_t k = 0; k < again.size(); ++k) {
    if (std::u16string why = commitVerified(again[k].slot, std::move(tried[k])); !why.empty()) {
      refused.emplace_back(again[k].slot, std::move(why));
    }
  }
  return refused;
}

void SqlPlacement::compose(const std::vector<const Written*>& values, Composition& out) const {
  std::u16string& text = out.text;
  text.clear();
  out.segments.clear();
  out.neutral.clear();
  out.shortcuts[0].clear();
  out.shortcuts[1].clear();
  out.lastTextEnd = 0;
  size_t total = template_.size();
  for (const PlacementHole& hole : holes_) {
    if (const Written* w = values[hole.slot]) {
      total += w->escaped.size() + w->value.codePrefix.size() + w->value.codeSuffix.size() + 4;
    }
  }
  text.reserve(total);
  bool lastNeutral = false;  // the last code unit written belongs to a hole left in place

  const Written* owner = nullptr;  // the value being written
  auto add = [&](std::u16string_view part, Expect expect, size_t ref, SqlRegion region, size_t hole, bool value) {
    if (part.empty()) return;
    out.segments.push_back({text.size(), part.size(), expect, ref, region, hole, value ? owner : nullptr});
    text.append(part);
    if (value && owner->value.shape == ValueShape::kText) out.lastTextEnd = text.size();
  };
  // The first and the last code unit of a value as it is written in code.
  auto firstInCode = [](const Written& w) -> char16_t {
    if (w.value.shape == ValueShape::kPlain) return w.value.text.empty() ? 0 : w.value.text.front();
    return w.value.codePrefix.empty() ? u'\'' : w.value.codePrefix.front();
  };
  auto lastInCode = [](const Written& w) -> char16_t {
    if (w.value.shape == ValueShape::kPlain) return w.value.text.empty() ? 0 : w.value.text.back();
    return w.value.codeSuffix.empty() ? u'\'' : w.value.codeSuffix.back();
  };

  size_t position = 0;
  for (size_t h = 0; h < holes_.size(); ++h) {
    const PlacementHole& hole = holes_[h];
    add(std::u16string_view(template_).substr(position, hole.at - position), Expect::kTemplate, position,
        SqlRegion::kCode, h, false);
    if (hole.at > position) lastNeutral = false;
    position = hole.at + hole.length;
    const Written* w = values[hole.slot];
    owner = w;
    if (w == nullptr) {
      out.neutral.push_back({text.size(), hole.length});
      add(std::u16string_view(template_).substr(hole.at, hole.length), Expect::kNeutral, h, SqlRegion::kCode, h,
          false);
      lastNeutral = true;
      continue;
    }
    const SqlRegion region = templateReading(0).holeRegions[h];
    auto addEscaped = [&]() {
      const size_t at = text.size();
      add(w->escaped, Expect::kLiteral, 0, SqlRegion::kLiteral, h, true);
      for (int b = 0; b < 2; ++b) {
        if (w->shortcut[b] > 0) out.shortcuts[b].push_back({at, w->shortcut[b]});
      }
    };
    if (region == SqlRegion::kLiteral) {
      addEscaped();
      lastNeutral = false;
      continue;
    }
    if (region != SqlRegion::kCode) {
      add(w->value.text, Expect::kRegion, 0, region, h, true);
      lastNeutral = false;
      continue;
    }
    // In code: blanks where the value would join what is around it.
    const char16_t before = text.empty() || lastNeutral ? 0 : text.back();
    char16_t after = 0;
    if (position < template_.size()) {
      if (h + 1 < holes_.size() && holes_[h + 1].at == position) {
        const Written* next = values[holes_[h + 1].slot];
        after = next != nullptr ? firstInCode(*next) : 0;
      } else {
        after = template_[position];
      }
    }
    const bool plain = w->value.shape == ValueShape::kPlain;
    if (plain && w->value.text.empty()) {
      if (joins(before, after)) add(u" ", Expect::kRegion, 0, SqlRegion::kCode, h, true);
    } else {
      if (joins(before, firstInCode(*w))) add(u" ", Expect::kRegion, 0, SqlRegion::kCode, h, true);
      if (plain) {
        add(w->value.text, Expect::kCodeOrName, 0, SqlRegion::kCode, h, true);
      } else {
        add(w->value.codePrefix, Expect::kWrapper, 0, SqlRegion::kCode, h, true);
        add(u"'", Expect::kLiteral, 0, SqlRegion::kLiteral, h, true);
        addEscaped();
        add(u"'", Expect::kLiteral, 0, SqlRegion::kLiteral, h, true);
        add(w->value.codeSuffix, Expect::kWrapper, w->value.codePrefix.size() + 2, SqlRegion::kCode, h, true);
      }
      if (joins(lastInCode(*w), after)) add(u" ", Expect::kRegion, 0, SqlRegion::kCode, h, true);
    }
    lastNeutral = false;
  }
  add(std::u16string_view(template_).substr(position), Expect::kTemplate, position, SqlRegion::kCode, kNone, false);
}

std::vector<SqlRegion> SqlPlacement::wrapperRegions(const PlacementValue& value, size_t reading) const {
  // The prefix and the suffix around an empty literal, read from code.
  const std::u16string text = value.codePrefix + u"''" + value.codeSuffix;
  std::vector<SqlRegion> regions(text.size(), SqlRegion::kCode);
  SqlReader<char16_t> reader(text, readings_[reading]);
  SqlPiece piece;
  while (reader.next(piece)) {
    std::fill_n(regions.begin() + static_cast<std::ptrdiff_t>(piece.at), piece.length, piece.region);
  }
  return regions;
}

std::u16string SqlPlacement::verify(const Composition& c, size_t r) const {
  const SqlDialect& dialect = readings_[r];
  const SqlTemplate::Reading& expected = templateReading(r);
  auto changed = [&]() { return u"its value would change how the statement reads where " + describeReading(dialect); };

  SqlReader<char16_t> reader(c.text, dialect);
  reader.setNeutralSpans(&c.neutral);
  reader.setLiteralShortcuts(&c.shortcuts[dialect.backslashEscapes ? 1 : 0]);
  // The regions of the code prefixes and suffixes, by value.
  std::vector<std::pair<const Written*, std::vector<SqlRegion>>> wrappers;
  const std::vector<Segment>& segments = c.segments;
  size_t first = 0;
  SqlPiece piece;
  while (reader.next(piece)) {
    const size_t end = piece.at + piece.length;
    if (piece.unread != UnreadForm::kNone && piece.at < c.lastTextEnd) {
      return std::u16string(u"its value would give the statement ") + unreadFormText(piece.unread);
    }
    while (first < segments.size() && segments[first].at + segments[first].length <= piece.at) ++first;
    for (size_t s = first; s < segments.size() && segments[s].at < end; ++s) {
      const Segment& seg = segments[s];
      const size_t from = std::max(piece.at, seg.at);
      const size_t to = std::min(end, seg.at + seg.length);
      switch (seg.expect) {
        case Expect::kTemplate:
          for (size_t u = from; u < to; ++u) {
            if (expected.regions[seg.ref + (u - seg.at)] != piece.region) return changed();
          }
          break;
        case Expect::kNeutral:
          if (expected.holeRegions[seg.ref] != piece.region) return changed();
          break;
        case Expect::kLiteral:
          if (piece.region != SqlRegion::kLiteral) {
            return u"its value would not stay inside its literal where " + describeReading(dialect);
          }
          break;
        case Expect::kCodeOrName:
          if (piece.region != SqlRegion::kCode && piece.region != SqlRegion::kOther) return changed();
          break;
        case Expect::kRegion:
          if (piece.region != seg.region) return changed();
          break;
        case Expect::kWrapper: {
          // Made when first met: only Oracle's timestamps have one.
          std::vector<SqlRegion>* regions = nullptr;
          for (auto& [owner, made] : wrappers) {
            if (owner == seg.owner) regions = &made;
          }
          if (regions == nullptr) {
            wrappers.emplace_back(seg.owner, wrapperRegions(seg.owner->value, r));
            regions = &wrappers.back().second;
          }
          for (size_t u = from; u < to; ++u) {
            const size_t index = seg.ref + (u - seg.at);
            if (index >= regions->size() || (*regions)[index] != piece.region) return changed();
          }
          break;
        }
      }
    }
  }
  if (reader.closed() != expected.closed || reader.endsInCode() != expected.endsInCode ||
      reader.insideLiteral() != expected.endsInLiteral) {
    return changed();
  }
  return u"";
}

// ------------------------------------------------------------ sealed forms
//
// On MySQL/MariaDB, PostgreSQL and SQLite a text goes in by a form that
// every mode and every client character set the session may be in reads
// alike, whatever was learned at connect and whatever a statement changed
// since: ASCII only, no backslash, and nothing a driver's own scan rewrites
// ("?", "{", "}").  In code, and in place of a literal of the template that
// is the placeholder alone:
//   - a text of printable ASCII without quote, backslash, "?", "{" or "}"
//     as it is, quoted ('ready'), so that the trace stays readable;
//   - any other text in the server's own escape-free form: MySQL's
//     _utf8mb4 X'<UTF-8 in hex>', SQLite's CAST(X'<UTF-8 in hex>' AS TEXT),
//     PostgreSQL's E'...' of ASCII with '' and \\ and every other character
//     as \uXXXX or \UXXXXXXXX;
//   - no value as NULL.
// Inside a literal that holds other text as well, only what reads the same
// under every mode and character set goes in: printable ASCII, TAB, CR and
// LF, without backslash, "?", "{" and "}", the quote doubled, and not right
// after a character past ASCII (a multi-byte character set may take the
// value's first byte for the rest of it).
namespace {

// Printable ASCII that means the same inside '...' in every mode (the
// quote doubled): no backslash, nothing of a driver's escapes.
bool readableAscii(char16_t c) {
  return c >= 0x20 && c < 0x7F && c != u'\\' && c != u'?' && c != u'{' && c != u'}';
}

bool insideSafe(char16_t c) { return readableAscii(c) || c == u'\t' || c == u'\r' || c == u'\n'; }

// The UTF-8 bytes of a text without lone surrogates, as upper-case hex.
std::u16string utf8Hex(std::u16string_view text) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size() * 2);
  auto byte = [&](uint32_t b) {
    out.push_back(kDigits[(b >> 4) & 0xF]);
    out.push_back(kDigits[b & 0xF]);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      byte(c);
    } else if (c < 0x800) {
      byte(0xC0 | (c >> 6));
      byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      byte(0xE0 | (c >> 12));
      byte(0x80 | ((c >> 6) & 0x3F));
      byte(0x80 | (c & 0x3F));
    } else {
      byte(0xF0 | (c >> 18));
      byte(0x80 | ((c >> 12) & 0x3F));
      byte(0x80 | ((c >> 6) & 0x3F));
      byte(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// PostgreSQL's E'...' of a text: ASCII only, whatever client_encoding,
// standard_conforming_strings and backslash_quote are.
std::u16string postgresEscapeString(std::u16string_view text, bool everyCharacter) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out = u"E'";
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c == u'\'' && !everyCharacter) {
      out += u"''";
      continue;
    }
    if (c == u'\\' && !everyCharacter) {
      out += u"\\\\";
      continue;
    }
    if (readableAscii(static_cast<char16_t>(c)) && !everyCharacter) {
      out.push_back(static_cast<char16_t>(c));
      continue;
    }
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    const int digits = c > 0xFFFF ? 8 : 4;
    out += digits == 8 ? u"\\U" : u"\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(c >> shift) & 0xF]);
  }
  out += u"'";
  return out;
}

// strict: nothing of the value readable as itself (see beyondAscii_).
std::u16string sealedText(std::u16string_view text, SqlServer server, bool strict) {
  bool readable = !text.empty() && !strict;
  for (char16_t c : text) readable = readable && readableAscii(c);
  if (readable) return u"'" + escapedText(text, false) + u"'";
  switch (server) {
    case SqlServer::kMySql:
      return u"_utf8mb4 X'" + utf8Hex(text) + u"'";
    case SqlServer::kSqlite:
      return u"CAST(X'" + utf8Hex(text) + u"' AS TEXT)";
    default:
      return postgresEscapeString(text, strict);
  }
}

}  // namespace

std::u16string SqlPlacement::placeSealed(size_t slot, const PlacementValue& value) {
  Sealed sealed;
  sealed.shape = value.shape;
  // SQLite reads UTF-8 only: its driver's scan is what matters there.
  const bool strict = tpl_->beyondAscii_ && tpl_->server() != SqlServer::kSqlite;
  bool needCode = false;
  bool needInside = false;
  for (size_t h : tpl_->slotHoles_[slot]) {
    const bool text = value.shape == ValueShape::kText;
    const std::u16string& why = (text ? tpl_->textRefusals_ : tpl_->numberRefusals_)[h];
    if (!why.empty()) return why;
    const SqlRegion region = templateReading(0).holeRegions[h];
    if (region == SqlRegion::kCode || tpl_->wholeLiteral_[h]) {
      needCode = true;
      continue;
    }
    if (region == SqlRegion::kLiteral) {
      if (value.shape == ValueShape::kNull) {
        return u"it has no value and stands inside a literal with other text, where NULL cannot go";
      }
      // A backslash right before the value escapes its first character in
      // a session that reads backslash escapes, and not in one that does
      // not: a quote written there would end the literal in one of them.
      if (holes_[h].at > 0 && template_[holes_[h].at - 1] == u'\\') {
        return u"it stands inside a literal right after a backslash, which escapes the value's first character in "
               u"some modes of the session and not in others; write the placeholder as a literal of its own "
               u"('#%-...-%#') or in code";
      }
      needInside = true;
      if (value.shape == ValueShape::kText && !value.text.empty() && strict) {
        return u"it stands inside a literal with other text, in a statement with characters beyond ASCII, which a "
               u"multi-byte character set of the session may read apart; write the placeholder as a literal of its "
               u"own ('#%-...-%#') or in code";
      }
      continue;
    }
    if (value.shape != ValueShape::kPlain) return std::u16string(u"it stands ") + regionWord(region);
  }
  if (value.shape == ValueShape::kText) {
    if (needInside) {
      for (char16_t c : value.text) {
        if (!insideSafe(c)) {
          return u"it stands inside a literal with other text, where only ASCII without backslashes, \"?\", \"{\" "
                 u"and \"}\" reads the same in every mode and character set of the session; write the placeholder "
                 u"as a literal of its own ('#%-...-%#') or in code";
        }
      }
      sealed.inside = escapedText(value.text, false);
    }
    if (needCode) sealed.code = value.codePrefix + sealedText(value.text, tpl_->server(), strict) + value.codeSuffix;
  } else {
    sealed.code = value.text;
    sealed.inside = value.text;
  }
  sealedValues_[slot] = std::move(sealed);
  if (!values_[slot]) ++writtenCount_;
  Written marker;
  marker.value.shape = value.shape;
  values_[slot] = std::move(marker);
  dirty_ = true;
  return u"";
}

void SqlPlacement::composeSealed() const {
  text_.clear();
  text_.reserve(template_.size() + template_.size() / 2);
  // The last unit written, 0 after a placeholder left in place.
  char16_t last = 0;
  auto append = [&](std::u16string_view part) {
    if (part.empty()) return;
    text_.append(part);
    last = part.back();
  };
  // The code form of the value of hole h, or null when it takes none.
  auto codeOf = [&](size_t h) -> const std::u16string* {
    const std::optional<Sealed>& v = sealedValues_[holes_[h].slot];
    if (!v) return nullptr;
    const SqlRegion region = templateReading(0).holeRegions[h];
    if (region == SqlRegion::kCode || (tpl_->wholeLiteral_[h] && v->shape != ValueShape::kPlain)) return &v->code;
    return nullptr;
  };
  // Writes a code form between what was written and the unit after it,
  // with blanks where it would join either.
  auto inCode = [&](const std::u16string& code, char16_t after) {
    if (code.empty()) {
      if (joins(last, after)) append(u" ");
      return;
    }
    // A negative number right after two dashes: a blank there would make
    // "-- ", which MySQL reads as the start of a comment; in parentheses
    // the number joins neither.
    if (last == u'-' && code.front() == u'-' && text_.size() >= 2 && text_[text_.size() - 2] == u'-') {
      append(u"(");
      append(code);
      append(u")");
      return;
    }
    // A blank also after a character past ASCII, which a multi-byte
    // character set may read together with the form's first byte.
    if (joins(last, code.front()) || last >= 0x80) append(u" ");
    append(code);
    if (joins(code.back(), after)) append(u" ");
  };
  size_t position = 0;
  for (size_t h = 0; h < holes_.size(); ++h) {
    const PlacementHole& hole = holes_[h];
    const size_t end = hole.at + hole.length;
    const std::optional<Sealed>& v = sealedValues_[hole.slot];
    const std::u16string* code = codeOf(h);
    const bool whole = code != nullptr && templateReading(0).holeRegions[h] == SqlRegion::kLiteral;
    const size_t from = whole ? hole.at - 1 : hole.at;
    const size_t to = whole ? end + 1 : end;
    append(std::u16string_view(template_).substr(position, from - position));
    position = to;
    if (!v) {
      append(std::u16string_view(template_).substr(hole.at, hole.length));
      last = 0;
      continue;
    }
    if (code == nullptr) {
      // Inside a literal, or a number in a quoted name or a comment.
      append(templateReading(0).holeRegions[h] == SqlRegion::kLiteral ? v->inside : v->code);
      continue;
    }
    // The first unit written after the form: the template's, or that of
    // the next value where it follows at once (in code, or in place of a
    // literal that starts right there).
    char16_t after = position < template_.size() ? template_[position] : 0;
    if (h + 1 < holes_.size()) {
      const PlacementHole& next = holes_[h + 1];
      const std::u16string* nextCode = codeOf(h + 1);
      const bool nextReplacesQuote = nextCode != nullptr && next.at == position + 1 &&
                                     templateReading(0).holeRegions[h + 1] == SqlRegion::kLiteral;
      if (next.at == position) {
        after = nextCode != nullptr && !nextCode->empty() ? nextCode->front() : 0;
      } else if (nextReplacesQuote) {
        after = nextCode->empty() ? 0 : nextCode->front();
      }
    }
    inCode(*code, after);
  }
  append(std::u16string_view(template_).substr(position));
  dirty_ = false;
}

}  // namespace talvik
