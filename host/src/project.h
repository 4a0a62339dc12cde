// project.h - a project of the reference host: its items, its tasks with
// their configuration texts, and each task's triggers with their action
// texts and schedules, read from a TOML file (docs/configuration.md
// describes the format).
//
// loadProject reads the whole file and every file it names before anything
// runs, and refuses the project with one ProjectError (file, line, field,
// message) at the first fault: not valid TOML, a missing or unknown field,
// an unknown type, a value that does not fit its type, a trigger without a
// schedule or a condition the host cannot evaluate.
#ifndef TALVIK_HOST_PROJECT_H_
#define TALVIK_HOST_PROJECT_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "talvik/host_api.h"

namespace talvik::host {

class ProjectError : public std::runtime_error {
 public:
  // The text is "FILE:LINE: FIELD: MESSAGE" (line and field left out when
  // there are none).
  ProjectError(std::string file, uint32_t line, std::string field, std::string message);
  ProjectError(std::string file, uint32_t line, uint32_t column, std::string message);

  const std::string& file() const { return file_; }
  uint32_t line() const { return line_; }
  const std::string& field() const { return field_; }

 private:
  std::string file_;
  uint32_t line_;
  std::string field_;
};

// One item, with its first value as a VARIANT the item owns.
struct ProjectItem {
  ProjectItem();
  ~ProjectItem();
  ProjectItem(const ProjectItem& other);
  ProjectItem& operator=(const ProjectItem& other);

  std::string name;
  std::string subscriptionId;  // empty: the name
  VARTYPE type = VT_EMPTY;
  VARIANT value{};
  uint16_t quality = 0xC0;
  std::optional<uint64_t> timestamp;  // FILETIME; nothing: the time the run starts
  uint32_t line = 0;
};

// A text handed to the plug-in: a configuration or an action text, with
// where it came from for the messages of the check.
struct ProjectText {
  std::string text;    // UTF-8; lines end with LF
  std::string source;  // "demo.cfg", or "" when written in the project file
  uint32_t line = 0;   // line of the field in the project file
};

struct ProjectTrigger {
  uint32_t key = 0;
  std::string name;
  ProjectText actions;
  // The schedule: a period, or a change of the listed items.
  double periodSeconds = 0;            // > 0 for a periodic trigger
  std::vector<std::string> onChange;   // not empty for a change trigger
  std::string condition;               // optional, change triggers only
  uint32_t line = 0;
};

struct ProjectTask {
  uint32_t id = 0;
  ProjectText configuration;
  std::vector<ProjectTrigger> triggers;
  uint32_t line = 0;
};

struct Project {
  std::string path;       // as given
  std::string directory;  // where files named in it are looked up ("" the working directory)
  std::vector<ProjectItem> items;
  std::vector<ProjectTask> tasks;
};

// Throws ProjectError.
Project loadProject(const std::string& path);

// A value of the type from its text as a project file writes it (52.5,
// true, "text", 2024-05-01T08:00:00, [1, 2]; a text item also takes a text
// without quotes) into out (an initialised VARIANT); answers an error text,
// empty when the value fits.
std::string parseItemValue(VARTYPE type, const std::string& text, VARIANT* out);

class HostItems;
// Puts the project's items into the store; an item without a timestamp
// gets the current time.
void addProjectItems(const Project& project, HostItems& items);

}  // namespace talvik::host

#endif  // TALVIK_HOST_PROJECT_H_
