// The SQL reader over UTF-8 bytes and over UTF-16 units.  The placement
// reads a statement in UTF-16 to write values as literals; the procedure
// text is cut in UTF-8 after they went in.  A value stays inside its field
// only if both readings give every character the same region, so on the
// same statements, under every reading of every server, they must agree
// character by character: the region, the forms named and where, the
// neutral spans, and how the text ends.  The statements are chosen where
// the character types differ: characters past ASCII (a signed byte is below
// every ASCII character, a UTF-16 unit above), multi-byte and
// surrogate-pair characters right after markers, and texts that end inside
// a form.  Then what each flag of a reading changes, and that the neutral
// spans and the literal shortcuts read as the placement needs them to.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf.h"
#include "sqltext/database_kind.h"
#include "sqltext/sql_reader.h"
#include "sqltext/sql_session.h"

namespace talvik {
namespace {

// One reading, by character (code point) rather than by code unit.
struct Reading {
  std::vector<SqlRegion> regions;
  std::vector<std::pair<size_t, UnreadForm>> unread;
  std::vector<std::pair<size_t, SqlRegion>> neutral;
  bool closed = false;
  bool endsInCode = false;

  bool operator==(const Reading&) const = default;
};

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }
bool startsCharacter(char16_t c) { return c < 0xDC00 || c > 0xDFFF; }

// The placeholders of a text, found by their markers, as neutral spans.
template <typename Char>
std::vector<SqlSpan> placeholderSpans(std::basic_string_view<Char> text) {
  const Char open[] = {'#', '%', '-'};
  const Char close[] = {'-', '%', '#'};
  std::vector<SqlSpan> spans;
  size_t at = 0;
  for (;;) {
    const size_t start = text.find(std::basic_string_view<Char>(open, 3), at);
    if (start == std::basic_string_view<Char>::npos) break;
    const size_t end = text.find(std::basic_string_view<Char>(close, 3), start);
    if (end == std::basic_string_view<Char>::npos) break;
    spans.push_back({start, end + 3 - start});
    at = end + 3;
  }
  return spans;
}

template <typename Char>
Reading readByCharacter(std::basic_string_view<Char> text, const SqlDialect& dialect) {
  // The character each code unit belongs to.
  std::vector<size_t> character(text.size());
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (startsCharacter(text[i])) ++count;
    character[i] = count - 1;
  }
  Reading reading;
  reading.regions.resize(count);
  std::vector<bool> seen(count, false);
  const std::vector<SqlSpan> spans = placeholderSpans(text);
  SqlReader<Char> reader(text, dialect);
  reader.setNeutralSpans(&spans);
  SqlPiece piece;
  size_t end = 0;
  while (reader.next(piece)) {
    // The pieces cover the text once, in order.
    EXPECT_EQ(piece.at, end);
    EXPECT_GE(piece.length, 1u);
    end = piece.at + piece.length;
    EXPECT_LE(end, text.size());
    if (end > text.size()) break;
    for (size_t i = piece.at; i < end; ++i) {
      const size_t c = character[i];
      if (!seen[c]) {
        reading.regions[c] = piece.region;
        seen[c] = true;
      }
      // A piece may end inside a character (a backslash takes the first
      // unit of the next one), but a character is never split in meaning.
      EXPECT_EQ(reading.regions[c], piece.region) << "character " << c;
    }
    if (piece.unread != UnreadForm::kNone) reading.unread.emplace_back(character[piece.at], piece.unread);
    if (piece.neutral) reading.neutral.emplace_back(character[piece.at], piece.region);
  }
  EXPECT_EQ(end, text.size());
  reading.closed = reader.closed();
  reading.endsInCode = reader.endsInCode();
  return reading;
}

struct Case {
  const char* text;  // UTF-8; its placeholders are read as neutral spans
};

const Case kCases[] = {
    {"SELECT 'é''s', \"ü\"\"x\", `ß``y` FROM t -- é\nWHERE x = 1"},
    // "--" before a byte past ASCII is no white space: no comment on MySQL.
    {"SELECT 1 --é 'x\nSELECT 2"},
    {"SELECT 1 --\x01 'x\nSELECT 2"},
    {"SELECT 1 --\t'x\rSELECT '2'"},
    {"SELECT 1 #é 'x\rSELECT 2\n'"},
    // A prefix after a letter past ASCII continues a name: no prefix form.
    {"SELECT éE'x', ñq'[y]', ÅNq'[z]', éU&'w'"},
    {"SELECT E'x', nq'[y]', Q'{z}', e'w', U&'v'"},
    {"SELECT é$a$ x $a$, $é$ y $é$, a$$b, $$ z $$, $1$"},
    {"SELECT 'a\\'é', \"b\\\"ü\" FROM t WHERE c = 'd\\\\' OR e = '\\\\\\'f'"},
    {"SELECT 'a\\😀', 'b\\"},
    {"SELECT [é'] FROM [a]]b] WHERE c = '#%-ItemValue%A-%#' AND d = ARRAY['x'][1]"},
    {"SELECT /* é /* ü */ 'x' /*/ 'y' */ 'z'"},
    {"SELECT /*! é */ 1, /*M! 2 */, /*M 3 */"},
    // Placeholders are neutral wherever they stand, their quotes unread.
    {"SELECT #%-ItemValue%é'x-%#, '#%-ItemValue%a'b-%#', 'a\\#%-ItemValue%c-%#' x, --#%-A-%#\n"},
    {"SELECT #%-ItemValue%A-%#, 'x #%-ItemValue%A-%# y', \"#%-ItemValue%A-%#\" -- #%-ItemValue%A-%#\n/* "
     "#%-ItemValue%A-%# */ `#%-ItemValue%A-%#`"},
    {"#%-x #%-ItemValue%A-%# -%# 'q' #%-ItemValue%é-%#'é'E#%-E-%#'x'"},
    {"'😀''😀' -- 😀\r\n`😀``` \"😀\" [😀]] 😀"},
    {"SELECT 'é"},
    {"SELECT /* é"},
    {"SELECT \"é"},
    {"SELECT `é"},
    {"SELECT [é"},
    {"x -- é"},
    {""},
};

struct NamedDialect {
  std::string name;
  SqlDialect dialect;
};

// Every reading of every server, and the kinds' usual readings.
std::vector<NamedDialect> dialects() {
  std::vector<NamedDialect> out;
  for (DatabaseKind kind : {DatabaseKind::Generic, DatabaseKind::MySql, DatabaseKind::SqlServer, DatabaseKind::Oracle}) {
    out.push_back({"kind " + std::to_string(static_cast<int>(kind)), SqlDialect::of(kind)});
  }
  for (const SqlDialect& d : readingsOf(SqlServer::kAny)) out.push_back({platform::utf16ToUtf8(describeReading(d)), d});
  return out;
}

TEST(SqlReader, Utf8AndUtf16ReadingsAgree) {
  std::set<UnreadForm> forms;
  std::set<SqlRegion> neutralRegions;
  for (const NamedDialect& d : dialects()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(d.name + ": " + c.text);
      const std::string text8 = c.text;
      const std::u16string text16 = platform::utf8ToUtf16(text8);
      const Reading bytes = readByCharacter<char>(text8, d.dialect);
      const Reading units = readByCharacter<char16_t>(text16, d.dialect);
      EXPECT_EQ(bytes.regions, units.regions);
      EXPECT_EQ(bytes.unread, units.unread);
      EXPECT_EQ(bytes.neutral, units.neutral);
      EXPECT_EQ(bytes.closed, units.closed);
      EXPECT_EQ(bytes.endsInCode, units.endsInCode);
      for (const auto& [at, form] : units.unread) forms.insert(form);
      for (const auto& [at, region] : units.neutral) neutralRegions.insert(region);
    }
  }
  // The statements reach every form the reader names and neutral spans in
  // every region, so the agreement is shown where it can fail.
  EXPECT_EQ(forms, (std::set<UnreadForm>{UnreadForm::kEscapeString, UnreadForm::kUnicodeEscapeString,
                                         UnreadForm::kDollarQuote, UnreadForm::kAlternativeQuote,
                                         UnreadForm::kNestedComment, UnreadForm::kExecutableComment}));
  EXPECT_EQ(neutralRegions,
            (std::set<SqlRegion>{SqlRegion::kCode, SqlRegion::kLiteral, SqlRegion::kOther, SqlRegion::kComment}));
}

// The region of the character "x" in a text under a reading.
SqlRegion regionOfX(std::u16string_view text, const SqlDialect& dialect) {
  const std::vector<SqlSpan> spans = placeholderSpans(text);
  SqlReader<char16_t> reader(text, dialect);
  reader.setNeutralSpans(&spans);
  const size_t at = text.find(u'x');
  SqlPiece piece;
  SqlRegion region = SqlRegion::kCode;
  while (reader.next(piece)) {
    if (piece.at <= at && at < piece.at + piece.length) region = piece.region;
  }
  return region;
}

// What each flag of a reading changes: the same text, read with the flag
// and without it, puts "x" in two places.
TEST(SqlReader, EachFlagMovesACharacter) {
  struct Flag {
    const char16_t* text;
    bool SqlDialect::*flag;
    SqlRegion with;
    SqlRegion without;
  };
  const Flag flags[] = {
      {u"'C:\\' x '", &SqlDialect::backslashEscapes, SqlRegion::kLiteral, SqlRegion::kCode},
      {u"1 # x", &SqlDialect::hashComments, SqlRegion::kComment, SqlRegion::kCode},
      {u"1--1 x", &SqlDialect::hashComments, SqlRegion::kCode, SqlRegion::kComment},
      {u"[it's] x '", &SqlDialect::bracketNames, SqlRegion::kCode, SqlRegion::kLiteral},
      {u"-- a\rx", &SqlDialect::lineCommentEndsAtCr, SqlRegion::kCode, SqlRegion::kComment},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(platform::utf16ToUtf8(f.text));
    SqlDialect d;
    d.*f.flag = true;
    EXPECT_EQ(regionOfX(f.text, d), f.with);
    d.*f.flag = false;
    EXPECT_EQ(regionOfX(f.text, d), f.without);
  }
  // Double-quoted strings take backslash escapes only with both flags.
  SqlDialect mySql;
  mySql.backslashEscapes = true;
  mySql.doubleQuotedStrings = true;
  EXPECT_EQ(regionOfX(u"\"a\\\" x \"", mySql), SqlRegion::kOther);
  mySql.doubleQuotedStrings = false;  // ANSI_QUOTES: a name
  EXPECT_EQ(regionOfX(u"\"a\\\" x \"", mySql), SqlRegion::kCode);
}

// A placeholder left in place is one neutral character: its quote opens
// nothing, it is no white space for MySQL's "--", and a backslash before it
// escapes it whole.
TEST(SqlReader, NeutralSpansReadAsOneCharacter) {
  SqlDialect mySql = SqlDialect::of(DatabaseKind::MySql);
  EXPECT_EQ(regionOfX(u"#%-it's-%# x", mySql), SqlRegion::kCode);
  EXPECT_EQ(regionOfX(u"1 --#%-A-%# x", mySql), SqlRegion::kCode);
  EXPECT_EQ(regionOfX(u"'a\\#%-A-%#' x", mySql), SqlRegion::kCode);
  EXPECT_EQ(regionOfX(u"'#%-A-%#'' x'", mySql), SqlRegion::kLiteral);
  EXPECT_EQ(regionOfX(u"-- #%-A-%#\nx", mySql), SqlRegion::kCode);
}

// A shortcut passes over a literal's characters only where the reading
// enters them inside a literal; the pieces after it are those of a reading
// without it.
TEST(SqlReader, LiteralShortcutsChangeNoRegion) {
  const std::u16string text = u"SELECT 'abc''def\\\\ghi' x, y 'jkl";
  const std::vector<SqlSpan> spans = {{8, 10}, {22, 3}, {28, 2}};
  for (bool backslashes : {false, true}) {
    SqlDialect d;
    d.backslashEscapes = backslashes;
    std::vector<SqlRegion> plain(text.size());
    std::vector<SqlRegion> quick(text.size());
    for (std::vector<SqlRegion>* out : {&plain, &quick}) {
      SqlReader<char16_t> reader(text, d);
      if (out == &quick) reader.setLiteralShortcuts(&spans);
      SqlPiece piece;
      while (reader.next(piece)) {
        for (size_t i = piece.at; i < piece.at + piece.length; ++i) (*out)[i] = piece.region;
      }
    }
    EXPECT_EQ(plain, quick);
  }
}

// The one-pass reading through a literal's characters reads every text as
// the piece-by-piece reading does: the same place reached, or the same
// quote that ends the literal.  Every text of quotes, backslashes and
// letters up to seven units long, every place to stop at.
TEST(SqlReader, InsideLiteralUntilReadsAsNext) {
  const char16_t units[] = {u'a', u'\'', u'\\'};
  for (size_t length = 0; length <= 7; ++length) {
    size_t combinations = 1;
    for (size_t k = 0; k < length; ++k) combinations *= 3;
    for (size_t n = 0; n < combinations; ++n) {
      std::u16string text;
      for (size_t k = 0, rest = n; k < length; ++k, rest /= 3) text.push_back(units[rest % 3]);
      for (bool backslashes : {false, true}) {
        for (size_t stop = 0; stop <= length; ++stop) {
          SqlDialect d;
          d.backslashEscapes = backslashes;
          SqlReader<char16_t> reader(text, d, /*insideLiteral=*/true);
          SqlPiece piece;
          size_t expected = reader.position();
          while (expected < stop && reader.next(piece)) {
            if (!reader.insideLiteral()) {
              expected = std::u16string::npos;
              break;
            }
            expected = reader.position();
          }
          ASSERT_EQ(SqlReader<char16_t>::insideLiteralUntil(text, stop, backslashes), expected)
              << platform::utf16ToUtf8(text) << " stop " << stop << " backslashes " << backslashes;
        }
      }
    }
  }
}

// Where the character types could part: what each kind makes of a marker
// next to a character past ASCII, read from the UTF-8 bytes.
TEST(SqlReader, CharactersPastAsciiAreNoMarkers) {
  struct Expect {
    const char* label;
    DatabaseKind kind;
    const char* text;
    char marked;  // the ASCII character whose region is checked
    SqlRegion region;
    UnreadForm unread;
  };
  const Expect expects[] = {
      {"--é is no comment on MySQL", DatabaseKind::MySql, "1 --é x", 'x', SqlRegion::kCode, UnreadForm::kNone},
      {"--é is a comment elsewhere", DatabaseKind::Oracle, "1 --é x", 'x', SqlRegion::kComment, UnreadForm::kNone},
      {"éE' continues a name", DatabaseKind::Generic, "éE'x'", 'x', SqlRegion::kLiteral, UnreadForm::kNone},
      {"E' after a blank is a prefix form", DatabaseKind::Generic, " E'x'", 'x', SqlRegion::kLiteral,
       UnreadForm::kEscapeString},
      {"é$a$ continues a name", DatabaseKind::Generic, "é$a$ x", 'x', SqlRegion::kCode, UnreadForm::kNone},
      {"$é$ is a dollar quote", DatabaseKind::Generic, "$é$ x", 'x', SqlRegion::kCode, UnreadForm::kDollarQuote},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.label);
    const std::string_view text = e.text;
    SqlReader<char> reader(text, SqlDialect::of(e.kind));
    SqlPiece piece;
    UnreadForm unread = UnreadForm::kNone;
    SqlRegion region = SqlRegion::kCode;
    const size_t at = text.find(e.marked);
    while (reader.next(piece)) {
      if (unread == UnreadForm::kNone) unread = piece.unread;
      if (piece.at <= at && at < piece.at + piece.length) region = piece.region;
    }
    EXPECT_EQ(region, e.region);
    EXPECT_EQ(unread, e.unread);
  }
}

}  // namespace
}  // namespace talvik
