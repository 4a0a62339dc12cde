// Every example in the user documentation (README.md and docs/*.md) is
// real: each fenced block carries a comment line before it that says where
// it comes from, and the test holds it against that source.
//
//   <!-- from PATH -->                 the block's lines stand, in a row, in that file of
//                                      the checkout (for the user documentation, a file
//                                      under examples/)
//   <!-- from PATH and PATH ... -->    each part of the block between empty lines stands,
//                                      in a row, in one of the files
//   <!-- output of: talvik-host ARGS -->  they stand, in a row, in what the command prints
//   <!-- lines of: talvik-host ARGS -->   plain lines of a run: each stands in its output,
//                                          in order, times left aside
//   <!-- screen of: talvik-host ARGS -->  the last screen of the live view (120 x 40),
//                                          line for line and number for number, only the
//                                          times of day, dates and the seconds running
//                                          left aside (scripts/readme-screen.sh writes it)
//   <!-- commands -->                  shell commands; every examples/ path they name exists
//
// Commands run in the checkout with the demo's database; the database's
// directory is shown as .talvik-run/demo, as scripts/demo.sh makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "refhost_support.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

struct Block {
  std::string file;
  size_t line = 0;  // of the opening fence
  std::string marker;
  std::vector<std::string> lines;
};

std::vector<Block> blocksOf(const std::string& relative) {
  std::ifstream in(sourcePath(relative));
  std::vector<Block> blocks;
  std::string previous;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      Block block;
      block.file = relative;
      block.line = number;
      block.marker = previous;
      while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) break;
        block.lines.push_back(line);
      }
      blocks.push_back(std::move(block));
      previous.clear();
      continue;
    }
    if (!line.empty()) previous = line;
  }
  return blocks;
}

std::vector<std::string> documents() {
  std::vector<std::string> files = {"README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(sourcePath("docs"))) {
    if (entry.path().extension() == ".md") files.push_back("docs/" + entry.path().filename().string());
  }
  return files;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// Whether the block's lines stand in a row among the lines.
bool inARow(const std::vector<std::string>& block, const std::vector<std::string>& lines) {
  if (block.empty()) return false;
  for (size_t start = 0; start + block.size() <= lines.size(); ++start) {
    bool all = true;
    for (size_t i = 0; i < block.size() && all; ++i) all = lines[start + i] == block[i];
    if (all) return true;
  }
  return false;
}

// Times of day, dates and the seconds the run has been running left aside;
// every other number stays.
std::string withoutTimes(const std::string& line) {
  static const std::regex kDate("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  static const std::regex kTimeOfDay("[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{3})?");
  static const std::regex kRunning("running [0-9]+ s  ");
  return std::regex_replace(std::regex_replace(std::regex_replace(line, kDate, "DATE"), kTimeOfDay, "TIME"), kRunning,
                            "running N s  ");
}

std::string withoutTime(const std::string& line) {
  static const std::regex kTime("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  ");
  return std::regex_replace(line, kTime, "");
}

class Documentation : public ::testing::Test {
 protected:
  void SetUp() override { env_ = makeDemoDatabase(dir_); }

  // The arguments of "talvik-host ARGS", paths into the checkout made whole.
  std::vector<std::string> argumentsOf(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> args;
    std::string word;
    in >> word;
    EXPECT_EQ(word, "talvik-host") << command;
    while (in >> word) args.push_back(word.rfind("examples/", 0) == 0 ? sourcePath(word) : word);
    return args;
  }

  // The run's own paths as the documentation writes them: the build's
  // directory as build/, the checkout's files by their relative paths, the
  // database's directory as scripts/demo.sh makes it.
  std::string shown(const std::string& text) {
    const std::string build = std::filesystem::path(hostProgram()).parent_path().parent_path().string();
    return replaced(replaced(replaced(text, build + "/", "build/"), sourceDir() + "/", ""), dir_.path(),
                    ".talvik-run/demo");
  }

  std::string outputOf(const std::string& command) {
    auto [it, fresh] = outputs_.try_emplace(command);
    if (fresh) {
      Outcome result = runHost(hostProgram(), argumentsOf(command), env_);
      it->second = shown(result.out + result.err);
    }
    return it->second;
  }

  std::vector<std::string> lastScreenOf(const std::string& command) {
    auto [it, fresh] = screens_.try_emplace(command);
    if (fresh) it->second = runScreen(command);
    return it->second;
  }

  std::vector<std::string> runScreen(const std::string& command) {
    auto env = env_;
    env["TERM"] = "xterm";
    env["XDG_RUNTIME_DIR"] = dir_.path();
    HostProcess host(hostProgram(), argumentsOf(command), env, true, 120, 40);
    Outcome result = host.finish(30s);
    std::string out = result.out;
    size_t leave = out.find("\x1b[?1049l");
    size_t frame = out.rfind("\x1b[H", leave);
    if (leave == std::string::npos || frame == std::string::npos) return {};
    std::string screen = out.substr(frame + 3, leave - frame - 3);
    screen = std::regex_replace(replaced(screen, "\r", ""), std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
    return linesOf(shown(screen));
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::map<std::string, std::string> outputs_;
  std::map<std::string, std::vector<std::string>> screens_;
};

TEST_F(Documentation, EveryExampleComesFromWhatTheTestsRun) {
  size_t checked = 0;
  for (const std::string& document : documents()) {
    for (const Block& block : blocksOf(document)) {
      SCOPED_TRACE(block.file + ":" + std::to_string(block.line) + " " + block.marker);
      std::smatch m;
      if (std::regex_match(block.marker, m, std::regex("<!-- from ([^ ]+( and [^ ]+)*) -->"))) {
        // One file, or several joined by "and": then each part of the
        // block between empty lines stands in a row in one of them.
        std::vector<std::vector<std::string>> files;
        const std::string names = m[1];
        for (size_t at = 0; at <= names.size();) {
          size_t end = names.find(" and ", at);
          if (end == std::string::npos) end = names.size();
          const std::string name = names.substr(at, end - at);
          at = end + 5;
          if (block.file.rfind("docs/", 0) == 0) {
            EXPECT_EQ(name.rfind("examples/", 0), 0u) << "an example of the documentation not from examples/";
          }
          std::ifstream in(sourcePath(name));
          ASSERT_TRUE(in) << "no file " << name;
          std::ostringstream text;
          text << in.rdbuf();
          files.push_back(linesOf(text.str()));
        }
        std::vector<std::vector<std::string>> parts(1);
        for (const std::string& line : block.lines) {
          if (line.empty() && files.size() > 1) {
            parts.emplace_back();
          } else {
            parts.back().push_back(line);
          }
        }
        for (const auto& part : parts) {
          EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return inARow(part, f); }))
              << "the block is not in " << names << ": " << (part.empty() ? std::string() : part.front());
        }
      } else if (std::regex_match(block.marker, m, std::regex("<!-- output of: (.+) -->"))) {
        EXPECT_TRUE(inARow(block.lines, linesOf(outputOf(m[1])))) << outputOf(m[1]);
      } else if (std::regex_match(block.marker, m, std::regex("<!-- lines of: (.+) -->"))) {
        std::vector<std::string> lines = linesOf(outputOf(m[1]));
        size_t at = 0;
        for (const std::string& want : block.lines) {
          while (at < lines.size() && withoutTime(lines[at]) != withoutTime(want)) ++at;
          EXPECT_LT(at, lines.size()) << "not in the output, in this order: " << want;
        }
      } else if (std::regex_match(block.marker, m, std::regex("<!-- screen of: (.+) -->"))) {
        std::vector<std::string> screen = lastScreenOf(m[1]);
        ASSERT_FALSE(screen.empty()) << "no screen";
        while (!screen.empty() && screen.back().empty()) screen.pop_back();
        std::string want;
        std::string got;
        for (const std::string& line : block.lines) want += withoutTimes(line) + "\n";
        for (const std::string& line : screen) got += withoutTimes(line) + "\n";
        EXPECT_EQ(want, got) << "the block is not the screen (scripts/readme-screen.sh writes it anew)";
      } else if (block.marker == "<!-- commands -->") {
        static const std::regex kPath("examples/[A-Za-z0-9_./-]+");
        for (const std::string& line : block.lines) {
          for (std::sregex_iterator it(line.begin(), line.end(), kPath), end; it != end; ++it) {
            EXPECT_TRUE(std::filesystem::exists(sourcePath(it->str()))) << it->str();
          }
        }
      } else {
        ADD_FAILURE() << "a block without a comment saying where it comes from";
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 10u);
}

}  // namespace
}  // namespace talvik::test
