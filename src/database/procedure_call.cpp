// database/procedure_call.cpp - reading a procedure text; the shared value,
// type and direction rules.
#include "database/procedure_call.h"

#include <utility>

#include "database/sql_text_scan.h"
#include "sqltext/sql_literal.h"

namespace talvik {

namespace {

constexpr std::string_view kElementSeparator = "||";
constexpr std::string_view kFieldSeparator = "|";

// Works on a copy and changes only a to z, without asking the locale, so the bytes of multi-byte
// UTF-8 characters pass through unchanged.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The fields of the parameter element [begin, end) of the scanned text,
// taken from the right at the last three "|" in code.
std::optional<ProcedureParameter> readParameter(const SqlTextScan& scan, size_t begin, size_t end) {
  // The bar positions count from the start of the whole text, not from begin, which is why the
  // substr calls below need no shift. For an element "a|b|n|VARCHAR|IN" at the start of the text
  // they are 1, 3, 5 and 13. The last three cut off name, type and direction, and the value keeps
  // "a|b".
  const std::vector<size_t> bars = scan.separatorsInCode(kFieldSeparator, begin, end);
  if (bars.size() < 3) return std::nullopt;
  const size_t third = bars[bars.size() - 3];
  const size_t second = bars[bars.size() - 2];
  const size_t last = bars[bars.size() - 1];
  const std::string_view text = scan.text();
  ProcedureParameter parameter;
  parameter.value = std::string(text.substr(begin, third - begin));
  parameter.name = std::string(text.substr(third + 1, second - third - 1));
  parameter.type = std::string(text.substr(second + 1, last - second - 1));
  parameter.direction = std::string(text.substr(last + 1, end - last - 1));
  return parameter;
}

}  // namespace

std::optional<ProcedureCall> parseProcedureText(std::string_view text, DatabaseKind kind) {
  const SqlTextScan scan(text, kind);
  // A literal left open would swallow whatever the builders write after it.
  if (!scan.closed()) return std::nullopt;

  // Each element as [begin, end) of the text.
  std::vector<std::pair<size_t, size_t>> elements;
  size_t begin = 0;
  for (size_t at : scan.separatorsInCode(kElementSeparator)) {
    elements.emplace_back(begin, at);
    begin = at + kElementSeparator.size();
  }
  // The piece after the last separator has no separator of its own to close it. A text without any
  // separator therefore gives one element and is refused, and a trailing "||" gives an empty last
  // element.
  elements.emplace_back(begin, text.size());
  if (elements.size() < 2) return std::nullopt;

  ProcedureCall call;
  call.name = std::string(text.substr(elements[0].first, elements[0].second - elements[0].first));
  // The comparison is exact: " 0" or an empty flag also counts as having a return value.
  call.hasReturnValue = text.substr(elements[1].first, elements[1].second - elements[1].first) != "0";
  for (size_t e = 2; e < elements.size(); ++e) {
    // Only a truly empty element is passed over. One holding just a blank goes on to
    // readParameter, which finds no bars, and the whole text is refused.
    if (elements[e].first == elements[e].second) continue;
    std::optional<ProcedureParameter> parameter = readParameter(scan, elements[e].first, elements[e].second);
    // One malformed parameter refuses the whole call, because leaving it out would shift the
    // arguments behind it.
    if (!parameter) return std::nullopt;
    call.parameters.push_back(std::move(*parameter));
  }
  return call;
}

bool typeHasCharacters(std::string_view type) {
  const std::string upper = upperAscii(type);
  // A substring test, so VARCHAR(10), NCHAR and LONGTEXT all match, whatever length or prefix the
  // type carries.
  return contains(upper, "CHAR") || contains(upper, "TEXT");
}

bool typeHasDateOrTime(std::string_view type) {
  const std::string upper = upperAscii(type);
  return contains(upper, "DATE") || contains(upper, "TIME");
}

bool typeIsQuotable(std::string_view type) { return typeHasCharacters(type) || typeHasDateOrTime(type); }

bool isReturnDirection(std::string_view direction) { return contains(direction, "RETURN"); }

// INOUT matches as well, while "RETURN" does not contain "OUT". A lower-case "out" matches neither
// test, and the builders then pass the parameter as an input.
bool isOutputDirection(std::string_view direction) { return contains(direction, "OUT"); }

std::string quotedValue(std::string_view value, DatabaseKind kind) {
  // The empty test must come first, since front() and back() need at least one character. A value
  // such as 'abc' that already has its quotes is kept, while it's becomes 'it''s'.
  if (value.empty() || value.front() == '\'' || value.back() == '\'') return std::string(value);
  return "'" + escapedForLiteral(value, kind) + "'";
}

std::string atParameterVariable(size_t number) { return "@param" + std::to_string(number); }

std::string parameterVariable(size_t number) { return "param" + std::to_string(number); }

void addStatement(std::vector<std::string>& list, std::string statement) {
  if (statement.empty() || statement == ";") return;
  list.push_back(std::move(statement));
}

}  // namespace talvik
