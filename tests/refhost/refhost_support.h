// refhost_support.h - what the reference host's tests share: the programs
// and sources of the build, temporary directories, the demo database, and
// output compared with the run's own paths written as $DIR and $SRC.
#ifndef TALVIK_TESTS_REFHOST_REFHOST_SUPPORT_H_
#define TALVIK_TESTS_REFHOST_REFHOST_SUPPORT_H_

#include <map>
#include <string>
#include <vector>

namespace talvik::test {

std::string hostProgram();   // the built talvik-host
std::string sourceDir();     // the checkout
std::string sourcePath(const std::string& relative);

// A directory of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file into the directory; answers its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Makes the demo database and its ODBC configuration in dir with
// scripts/demo-database.sh; answers the environment that points unixODBC
// there.  Fails the test when the script fails.
std::map<std::string, std::string> makeDemoDatabase(const TempDir& dir);

// The text with every occurrence of the directory written as $DIR and of
// the checkout as $SRC.
std::string withPlaceholders(std::string text, const TempDir& dir);

std::vector<std::string> linesOf(const std::string& text);
// The lines of a piece of a terminal screen, without carriage returns and
// the terminal's control sequences.
std::vector<std::string> screenLines(std::string screen);
// The latest whole frame of a screen in the output so far (from a cursor
// home to the erase below it), as screenLines; none when no frame is whole.
std::vector<std::string> latestFrameOf(const std::string& out);
// The summary's and --once's lines as they were before they were wrapped
// to the width: a line indented four more than the line it continues is
// joined to it.
std::string unwrapped(const std::string& text);
// The item lines that --once prints after "items", without the timestamps
// at their ends.
std::string itemsOf(const std::string& out);
// What follows the line (exactly) in the output, or "".
std::string afterLine(const std::string& out, const std::string& line);

// Runs a shell command; answers its standard output (empty on failure,
// with ok set false).
std::string shell(const std::string& command, bool* ok = nullptr);

std::string readFile(const std::string& path);

// An ODBC configuration of the test's own in dir: the example's driver
// section (with the driver library the test servers use) and its data
// source (on the test server's port); answers the environment that points
// unixODBC there.
std::map<std::string, std::string> exampleOdbc(const TempDir& dir, const std::string& example,
                                               const std::string& section, const std::string& portLine,
                                               const std::string& portVariable);

}  // namespace talvik::test

#endif  // TALVIK_TESTS_REFHOST_REFHOST_SUPPORT_H_
