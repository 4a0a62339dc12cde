// Tests of the trace sink: the diverting hook and the UTF-8 standard error.
#include "platform/debug_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talvik::platform {
namespace {

// Keeps the pointers it is given, not copies of the texts, so a test can check identity; the texts
// must outlive it.
struct Captured {
  std::vector<const char16_t*> texts;
};

void capture(const char16_t* text, void* context) {
  static_cast<Captured*>(context)->texts.push_back(text);
}

// The sink is removed before the assertions: a failing ASSERT returns at once, and the hook would
// keep pointing to the dead local. The null write must leave no entry, hence one text after two
// calls.
TEST(DebugOutputTest, SinkReceivesTheTextAsGiven) {
  Captured captured;
  setDebugOutputSink(capture, &captured);
  const char16_t* line = u"line one\r\n";
  writeDebugOutput(line);
  writeDebugOutput(nullptr);
  setDebugOutputSink(nullptr, nullptr);
  ASSERT_EQ(captured.texts.size(), 1u);
  EXPECT_EQ(captured.texts[0], line);
}

// Points standard error at a temporary file for the lifetime of the object.
class StandardErrorToFile {
 public:
  StandardErrorToFile() {
    // An array, not a literal, because mkstemp writes the chosen name over the X's; path_ is
    // therefore copied after the call.
    char name[] = "/tmp/talvik_debug_output_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    close(fd);
    // In append mode each write goes to the current end of the file, so writers do not overwrite
    // each other.
    const int appending = open(name, O_WRONLY | O_APPEND);
    saved_ = dup(STDERR_FILENO);
    dup2(appending, STDERR_FILENO);
    close(appending);
  }
  ~StandardErrorToFile() {
    restore();
    unlink(path_.c_str());
  }
  // Puts standard error back before reading, so the diversion ends with the first call.
  std::string contents() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  // Runs from contents() and again from the destructor; the -1 makes the second run do nothing.
  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  std::string path_;
  int saved_ = -1;
};

TEST(DebugOutputTest, StandardErrorGetsUtf8) {
  StandardErrorToFile redirect;
  // A marker value that the write must leave in errno.
  errno = EBADF;
  writeDebugOutput(u"Gr\u00FC\u00DFe \u20AC \U0001F600\n");
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(redirect.contents(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80\n");
}

TEST(DebugOutputTest, LinesOfThreadsDoNotMix) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  StandardErrorToFile redirect;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      const std::u16string line = std::u16string(300, static_cast<char16_t>(u'a' + t)) + u"\n";
      for (int i = 0; i < kLines; ++i) writeDebugOutput(line.c_str());
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream lines(redirect.contents());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Torn output shows up as a wrong length here or as a second letter in the line below, since
    // each thread writes 300 copies of its own letter.
    ASSERT_EQ(line.size(), 300u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace talvik::platform
