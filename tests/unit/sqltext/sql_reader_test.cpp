// The SQL reader over UTF-8 bytes and over UTF-16 units.  The placement
// reads a statement in UTF-16 to write values as literals; the procedure
// text is cut in UTF-8 after they went in.  A value stays inside its field
// only if both readings give every character the same region, so on the
// same statements, for every kind, they must agree character by character:
// the region, the forms named and where, the placeholder sites, and how the
// text ends.  The statements are chosen where the character types differ:
// characters past ASCII (a signed byte is below every ASCII character,
// a UTF-16 unit above), multi-byte and surrogate-pair characters right
// after markers, and texts that end inside a form.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf.h"
#include "sqltext/database_kind.h"
#include "sqltext/sql_reader.h"

namespace talvik {
namespace {

// One reading, by character (code point) rather than by code unit.
struct Reading {
  std::vector<SqlRegion> regions;
  std::vector<std::pair<size_t, UnreadForm>> unread;
  std::vector<std::pair<size_t, SqlRegion>> placeholders;
  bool closed = false;
  bool endsInCode = false;

  bool operator==(const Reading&) const = default;
};

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }
bool startsCharacter(char16_t c) { return c < 0xDC00 || c > 0xDFFF; }

template <typename Char>
Reading readByCharacter(std::basic_string_view<Char> text, std::basic_string_view<Char> placeholder,
                        const SqlDialect& dialect) {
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
  SqlReader<Char> reader(text, dialect, placeholder);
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
    if (piece.placeholder) reading.placeholders.emplace_back(character[piece.at], piece.region);
  }
  EXPECT_EQ(end, text.size());
  reading.closed = reader.closed();
  reading.endsInCode = reader.endsInCode();
  return reading;
}

struct Case {
  const char* text;         // UTF-8
  const char* placeholder;  // sought, "" for none
};

const Case kCases[] = {
    {"SELECT 'é''s', \"ü\"\"x\", `ß``y` FROM t -- é\nWHERE x = 1", ""},
    // "--" before a byte past ASCII is no white space: no comment on MySQL.
    {"SELECT 1 --é 'x\nSELECT 2", ""},
    {"SELECT 1 --\x01 'x\nSELECT 2", ""},
    {"SELECT 1 --\t'x\rSELECT '2'", ""},
    {"SELECT 1 #é 'x\nSELECT 2", ""},
    // A prefix after a letter past ASCII continues a name: no prefix form.
    {"SELECT éE'x', ñq'[y]', ÅNq'[z]'", ""},
    {"SELECT E'x', nq'[y]', Q'{z}', e'w'", ""},
    {"SELECT é$a$ x $a$, $é$ y $é$, a$$b, $$ z $$, $1$", ""},
    {"SELECT 'a\\'é', \"b\\\"ü\" FROM t WHERE c = 'd\\\\' OR e = '\\\\\\'f'", ""},
    {"SELECT 'a\\😀', 'b\\", ""},
    {"SELECT [é'] FROM [a]]b] WHERE c = '#%-ItemValue%A-%#' AND d = ARRAY['x'][1]", "#%-ItemValue%A-%#"},
    {"SELECT /* é /* ü */ 'x' /*/ 'y' */ 'z'", ""},
    {"SELECT /*! é */ 1, /*M! 2 */, /*M 3 */", ""},
    // Other placeholders: passed over in code, read inside literals.
    {"SELECT #%-ItemValue%é'x-%#, '#%-ItemValue%a'b-%#', '#%-open", ""},
    {"SELECT #%-ItemValue%A-%#, 'x #%-ItemValue%A-%# y', \"#%-ItemValue%A-%#\" -- #%-ItemValue%A-%#\n/* "
     "#%-ItemValue%A-%# */ `#%-ItemValue%A-%#`",
     "#%-ItemValue%A-%#"},
    {"#%-x #%-ItemValue%A-%# -%# 'q' #%-ItemValue%é-%#", "#%-ItemValue%A-%#"},
    {"'😀''😀' -- 😀\r\n`😀``` \"😀\" [😀]] 😀", ""},
    {"SELECT 'é", ""},
    {"SELECT /* é", ""},
    {"SELECT \"é", ""},
    {"SELECT `é", ""},
    {"SELECT [é", ""},
    {"x -- é", ""},
    {"", ""},
};

struct NamedDialect {
  const char* name;
  SqlDialect dialect;
};

std::vector<NamedDialect> dialects() {
  // The Generic kind is also read with brackets as quoted names, as the
  // placement reads it a second time.
  SqlDialect genericNames = SqlDialect::of(DatabaseKind::Generic);
  genericNames.bracketNames = true;
  return {
      {"Generic", SqlDialect::of(DatabaseKind::Generic)},
      {"MySql", SqlDialect::of(DatabaseKind::MySql)},
      {"SqlServer", SqlDialect::of(DatabaseKind::SqlServer)},
      {"Oracle", SqlDialect::of(DatabaseKind::Oracle)},
      {"Generic with bracketed names", genericNames},
  };
}

TEST(SqlReader, Utf8AndUtf16ReadingsAgree) {
  std::set<UnreadForm> forms;
  std::set<SqlRegion> placeholderSites;
  for (const NamedDialect& d : dialects()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(d.name) + ": " + c.text);
      const std::string text8 = c.text;
      const std::string placeholder8 = c.placeholder;
      const std::u16string text16 = platform::utf8ToUtf16(text8);
      const std::u16string placeholder16 = platform::utf8ToUtf16(placeholder8);
      const Reading bytes = readByCharacter<char>(text8, placeholder8, d.dialect);
      const Reading units = readByCharacter<char16_t>(text16, placeholder16, d.dialect);
      EXPECT_EQ(bytes.regions, units.regions);
      EXPECT_EQ(bytes.unread, units.unread);
      EXPECT_EQ(bytes.placeholders, units.placeholders);
      EXPECT_EQ(bytes.closed, units.closed);
      EXPECT_EQ(bytes.endsInCode, units.endsInCode);
      for (const auto& [at, form] : units.unread) forms.insert(form);
      for (const auto& [at, site] : units.placeholders) placeholderSites.insert(site);
    }
  }
  // The statements reach every form the reader names (the brackets of the
  // Generic kind are two readings, not a piece) and every placeholder site,
  // so the agreement is shown where it can fail.
  EXPECT_EQ(forms, (std::set<UnreadForm>{UnreadForm::kEscapeString, UnreadForm::kDollarQuote,
                                         UnreadForm::kAlternativeQuote, UnreadForm::kBackslashQuote,
                                         UnreadForm::kNestedComment, UnreadForm::kExecutableComment,
                                         UnreadForm::kQuoteInPlaceholder}));
  EXPECT_EQ(placeholderSites, (std::set<SqlRegion>{SqlRegion::kCode, SqlRegion::kLiteral, SqlRegion::kOther}));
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
      {"--é is a comment elsewhere", DatabaseKind::Oracle, "1 --é x", 'x', SqlRegion::kOther, UnreadForm::kNone},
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
