// refhost_support.cpp - shared helpers of the reference host's tests.
#include "refhost_support.h"

#include "support/database_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace talvik::test {

// Gives the tests their paths, temporary directories, shell commands and ODBC settings, and
// reduces the host's output to text that can be compared. makeDemoDatabase() and exampleOdbc()
// both return the ODBCSYSINI and ODBCINI variables that point into a TempDir, so that directory
// has to outlive their use. On the output side, latestFrameOf() cuts one frame and passes it
// through screenLines(), while itemsOf() first joins wrapped lines with unwrapped(). Both paths
// split their text with linesOf().
std::string hostProgram() { return TALVIK_HOST_PROGRAM; }
std::string sourceDir() { return TALVIK_SOURCE_DIR; }
std::string sourcePath(const std::string& relative) { return sourceDir() + "/" + relative; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/talvik-refhost-XXXXXX";
  // mkdtemp overwrites the X characters in place, so pattern holds the real path afterwards. An
  // empty TMPDIR counts as unset.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  std::string path = file(name);
  // The name may contain directories: "odbc/odbc.ini" creates odbc first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Captures standard output only; a command that wants its errors included adds 2>&1 itself. ok may
// be null, and is true only for exit status 0.
std::string shell(const std::string& command, bool* ok) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (ok != nullptr) *ok = false;
    return out;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  int status = pclose(pipe);
  if (ok != nullptr) *ok = status == 0;
  return out;
}

std::map<std::string, std::string> makeDemoDatabase(const TempDir& dir) {
  bool ok = false;
  std::string output =
      shell("bash '" + sourcePath("scripts/demo-database.sh") + "' '" + dir.path() + "' 2>&1", &ok);
  // A failed script is reported with its output, but the function goes on and still returns the
  // variables.
  EXPECT_TRUE(ok) << output;
  return {{"ODBCSYSINI", dir.file("odbc")}, {"ODBCINI", dir.file("odbc/user-odbc.ini")}};
}

std::string withPlaceholders(std::string text, const TempDir& dir) {
  // The temporary directory is replaced first, so that if it lies below the source directory its
  // path still becomes $DIR and not $SRC plus a remainder.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{dir.path(), "$DIR"}, {sourceDir(), "$SRC"}}) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// A final newline adds no empty line: "a\n" and "a" both give one line, while "a\n\nb" gives
// three.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> screenLines(std::string screen) {
  screen = std::regex_replace(screen, std::regex("\r"), "");
  // Removes colour and cursor sequences without carrying them out, so "\x1b[1mitems\x1b[0m"
  // becomes "items" and text keeps the order in which it was written.
  screen = std::regex_replace(screen, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  return linesOf(screen);
}

std::vector<std::string> latestFrameOf(const std::string& out) {
  // Searching backwards from the last erase sequence gives the newest complete frame. One that has
  // begun with \x1b[H but not reached its \x1b[J is passed over.
  const size_t end = out.rfind("\x1b[J");
  if (end == std::string::npos) return {};
  const size_t frame = out.rfind("\x1b[H", end);
  if (frame == std::string::npos) return {};
  return screenLines(out.substr(frame + 3, end - frame - 3));
}

std::string unwrapped(const std::string& text) {
  std::string out;
  size_t base = std::string::npos;  // indentation of the line being continued
  for (const std::string& line : linesOf(text)) {
    const size_t indent = line.find_first_not_of(' ');
    // A line indented at least four deeper than base continues it: "  a" followed by "      b"
    // becomes "  a b". base stays unchanged, so further continuation lines join the same one, and
    // a blank line ends the joining.
    if (base != std::string::npos && indent != std::string::npos && indent >= base + 4) {
      out.pop_back();
      out += " " + line.substr(base + 4) + "\n";
      continue;
    }
    base = indent == std::string::npos ? std::string::npos : indent;
    out += line + "\n";
  }
  return out;
}

std::string itemsOf(const std::string& out) {
  static const std::regex kStamp("  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}$");
  std::string items;
  bool inItems = false;
  for (const std::string& line : linesOf(unwrapped(out))) {
    if (line == "items") {
      inItems = true;
    } else if (inItems && line.rfind("  ", 0) == 0) {
      // Only a time stamp at the end of the line is cut: "  A  1  2024-01-02 03:04:05.678" becomes
      // "  A  1".
      items += std::regex_replace(line, kStamp, "") + "\n";
    } else {
      inItems = false;
    }
  }
  return items;
}

std::string afterLine(const std::string& out, const std::string& line) {
  size_t at = out.find("\n" + line + "\n");
  // The 2 counts the newlines around the line: in "x\nend\nrest", "end" is found at 1 and the
  // result starts at 1 + 3 + 2 = 6, "rest".
  return at == std::string::npos ? std::string() : out.substr(at + line.size() + 2);
}

// ------------------------------------------ the examples on the test servers

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // find("") matches at 0 and would insert the new text at the front, so an empty search text
  // changes nothing. Otherwise only the first match is replaced.
  if (from.empty()) return text;
  size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The Driver= line of a section of an odbcinst.ini text, or "".
std::string driverOf(const std::string& ini, const std::string& section) {
  std::istringstream in(ini);
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // Any other section header ends the search area, so a Driver= line of a different section is
    // not taken.
    if (!line.empty() && line[0] == '[') inSection = line == "[" + section + "]";
    if (inSection && line.rfind("Driver=", 0) == 0) return line;
  }
  return {};
}

}  // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> exampleOdbc(const TempDir& dir, const std::string& example,
                                               const std::string& section, const std::string& portLine,
                                               const std::string& portVariable) {
  // The example's data source on the test server's port.
  std::istringstream exampleText(readFile(sourcePath("examples/" + example + "/odbc.ini")));
  std::string dsn;
  for (std::string line; std::getline(exampleText, line);) {
    // Only a line that starts with portLine and '=' gets the value of the environment variable;
    // the others are copied as they are.
    if (line.rfind(portLine + "=", 0) == 0) line = portLine + "=" + envText(portVariable.c_str());
    dsn += line + "\n";
  }
  std::string drivers = readFile(sourcePath("examples/" + example + "/odbcinst.ini"));
  const std::string installed = driverOf(readFile(envText("ODBCSYSINI") + "/odbcinst.ini"), section);
  EXPECT_FALSE(installed.empty()) << "the test servers have no driver " << section;
  // The example's own Driver= line gives way to the one installed on this machine, leaving the
  // rest of its odbcinst.ini as written.
  drivers = replaced(drivers, driverOf(drivers, section), installed);
  dir.write("odbc/odbc.ini", dsn);
  dir.write("odbc/odbcinst.ini", drivers);
  // ODBCINI names this empty file, so data sources from the user's own settings do not mix with
  // the example's.
  dir.write("odbc/user-odbc.ini", "");
  return {{"ODBCSYSINI", dir.file("odbc")}, {"ODBCINI", dir.file("odbc/user-odbc.ini")}};
}

}  // namespace talvik::test
