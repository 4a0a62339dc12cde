// check_reading.cpp - the plug-in's reading of a project's texts, recorded.
#include "check_reading.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace talvik::host::checking {

namespace {

// Whether the event is the reader's closing line of a DBR, SQL2 or INIT line.
bool closesLine(const Event& e) {
  const TraceMark mark = markOf(e);
  return mark == TraceMark::LineAccepted || mark == TraceMark::LineRefused;
}

std::string upper(std::string text) {
  // toupper is defined only for EOF and the values of unsigned char; a UTF-8 byte above 0x7F may
  // be negative as a plain char, hence the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The keywords the reader knows but the database plug-in skips.
constexpr const char* kSkippedKeywords[] = {
    "DB", "SQL", "CONDITION", "FILE_TIMEFORMAT", "FILE", "TEXT", "FILEHEADER", "FILEFOOTER", "PROC", "PROCDATA",
    "LOCALE", "COPY", "TIMEFORMAT_STORE", "SQL_COMMANDSTORE", "SQL_TIMESTAMPFORMAT", "STOREANDFORWARD",
    "STORE_MAXITEMCHANGES", "STORE_MAXFILESIZE", "STORE_FOLDER", "STORE_FILEBASENAME", "STORE_ROLLOVERVALUES",
    "FORWARD", "FORWARD_MAXCHANGES", "FORWARD_PACKED_DATA_CHANGES", "FORWARD_CYCLE_TIME", "STORE", "MODIFIER",
    "FILE_TIMESTAMPFORMAT", "REST", "REST_PROXY", "REST_REQ_PROC", "REST_TIMEFORMAT", "REST_TIMESTAMPFORMAT",
    "REST_REQ", "NOSQL", "NOSQL_PROXY", "NOSQL_REQ_PROC", "NOSQL_TIMEFORMAT", "NOSQL_TIMESTAMPFORMAT", "NOSQL_REQ"};

}  // namespace

// The context is not kept: events are told apart by their order alone, which perText and readText
// rely on.
void Recorder::onTrace(uint32_t /*context*/, uint32_t level, const std::string& text) {
  add({Event::Kind::Trace, level, text, {}, {}, {}, 0});
}
// A host message comes without a level; level 1 lets it pass the report's filter for warnings and
// errors.
void Recorder::onHostMessage(const std::string& text) { add({Event::Kind::HostMessage, 1, text, {}, {}, {}, 0}); }
void Recorder::onConnectionInfo(const std::string& connection, const std::string& dataSource,
                                const std::string& server) {
  add({Event::Kind::ConnectionInfo, 2, {}, connection, dataSource, server, 0});
}
void Recorder::onConnectionStatus(const std::string& connection, bool connected, bool /*changed*/) {
  add({Event::Kind::ConnectionStatus, 2, {}, connection, {}, {}, connected ? 1u : 0u});
}
void Recorder::onActionCreated(const std::string& connection, const std::string& action, uint32_t kind) {
  add({Event::Kind::ActionCreated, 2, {}, connection, action, {}, kind});
}

// Swaps in an empty vector under the lock, so each event is handed out once and the next task's
// events start afresh.
std::vector<Event> Recorder::take() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(events_, {});
}

void Recorder::add(Event e) {
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(std::move(e));
}

TraceMark markOf(const Event& e) { return e.kind == Event::Kind::Trace ? traceMarkOf(e.text) : TraceMark::None; }

// A run ends with its TextParsed event and a new run is opened at once, so there is one run more
// than closing events: three parsed texts give four runs, the last holding whatever followed. With
// no events the answer is one empty run, so the caller can rely on a first element.
std::vector<std::vector<Event>> perText(std::vector<Event> events) {
  std::vector<std::vector<Event>> texts(1);
  for (Event& e : events) {
    // Read before the move below, which takes away the text that markOf looks at.
    const bool closing = markOf(e) == TraceMark::TextParsed;
    texts.back().push_back(std::move(e));
    if (closing) texts.emplace_back();
  }
  return texts;
}

std::vector<Line> linesOf(const std::string& text, bool actionText) {
  std::vector<Line> lines;
  size_t start = 0;
  uint32_t number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    start = end + 1;
    Line line;
    line.number = ++number;
    size_t first = raw.find_first_not_of('\t');
    if (first == std::string::npos || raw[first] == '\r') {
      lines.push_back(line);
      continue;
    }
    size_t stop = raw.find_first_of("\t\r", first);
    std::string word = raw.substr(first, stop == std::string::npos ? std::string::npos : stop - first);
    line.keyword = upper(word);
    if (word[0] == '#') {
      line.kind = Line::Kind::Comment;
    } else if (line.keyword == "DBR" || line.keyword == "SQL2" || line.keyword == "INIT" || line.keyword == "SQL_INIT") {
      if (stop == std::string::npos || raw[stop] != '\t') {
        line.kind = Line::Kind::Ignored;
        line.why = word + " without fields";
        line.advice = "a " + line.keyword + " line has fields after its keyword, each after a TAB";
      } else if (line.keyword == "SQL2" && !actionText) {
        line.kind = Line::Kind::Ignored;
        line.why = "SQL2 lines are read from a trigger's actions, not from the configuration";
      } else {
        line.kind = Line::Kind::Read;
        size_t cr = raw.find('\r', stop + 1);
        line.rest = raw.substr(stop + 1, cr == std::string::npos ? std::string::npos : cr - stop - 1);
      }
    } else {
      line.kind = Line::Kind::Ignored;
      bool known = std::find(std::begin(kSkippedKeywords), std::end(kSkippedKeywords), line.keyword) !=
                   std::end(kSkippedKeywords);
      line.why = known ? word + " lines are not read by the database plug-in" : "unknown keyword " + word;
      const size_t blank = word.find_first_of(" \v\f");
      const std::string head = upper(word.substr(0, blank));
      if (!known && blank != std::string::npos &&
          (head == "DBR" || head == "SQL2" || head == "INIT" || head == "SQL_INIT" ||
           std::find(std::begin(kSkippedKeywords), std::end(kSkippedKeywords), head) != std::end(kSkippedKeywords))) {
        line.why = "the line has blanks where TABs belong, so \"" + word + "\" reads as one unknown keyword";
        line.advice = "separate the keyword " + head + " and each field after it by one TAB (an editor may have "
                      "turned the TABs into blanks)";
      } else if (!known) {
        line.advice = "the plug-in skips this line; a database line begins with DBR, INIT, SQL_INIT or SQL2 (any "
                      "letter case), and a comment with #";
      }
    }
    lines.push_back(line);
  }
  return lines;
}


const Event* ReadLine::detail(Event::Kind kind) const {
  const Event* found = nullptr;
  for (const Event* e : details) {
    if (e->kind == kind) found = e;
  }
  return found;
}

// Lines and events are paired by order alone, with one cursor that moves on only for lines of kind
// Read; comments, empty and ignored lines take no events.
ReadText readText(const std::string& text, bool actionText, const std::vector<Event>& events) {
  ReadText read;
  size_t cursor = 0;
  for (const Line& line : linesOf(text, actionText)) {
    ReadLine r;
    r.line = line;
    if (line.kind == Line::Kind::Read) {
      for (; cursor < events.size(); ++cursor) {
        const Event& e = events[cursor];
        if (closesLine(e)) {
          r.closing = &e;
          ++cursor;
          break;
        }
        r.details.push_back(&e);
      }
      // Without a closing line the loop above has used up the events, so the Read lines that
      // follow are not reported either and nothing is left for trailing.
      if (r.closing == nullptr) {
        r.state = ReadLine::State::NotReported;
      } else {
        r.state = markOf(*r.closing) == TraceMark::LineRefused ? ReadLine::State::Refused : ReadLine::State::Accepted;
      }
    }
    read.lines.push_back(std::move(r));
  }
  for (; cursor < events.size(); ++cursor) read.trailing.push_back(&events[cursor]);
  return read;
}

}  // namespace talvik::host::checking
