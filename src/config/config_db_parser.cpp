#include "config/config_db_parser.h"

#include <algorithm>
#include <string>

#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "config/config_text.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

namespace {

// Moves past the next LF and counts the line.  False when the text ended
// first (the line is counted all the same).
bool skipRestOfLine(const char16_t*& position, int32_t& lineCount) {
  while (*position != 0 && *position != kLf) ++position;
  ++lineCount;
  if (*position == 0) return false;
  ++position;
  return true;
}

// A DBR line as it may be shown in a trace: its password field, enciphered
// or not, never leaves the plug-in.  In a line of the wrong shape the
// password may stand in another field, so there every field from the user
// name on is hidden.
GWCmnString dbLineForTrace(const char16_t* rest) {
  size_t fields = 1;
  for (const char16_t* p = rest; *p != 0; ++p) {
    if (*p == kTab && p[1] != 0) ++fields;  // a trailing TAB makes no field
  }
  const bool wellFormed = fields == kDbLineFields;
  const auto hidden = [wellFormed](size_t field) {
    return wellFormed ? field == kDbLinePasswordField : field >= kDbLineUserField;
  };

  std::u16string shown;
  size_t field = 0;
  bool masked = false;
  for (const char16_t* p = rest; *p != 0; ++p) {
    if (*p == kTab) {
      ++field;
      masked = false;
      shown.push_back(kTab);
      continue;
    }
    if (hidden(field)) {
      if (!masked) shown.append(u"***");
      masked = true;
      continue;
    }
    shown.push_back(*p);
  }
  return GWCmnString(std::u16string_view(shown));
}

void removeQuotes(GWCmnString& text) {
  if (text.find(u'"') >= 0) text.replace(u"\"", u"");
}

}  // namespace

ConfigDbParser::ConfigDbParser() {
  GWCmnString id;
  id.format(u"[%s|%8.8lX| %s]", GWCmnObject::typeText(objectType()), static_cast<const void*>(this),
            u"ConfigDbParser");
  setObjTraceId(id.text());
  // Synchronised: firings look tasks up while OCTAddTask adds them.
  tasks_.create(kMapOfObjectsByText | list_flags::kSynchronised, 10, 17);
  hostTrace(0, kHostTraceDetail, published::kTraceParserCreated,
            getObjTraceId());
}

ConfigDbParser::~ConfigDbParser() {
  hostTrace(0, kHostTraceDetail, published::kTraceParserDestroyed, getObjTraceId());
  // Releases the map's reference to every task before the base goes.
  GWCmnListLock held(tasks_);
  tasks_.removeAll();
}

namespace {

thread_local uint32_t parsingTaskHandle = 0;

}  // namespace

ParsingTaskScope::ParsingTaskScope(uint32_t taskHandle) : previous_(parsingTaskHandle) {
  parsingTaskHandle = taskHandle;
}

ParsingTaskScope::~ParsingTaskScope() { parsingTaskHandle = previous_; }

uint32_t ParsingTaskScope::current() { return parsingTaskHandle; }

const char16_t* ConfigDbParser::writeTaskKey(const char16_t* name, size_t nameLength, uint32_t taskHandle,
                                             char16_t* out) {
  // The handle first: its digits never hold the separator, so no other
  // handle and name give the same key, whatever the name holds.  Written
  // out by hand: every firing makes one, and a formatted text costs
  // several times as much.
  char16_t digits[10];
  size_t used = 0;
  do {
    digits[sizeof digits / sizeof digits[0] - 1 - used++] = static_cast<char16_t>(u'0' + taskHandle % 10);
    taskHandle /= 10;
  } while (taskHandle != 0);
  char16_t* at = std::copy(digits + sizeof digits / sizeof digits[0] - used, digits + sizeof digits / sizeof digits[0],
                           out);
  *at++ = u'\x1F';
  if (name != nullptr) at = std::copy(name, name + nameLength, at);
  *at = 0;
  return out;
}

void ConfigDbParser::writeTaskKey(const char16_t* name, uint32_t taskHandle, std::u16string& key) {
  const size_t nameLength = name != nullptr ? std::char_traits<char16_t>::length(name) : 0;
  key.assign(nameLength + 12, u'\0');
  key.resize(std::char_traits<char16_t>::length(writeTaskKey(name, nameLength, taskHandle, key.data())));
}

GWCmnString ConfigDbParser::taskKey(const char16_t* name, uint32_t taskHandle) {
  std::u16string key;
  writeTaskKey(name, taskHandle, key);
  GWCmnString out;
  out.assign(key.data(), key.size());
  return out;
}

int32_t ConfigDbParser::parse(const char16_t* text, ConfigTriggerItem* trigger) {
  // The copy keeps the text stable while the line readers run, whatever the
  // host does with its own buffer.
  GWCmnString copy(text);
  const char16_t* position = copy.text();
  int32_t lineCount = 1;

  for (;;) {
    ConfigField field;
    int32_t result = readField(position, &field);
    if (result == kFieldTextEnd) break;
    if (result == kFieldEmpty) {
      ++position;
      continue;
    }
    if (result == kFieldLineEnd) {
      if (!skipRestOfLine(position, lineCount)) break;
      continue;
    }

    GWCmnString keyword;
    keyword.assign(field.start, field.length);
    int32_t type = lineTypeOf(keyword.text(), getObjTraceId());
    if (type == kLineTypeDbr || type == kLineTypeSql2 || type == kLineTypeInit) {
      if (*position == 0) break;
      // A keyword alone on its line: the line-end case above skips it.
      if (*position == kCr || *position == kLf) continue;
      ++position;  // the TAB after the keyword

      const char16_t* end = position;
      while (*end != 0 && *end != kCr && *end != kLf) ++end;
      GWCmnString rest;
      rest.assign(position, static_cast<size_t>(end - position));
      if (type != kLineTypeSql2) removeQuotes(rest);

      if (type == kLineTypeDbr) {
        if (readDbLine(rest.text()) == 1) {
          hostTrace(0, kHostTraceDetail, published::kTraceDbLineAccepted,
                    dbLineForTrace(rest.text()).text());
        } else {
          hostTrace(0, kHostTraceError, published::kTraceDbLineRefused,
                    dbLineForTrace(rest.text()).text());
        }
      } else if (type == kLineTypeSql2) {
        if (trigger != nullptr) {
          if (readActionLine(rest.text(), trigger) == 1) {
            hostTrace(0, kHostTraceDetail, published::kTraceActionLineAccepted, rest.text());
          } else {
            hostTrace(0, kHostTraceError, published::kTraceActionLineRefused, rest.text());
          }
        }
      } else {
        if (readInitLine(rest.text()) == 1) {
          hostTrace(0, kHostTraceDetail, published::kTraceInitLineAccepted,
                    rest.text());
        } else {
          hostTrace(0, kHostTraceError, published::kTraceInitLineRefused,
                    rest.text());
        }
      }
    }
    if (!skipRestOfLine(position, lineCount)) break;
  }

  hostTrace(0, kHostTraceDetail, published::kTraceLinesParsed, lineCount);
  return 1;
}

}  // namespace talvik
