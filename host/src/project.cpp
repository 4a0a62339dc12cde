// project.cpp - reading a project file with toml++.
#include "project.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "conditions.h"
#include "host_items.h"
#include "host_text.h"
#include "host_time.h"
#include "host_values.h"

namespace talvik::host {

namespace {

// Reads a TOML project file into a Project and refuses what does not fit by throwing a
// ProjectError that carries the file, line and field. loadProject reads the items first, because
// the triggers' on_change lists and conditions are checked against the item types gathered there.
// Each table is read through a Fields object, which notes the keys asked for, so finish() has to
// follow the last read. The value conversions instead return an error text, empty on success,
// which loadProject turns into a ProjectError and parseItemValue hands to its caller.
std::string errorText(const std::string& file, uint32_t line, uint32_t column, const std::string& field,
                      const std::string& message) {
  std::string text = file;
  if (line > 0) {
    text += ":" + std::to_string(line);
    if (column > 0) text += ":" + std::to_string(column);
  }
  text += ": ";
  if (!field.empty()) text += field + ": ";
  return text + message;
}

uint32_t lineOf(const toml::node& node) { return static_cast<uint32_t>(node.source().begin.line); }

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The fields of one table, read one by one; finish() refuses those that
// were not asked for.
class Fields {
 public:
  // Keeps references to the file name and the table, so both must outlive this object; only the
  // path is its own.
  Fields(const std::string& file, const toml::table& table, std::string path)
      : file_(file), table_(table), path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // The root table has an empty path, so its keys stand alone; below it a key reads like
  // "tasks[0].triggers[1].key".
  std::string pathOf(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

  [[noreturn]] void fail(const std::string& key, const std::string& message) const {
    // Falls back to the line of the table when the key is absent, so the message still points near
    // the place.
    const toml::node* node = table_.get(key);
    throw ProjectError(file_, node != nullptr ? lineOf(*node) : lineOf(table_), pathOf(key), message);
  }
  [[noreturn]] void failTable(const std::string& message) const {
    throw ProjectError(file_, lineOf(table_), path_, message);
  }

  const toml::node* get(const std::string& key) {
    // The key is noted even when it is absent; any optional field must be asked for through here,
    // or finish() calls it unknown.
    asked_.insert(key);
    return table_.get(key);
  }
  // Checks presence only. A following text() or integer() checks the type and throws on a
  // mismatch, which is why callers may dereference its result after need().
  const toml::node& need(const std::string& key, const std::string& what) {
    const toml::node* node = get(key);
    if (node == nullptr) failTable("missing field " + inQuotes(key) + " (" + what + ")");
    return *node;
  }

  std::optional<std::string> text(const std::string& key) {
    const toml::node* node = get(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_string()) fail(key, "must be a text in double quotes");
    return node->value<std::string>();
  }

  std::optional<int64_t> integer(const std::string& key, int64_t low, int64_t high) {
    const toml::node* node = get(key);
    if (node == nullptr) return std::nullopt;
    // A TOML float is refused even when it is whole, such as 5.0; both limits of the range are
    // allowed.
    if (!node->is_integer()) fail(key, "must be a whole number");
    int64_t value = *node->value<int64_t>();
    if (value < low || value > high) {
      fail(key, std::to_string(value) + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    }
    return value;
  }

  // Turns a misspelt optional field into an error instead of a silent default. It must run after
  // every read of the table, and it stops at the first unknown key.
  void finish() const {
    for (const auto& [key, node] : table_) {
      const std::string name(key.str());
      if (asked_.count(name) == 0) {
        throw ProjectError(file_, static_cast<uint32_t>(key.source().begin.line), pathOf(name), "unknown field");
      }
    }
  }

 private:
  const std::string& file_;
  const toml::table& table_;
  std::string path_;
  std::set<std::string> asked_;
};

// The tables of an array of tables ([[items]]); none when the key is absent.
std::vector<const toml::table*> tablesOf(Fields& fields, const std::string& key) {
  // The returned pointers lead into the parsed tree, which must stay alive while they are used. An
  // absent key and an empty list both give an empty result.
  std::vector<const toml::table*> out;
  const toml::node* node = fields.get(key);
  if (node == nullptr) return out;
  const toml::array* array = node->as_array();
  if (array == nullptr) fields.fail(key, "must be a list of tables ([[" + fields.pathOf(key) + "]])");
  for (const toml::node& element : *array) {
    if (!element.is_table()) fields.fail(key, "must be a list of tables ([[" + fields.pathOf(key) + "]])");
    out.push_back(element.as_table());
  }
  return out;
}

CivilTime civilOf(const toml::date& d, const toml::time& t) {
  CivilTime c;
  c.year = d.year;
  c.month = d.month;
  c.day = d.day;
  c.hour = t.hour;
  c.minute = t.minute;
  c.second = t.second;
  c.nanosecond = t.nanosecond;
  return c;
}

// The calendar time of a TOML date, time or date-time; an offset moves it
// to UTC.
std::optional<CivilTime> civilOfNode(const toml::node& node) {
  if (const auto* dt = node.as_date_time()) {
    CivilTime c = civilOf(dt->get().date, dt->get().time);
    if (dt->get().offset) {
      // The offset in minutes becomes ticks of 100 ns. For 08:00+02:00 that is 120 * 60 *
      // 10,000,000 = 72,000,000,000, and taking it away gives 06:00 UTC. The sum is done signed
      // because offsets west of UTC are negative.
      int64_t shift = static_cast<int64_t>(dt->get().offset->minutes) * 60 * 10'000'000;
      c = civilOfFileTime(static_cast<uint64_t>(static_cast<int64_t>(fileTimeOfUtc(c)) - shift), false);
    }
    return c;
  }
  // A date alone means midnight of that day.
  if (const auto* d = node.as_date()) return civilOf(d->get(), toml::time{});
  if (const auto* t = node.as_time()) {
    // 1899-12-30 is day zero of the OLE date, so a time alone becomes a pure fraction of a day:
    // 06:00 is 0.25.
    CivilTime c = civilOf(toml::date{1899, 12, 30}, t->get());
    return c;
  }
  return std::nullopt;
}

// Stores one TOML value of an item's (scalar) type into out; an error text
// when it does not fit.
std::string scalarValue(VARTYPE vt, const toml::node& node, VARIANT* out) {
  // store runs only after the range check, so the narrowing casts in the cases below cannot change
  // the value.
  auto integerIn = [&](int64_t low, int64_t high, auto store) -> std::string {
    if (!node.is_integer()) return "must be a whole number for type " + itemTypeName(vt);
    int64_t v = *node.value<int64_t>();
    if (v < low || v > high) return std::to_string(v) + " does not fit type " + itemTypeName(vt);
    store(v);
    return {};
  };
  out->vt = vt;
  auto& u = out->u;
  switch (vt) {
    case VT_I1: return integerIn(INT8_MIN, INT8_MAX, [&](int64_t v) { u.cVal = static_cast<int8_t>(v); });
    case VT_UI1: return integerIn(0, UINT8_MAX, [&](int64_t v) { u.bVal = static_cast<uint8_t>(v); });
    case VT_I2: return integerIn(INT16_MIN, INT16_MAX, [&](int64_t v) { u.iVal = static_cast<int16_t>(v); });
    case VT_UI2: return integerIn(0, UINT16_MAX, [&](int64_t v) { u.uiVal = static_cast<uint16_t>(v); });
    case VT_I4:
    case VT_INT: return integerIn(INT32_MIN, INT32_MAX, [&](int64_t v) { u.lVal = static_cast<int32_t>(v); });
    case VT_UI4:
    case VT_UINT: return integerIn(0, UINT32_MAX, [&](int64_t v) { u.ulVal = static_cast<uint32_t>(v); });
    case VT_I8: return integerIn(INT64_MIN, INT64_MAX, [&](int64_t v) { u.llVal = v; });
    // TOML integers are signed 64-bit, so the upper half of the ui8 range cannot be written in a
    // project file.
    case VT_UI8: return integerIn(0, INT64_MAX, [&](int64_t v) { u.ullVal = static_cast<uint64_t>(v); });
    case VT_R4:
    case VT_R8:
    case VT_CY: {
      if (!node.is_number()) return "must be a number for type " + itemTypeName(vt);
      double v = *node.value<double>();
      if (vt == VT_R8) {
        u.dblVal = v;
      } else if (vt == VT_R4) {
        // Only finite values are held to the range of float; infinities and NaN pass through the
        // cast as they are.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) return "does not fit type r4";
        u.fltVal = static_cast<float>(v);
      } else {
        // A currency value is an integer count of ten-thousandths: 12.34567 becomes 123456.7 and
        // is rounded to 123457. The limit of 9.2e18 lies a little below the largest int64_t, which
        // keeps the cast below defined.
        double scaled = std::round(v * 10000.0);
        if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return "does not fit type cy";
        // A whole number is multiplied as an integer, since a double would lose its last digits
        // once the product passes 2^53.
        u.cyVal.int64 = node.is_integer() ? *node.value<int64_t>() * 10000 : static_cast<int64_t>(scaled);
      }
      return {};
    }
    case VT_DATE: {
      std::optional<CivilTime> c = civilOfNode(node);
      if (!c) return "must be a date and time (1899-12-30T08:00:00) for type date";
      u.date = oleDateOf(*c);
      return {};
    }
    case VT_BOOL:
      if (!node.is_boolean()) return "must be true or false for type bool";
      // VARIANT_TRUE is -1, not 1, so the C++ bool cannot be stored directly.
      u.boolVal = *node.value<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
      return {};
    default: {
      if (!node.is_string()) return "must be a text in double quotes for type text";
      std::u16string wide = toUtf16(*node.value<std::string>());
      // The length is passed along, so a NUL character inside the text does not cut it short.
      u.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
      return {};
    }
  }
}

// The value of an item of any type, arrays included.
std::string itemValue(VARTYPE type, const toml::node& node, VARIANT* out) {
  if ((type & VT_ARRAY) == 0) return scalarValue(type, node, out);
  const toml::array* array = node.as_array();
  if (array == nullptr) return "must be a list [ ... ] for type " + itemTypeName(type);
  const VARTYPE element = type & ~VT_ARRAY;
  SAFEARRAY* safe = SafeArrayCreateVector(element, 0, static_cast<uint32_t>(array->size()));
  if (safe == nullptr) return "cannot make an array of " + std::to_string(array->size()) + " elements";
  // From here out owns the array. When a later element fails, the early return leaves the
  // half-filled array in out, and clearing out frees it.
  out->vt = type;
  out->u.parray = safe;
  for (size_t i = 0; i < array->size(); ++i) {
    VARIANT scratch;
    VariantInit(&scratch);
    std::string problem = scalarValue(element, *array->get(i), &scratch);
    if (!problem.empty()) {
      VariantClear(&scratch);
      // Elements are counted from 1 in messages: a bad second entry of [1, "x"] is reported as
      // element 2.
      return "element " + std::to_string(i + 1) + " " + problem;
    }
    int32_t index = static_cast<int32_t>(i);
    // SafeArrayPutElement wants the BSTR itself for text but the address of the value for other
    // types; the address of the union serves them all, as its members share it. The array takes a
    // copy, so scratch is cleared on each pass.
    SafeArrayPutElement(safe, &index, element == VT_BSTR ? static_cast<const void*>(scratch.u.bstrVal)
                                                         : static_cast<const void*>(&scratch.u));
    VariantClear(&scratch);
  }
  return {};
}

}  // namespace

std::string parseItemValue(VARTYPE type, const std::string& text, VARIANT* out) {
  // Frees what out held before, so out must be an initialised VARIANT on entry.
  VariantClear(out);
  // The text as a TOML value; a text item also takes a text without quotes
  // as it stands.
  toml::table parsed;
  try {
    // Making the text the right side of an assignment lets the TOML parser decide its type, by the
    // same rules as in a project file.
    parsed = toml::parse("value = " + text);
  } catch (const toml::parse_error&) {
    // An empty table sends a text that does not parse into the same branch as one without a usable
    // value.
    parsed = toml::table();
  }
  const toml::node* node = parsed.get("value");
  // A line break in the text can bring in further keys: "1" followed by a line "b = 2" parses to
  // two entries and is not taken as one value.
  if (node == nullptr || parsed.size() != 1) {
    if (type == VT_BSTR) {
      std::u16string wide = toUtf16(text);
      out->vt = VT_BSTR;
      out->u.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
      return {};
    }
    return "\"" + text + "\" is not a value of type " + itemTypeName(type) +
           " (write it as in a project file: 52.5, true, \"text\", 2024-05-01T08:00:00, [1, 2])";
  }
  std::string problem = itemValue(type, *node, out);
  // Drops a partly built array, so the caller gets an empty VARIANT along with the error text.
  if (!problem.empty()) VariantClear(out);
  return problem;
}

namespace {

// Sets *error only when the file cannot be opened. An empty file also returns "", so callers must
// test the error and not the text. Binary mode keeps the line ends as they are in the file.
std::string readTextFile(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A configuration or action text: written in the project (a text, or a list
// of lines, each a text or a list of fields joined by TABs) or read from the
// file named by the "_file" field.
ProjectText textField(Fields& fields, const Project& project, const std::string& key, const std::string& what) {
  const std::string fileKey = key + "_file";
  // Both keys are asked for before either is checked, so finish() knows them whichever one the
  // project uses.
  const toml::node* inline_ = fields.get(key);
  const toml::node* file = fields.get(fileKey);
  if (inline_ != nullptr && file != nullptr) fields.fail(fileKey, "give either " + inQuotes(key) + " or " + inQuotes(fileKey));
  if (inline_ == nullptr && file == nullptr) {
    fields.failTable("missing field " + inQuotes(key) + " or " + inQuotes(fileKey) + " (" + what + ")");
  }
  ProjectText out;
  if (file != nullptr) {
    if (!file->is_string()) fields.fail(fileKey, "must be a file name in double quotes");
    out.source = *file->value<std::string>();
    out.line = lineOf(*file);
    std::filesystem::path path = out.source;
    // A relative name counts from the project file's directory, not from the working directory, so
    // a project loads the same wherever the host is started.
    if (path.is_relative() && !project.directory.empty()) path = std::filesystem::path(project.directory) / path;
    std::string error;
    out.text = readTextFile(path, &error);
    if (!error.empty()) fields.fail(fileKey, "cannot read " + path.string() + ": " + error);
    // The source becomes the resolved path; a text written in the project leaves source unset.
    out.source = path.string();
    return out;
  }
  out.line = lineOf(*inline_);
  if (inline_->is_string()) {
    // A single text is taken unchanged, without the line break that the list form adds after each
    // line.
    out.text = *inline_->value<std::string>();
    return out;
  }
  const toml::array* lines = inline_->as_array();
  if (lines == nullptr) fields.fail(key, "must be a text, or a list of lines");
  for (const toml::node& line : *lines) {
    if (line.is_string()) {
      out.text += *line.value<std::string>();
    } else if (const toml::array* cells = line.as_array()) {
      bool first = true;
      for (const toml::node& cell : *cells) {
        if (!cell.is_string()) fields.fail(key, "each field of a line must be a text in double quotes");
        // The TAB goes before every field but the first: ["a", "b"] becomes "a", TAB, "b", and
        // then the line break added below.
        if (!first) out.text += '\t';
        out.text += *cell.value<std::string>();
        first = false;
      }
    } else {
      fields.fail(key, "each line must be a text, or a list of field texts");
    }
    // The last line is closed like the others, so a list of two lines ends in a line break.
    out.text += '\n';
  }
  return out;
}

}  // namespace

// The base class is initialised first, so errorText reads file and field before they are moved
// into the members.
ProjectError::ProjectError(std::string file, uint32_t line, std::string field, std::string message)
    : std::runtime_error(errorText(file, line, 0, field, message)),
      file_(std::move(file)),
      line_(line),
      field_(std::move(field)) {}

// For errors of the TOML syntax, where a column is known but no field; field() data stays empty.
ProjectError::ProjectError(std::string file, uint32_t line, uint32_t column, std::string message)
    : std::runtime_error(errorText(file, line, column, "", message)), file_(std::move(file)), line_(line) {}

// A VARIANT must be initialised before it is copied into or cleared, and the destructor clears it
// in any case.
ProjectItem::ProjectItem() { VariantInit(&value); }
ProjectItem::~ProjectItem() { VariantClear(&value); }
ProjectItem::ProjectItem(const ProjectItem& other)
    : name(other.name),
      subscriptionId(other.subscriptionId),
      type(other.type),
      quality(other.quality),
      timestamp(other.timestamp),
      line(other.line) {
  // VariantCopy clears its target first, so the new value has to be made empty before it. The copy
  // is deep: each item frees its own text or array.
  VariantInit(&value);
  VariantCopy(&value, &other.value);
}
ProjectItem& ProjectItem::operator=(const ProjectItem& other) {
  if (this != &other) {
    name = other.name;
    subscriptionId = other.subscriptionId;
    type = other.type;
    // VariantCopy also releases the old value, so no separate clear is needed.
    VariantCopy(&value, &other.value);
    quality = other.quality;
    timestamp = other.timestamp;
    line = other.line;
  }
  return *this;
}

Project loadProject(const std::string& path) {
  Project project;
  project.path = path;
  project.directory = std::filesystem::path(path).parent_path().string();

  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw ProjectError(path, 0, "", std::string("cannot read the project file: ") + std::strerror(errno));
  }
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    throw ProjectError(path, static_cast<uint32_t>(e.source().begin.line), static_cast<uint32_t>(e.source().begin.column),
                       "not valid TOML: " + std::string(e.description()));
  }

  Fields top(path, root, "");
  // The description is not kept; asking for it checks that it is a text and stops finish() from
  // refusing it.
  top.text("description");

  // Items.
  std::map<std::string, VARTYPE> itemTypes;
  std::vector<const toml::table*> itemTables = tablesOf(top, "items");
  for (size_t i = 0; i < itemTables.size(); ++i) {
    // The index in the path counts from 0, so the first [[items]] table is "items[0]".
    Fields f(path, *itemTables[i], "items[" + std::to_string(i) + "]");
    ProjectItem item;
    item.line = lineOf(*itemTables[i]);
    f.need("name", "the item's name");
    item.name = *f.text("name");
    // Must come before the next test, which calls front() and needs at least one character.
    if (item.name.empty()) f.fail("name", "must not be empty");
    if (item.name.find_first_of(",\t\r\n") != std::string::npos || item.name.front() == ' ') {
      f.fail("name", "an item name holds no \",\", TAB or line break and does not start with a blank");
    }
    if (itemTypes.count(item.name) != 0) f.fail("name", "the item " + inQuotes(item.name) + " is defined twice");
    f.need("type", "one of " + itemTypeNames() + ", or one of them with [] for an array");
    std::string typeName = *f.text("type");
    std::optional<VARTYPE> type = itemTypeOf(typeName);
    if (!type) {
      f.fail("type", "unknown type " + inQuotes(typeName) + " (the types are " + itemTypeNames() +
                         ", each also as an array with [] after it)");
    }
    item.type = *type;
    if (const toml::node* value = f.get("value")) {
      // item.value was initialised by the constructor, and its destructor frees a partly built
      // value when fail() throws.
      std::string problem = itemValue(item.type, *value, &item.value);
      if (!problem.empty()) f.fail("value", problem);
    } else {
      // An item without a value still gets one of its declared type.
      setZeroValue(item.type, &item.value);
    }
    if (std::optional<int64_t> quality = f.integer("quality", 0, 0xFFFF)) item.quality = static_cast<uint16_t>(*quality);
    if (const toml::node* stamp = f.get("timestamp")) {
      // Stricter than a value of type date: a date alone or a time alone is refused. That also
      // means civilOfNode below has a result to dereference.
      const auto* dt = stamp->as_date_time();
      if (dt == nullptr) f.fail("timestamp", "must be a date and time, such as 2024-05-01T08:00:00Z");
      std::optional<CivilTime> c = civilOfNode(*stamp);
      // A stamp with an offset has been moved to UTC by now; one without is read as UTC.
      item.timestamp = fileTimeOfUtc(*c);
    }
    if (std::optional<std::string> subscription = f.text("subscription")) item.subscriptionId = *subscription;
    f.finish();
    // Has to come before the push_back, which moves the item and with it the name.
    itemTypes[item.name] = item.type;
    project.items.push_back(std::move(item));
  }
  auto typeOf = [&](const std::string& name) -> std::optional<VARTYPE> {
    auto it = itemTypes.find(name);
    if (it == itemTypes.end()) return std::nullopt;
    return it->second;
  };

  // Tasks and their triggers.
  std::vector<const toml::table*> taskTables = tablesOf(top, "tasks");
  if (taskTables.empty()) top.failTable("missing field \"tasks\" (at least one [[tasks]] table)");
  std::set<uint32_t> taskIds;
  // Lives outside the loop over the tasks, so a trigger key must be unique in the whole project,
  // not just in its task.
  std::map<uint32_t, std::string> triggerKeys;
  for (size_t t = 0; t < taskTables.size(); ++t) {
    Fields f(path, *taskTables[t], "tasks[" + std::to_string(t) + "]");
    ProjectTask task;
    task.line = lineOf(*taskTables[t]);
    // Without an id a task takes its place in the list, counted from 1. That number takes part in
    // the duplicate test: a first task with id 2 and a second without one clash.
    task.id = static_cast<uint32_t>(f.integer("id", 1, UINT32_MAX).value_or(static_cast<int64_t>(t + 1)));
    if (!taskIds.insert(task.id).second) f.fail("id", "the task id " + std::to_string(task.id) + " is used twice");
    task.configuration = textField(f, project, "configuration", "the task's DBR and INIT lines");

    std::vector<const toml::table*> triggerTables = tablesOf(f, "triggers");
    for (size_t k = 0; k < triggerTables.size(); ++k) {
      Fields g(path, *triggerTables[k], f.path() + ".triggers[" + std::to_string(k) + "]");
      ProjectTrigger trigger;
      trigger.line = lineOf(*triggerTables[k]);
      g.need("key", "the trigger's key, a whole number from 1");
      trigger.key = static_cast<uint32_t>(*g.integer("key", 1, UINT32_MAX));
      // emplace leaves an existing entry alone, so at->second is the path of the trigger that took
      // the key first, and the message can name it.
      auto [at, fresh] = triggerKeys.emplace(trigger.key, g.path());
      if (!fresh) g.fail("key", "the key " + std::to_string(trigger.key) + " is taken by " + at->second);
      trigger.name = g.text("name").value_or("trigger " + std::to_string(trigger.key));
      trigger.actions = textField(g, project, "actions", "the trigger's SQL2 lines");

      const toml::node* period = g.get("period");
      const toml::node* onChange = g.get("on_change");
      if (period != nullptr && onChange != nullptr) g.fail("on_change", "give either \"period\" or \"on_change\"");
      if (period == nullptr && onChange == nullptr) {
        g.failTable("missing field \"period\" or \"on_change\" (when the trigger fires)");
      }
      if (period != nullptr) {
        if (!period->is_number()) g.fail("period", "must be a number of seconds");
        trigger.periodSeconds = *period->value<double>();
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(trigger.periodSeconds >= 0.01 && trigger.periodSeconds <= 86400.0)) {
          g.fail("period", "must be from 0.01 to 86400 seconds");
        }
      } else {
        const toml::array* names = onChange->as_array();
        if (names == nullptr || names->empty()) g.fail("on_change", "must be a list of item names");
        for (const toml::node& name : *names) {
          if (!name.is_string()) g.fail("on_change", "must be a list of item names in double quotes");
          std::string item = *name.value<std::string>();
          // Only items read above are known here, and the comparison is exact, letter case
          // included.
          if (!typeOf(item)) g.fail("on_change", inQuotes(item) + " is not an item of the project");
          trigger.onChange.push_back(item);
        }
      }
      if (std::optional<std::string> condition = g.text("condition")) {
        // A periodic trigger is refused a condition outright, rather than having it ignored.
        if (period != nullptr) g.fail("condition", "only a trigger with \"on_change\" has a condition");
        std::string problem = conditionProblem(*condition, typeOf);
        if (!problem.empty()) g.fail("condition", problem);
        trigger.condition = *condition;
      }
      // Each level closes its own table: the trigger here, then the task, and the root once all
      // tasks are read.
      g.finish();
      task.triggers.push_back(std::move(trigger));
    }
    f.finish();
    project.tasks.push_back(std::move(task));
  }
  top.finish();
  return project;
}

void addProjectItems(const Project& project, HostItems& items) {
  // Read once, so that the items without a timestamp of their own all start with the same one.
  const uint64_t now = fileTimeNow();
  for (const ProjectItem& item : project.items) {
    items.add(item.name, item.subscriptionId, item.type, item.value, item.quality, item.timestamp.value_or(now));
  }
}

}  // namespace talvik::host
