// The password tool end to end: the built program enciphers what it reads,
// and the plug-in's decryption gives the same password back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "database/helper.h"
#include "database/password_key.h"
#include "platform/utf.h"

// Runs the built tool as a child process, hands it a password through a pipe or a pseudo terminal,
// and checks exit code, output and messages. Both ways build the argument and environment arrays
// before fork, because these hold pointers into strings that must still exist when execve is
// called. The child's standard output is then read to its end before the child is waited for, and
// Helper::decryptPassword shows whether the same password comes back.
extern char** environ;

namespace talvik {
namespace {

using namespace std::string_literals;

#if defined(TALVIK_PASSWORD_TOOL) && defined(TALVIK_VERSION)
constexpr const char* kTool = TALVIK_PASSWORD_TOOL;
constexpr const char* kVersion = TALVIK_VERSION;
#else
// A build without the tool leaves the path null, so PasswordTool::SetUp has to skip the test
// before a std::string is made from the null pointer.
constexpr const char* kTool = nullptr;
constexpr const char* kVersion = "";
#endif

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The environment of the child: ours without the key variable, plus the key
// when one is given.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::optional<std::string>& key) {
    const std::string prefix = std::string(kPasswordKeyVariable) + "=";
    // A key set for the test run itself must not reach the child, or the fixed cipher texts below
    // would not match. The "=" in the prefix keeps variables whose names merely begin alike.
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) entries_.emplace_back(*e);
    }
    if (key) entries_.push_back(prefix + *key);
    // Pointers are taken after the last push_back: a growing vector moves its strings, and a short
    // string holds its characters inside the moved object.
    for (std::string& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

std::vector<char*> argumentVector(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

int waitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads fd into text until end of file, at most ten seconds.
bool readAll(int fd, std::string& text) {
  // The deadline is set once, so output that trickles in does not extend it. A poll that times out
  // or is interrupted just goes round and computes the rest again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;  // EOF, or EIO from a pty whose other side closed
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Runs the tool with standard input from a pipe.
Result runTool(const std::string& input, std::optional<std::string> key = std::nullopt,
               std::vector<std::string> extraArgs = {}) {
  signal(SIGPIPE, SIG_IGN);  // the tool may exit without reading
  std::vector<std::string> args{kTool};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv = argumentVector(args);
  ChildEnvironment env(key);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep its copy of in[1]: while a write end is open, its own standard input
    // has no end, and a tool waiting for it would hang.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execve(kTool, argv.data(), env.get());
    // _exit leaves without flushing the stdio buffers copied from the test process, which would
    // otherwise be written twice.
    _exit(127);
  }
  close(in[0]);
  // The parent gives up its write ends too; otherwise readAll would see no end of file and run
  // into its ten seconds.
  close(out[1]);
  close(err[1]);
  // The whole input is written before any output is read. That works because the inputs are a few
  // bytes and fit into the pipe's buffer.
  [[maybe_unused]] const ssize_t written = write(in[1], input.data(), input.size());
  close(in[1]);
  Result r;
  readAll(out[0], r.out);
  readAll(err[0], r.err);
  close(out[0]);
  close(err[0]);
  r.exitCode = waitExit(pid);
  return r;
}

std::u16string decrypt(const std::string& toolOutput, const std::string& key) {
  std::string line = toolOutput;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return Helper::decryptPassword(platform::utf8ToUtf16(line).c_str(), key);
}

class PasswordTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kTool == nullptr) GTEST_SKIP() << "the password tool is not built";
  }
};

TEST_F(PasswordTool, EnciphersFirstLineOfInput) {
  struct Case {
    std::string input;
    std::string password;
  };
  // Lengths of 7, 8 and 9 bytes lie around the eight-byte block; other rows fix that one line end
  // is removed, with its carriage return, while blanks stay.
  const Case cases[] = {
      {"\n", ""},
      {"a\n", "a"},
      {"1234567\n", "1234567"},
      {"12345678\n", "12345678"},
      {"123456789\n", "123456789"},
      {"Pässwörd€\n", "Pässwörd€"},  // 13 UTF-8 bytes
      {"日本語\n", "日本語"},
      {"no line end", "no line end"},
      {"crlf\r\n", "crlf"},
      {" blanks kept \n", " blanks kept "},
      {"first\nsecond\n", "first"},
  };
  for (const Case& c : cases) {
    const Result r = runTool(c.input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One line of upper-case hexadecimal digits.
    EXPECT_EQ(r.out.find_first_not_of("0123456789ABCDEF"), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(decrypt(r.out, kDefaultPasswordKey), platform::utf8ToUtf16(c.password)) << c.input;
  }
  // Fixed texts catch a change made alike in enciphering and deciphering, which a round trip would
  // miss. "secret" has 6 bytes, so it becomes one block of 8 (16 digits) and the padding count 02;
  // the empty password has no block and the count 00.
  EXPECT_EQ(runTool("\n").out, "00\n");
  EXPECT_EQ(runTool("secret\n").out, "CBAD6F1F8514C24541\n");
  // An empty key setting is the default key.
  EXPECT_EQ(runTool("secret\n", "").out, "CBAD6F1F8514C24541\n");
}

TEST_F(PasswordTool, OtherKeySettingDeciphersOnlyWithThatKey) {
  const std::string key = "another key text, longer than 16";
  const Result r = runTool("Pässwörd€\n", key);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out, runTool("Pässwörd€\n").out);
  EXPECT_EQ(decrypt(r.out, key), u"Pässwörd€");
  // The first 16 characters, "another key text", decipher as well as the whole setting: what
  // follows them has no effect on the key.
  EXPECT_EQ(decrypt(r.out, key.substr(0, 16)), u"Pässwörd€");
  EXPECT_NE(decrypt(r.out, kDefaultPasswordKey), u"Pässwörd€");
}

TEST_F(PasswordTool, RefusesWhatWouldNotComeBack) {
  struct Case {
    const char* name;
    std::string input;
  };
  // Empty input is refused, unlike "\n", which is the empty password. The s suffix keeps the zero
  // byte; without it the string would end at "pass" and be a valid password. E9 opens a three-byte
  // sequence that the line end breaks off, and ED A0 80 would be U+D800.
  const Case cases[] = {
      {"no input", ""},
      {"zero byte", "pass\0word\n"s},
      {"invalid UTF-8", "caf\xE9\n"},
      {"encoded surrogate", "\xED\xA0\x80\n"},
  };
  for (const Case& c : cases) {
    const Result r = runTool(c.input);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_TRUE(r.out.empty()) << c.name;
    EXPECT_FALSE(r.err.empty()) << c.name;
  }
}

TEST_F(PasswordTool, NeverTakesPasswordFromCommandLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"s3cr3t-arg"}, {"--password=s3cr3t-arg"}, {"-p", "s3cr3t-arg"}}) {
    // Standard input holds a valid password, so the refusal can only come from the arguments,
    // which other users may see in a process list.
    const Result r = runTool("other\n", std::nullopt, args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("command line"), std::string::npos) << r.err;
    // Not even the error message repeats it.
    EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << r.err;
  }
}

TEST_F(PasswordTool, HelpAndVersion) {
  Result r = runTool("", std::nullopt, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(kVersion), std::string::npos) << r.out;
  r = runTool("", std::nullopt, {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(kPasswordKeyVariable), std::string::npos) << r.out;
}

// The tool on a pseudo terminal: it prompts twice on the terminal and shows
// nothing of what is typed.
class TerminalSession {
 public:
  TerminalSession() {
    // On an early return pid_ stays -1 and started() is false, which each test asserts first.
    // O_NOCTTY keeps the test process from taking this terminal as its own.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slaveName = ptsname(master_);
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args{kTool};
    std::vector<char*> argv = argumentVector(args);
    ChildEnvironment env(std::nullopt);
    pid_ = fork();
    if (pid_ == 0) {
      // A new session has no controlling terminal, so the slave opened next can become it.
      // Standard output goes to a pipe instead, which keeps the cipher text apart from the
      // prompts.
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      if (slave < 0) _exit(126);
      dup2(slave, 0);
      dup2(slave, 2);
      dup2(out[1], 1);
      close(slave);
      close(out[0]);
      close(out[1]);
      close(master_);
      execve(kTool, argv.data(), env.get());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~TerminalSession() {
    if (pid_ > 0) {
      // A test that fails halfway leaves the tool waiting for input; it is killed and then reaped.
      // finish() sets pid_ to -1, so a process already waited for is not signalled.
      kill(pid_, SIGKILL);
      waitExit(pid_);
    }
    if (master_ >= 0) close(master_);
    if (out_ >= 0) close(out_);
  }

  // Collects terminal output until it ends with the prompt.
  bool waitFor(const std::string& prompt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[256];
    while (std::chrono::steady_clock::now() < deadline) {
      if (transcript_.size() >= prompt.size() &&
          transcript_.compare(transcript_.size() - prompt.size(), prompt.size(), prompt) == 0)
        return true;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      transcript_.append(buffer, static_cast<size_t>(n));
    }
    return false;
  }
  // ASSERT_EQ needs a function returning void, and its failure leaves this function, not the
  // calling test.
  void type(const std::string& text) { ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size())); }

  // Standard output and exit code; what was left on the terminal joins the
  // transcript.
  Result finish() {
    Result r;
    // End of file on the pipe comes first, then the exit; by then the terminal output is complete,
    // and the loop below can poll without waiting.
    readAll(out_, r.out);
    r.exitCode = waitExit(pid_);
    pid_ = -1;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      char buffer[256];
      if (poll(&p, 1, 0) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      transcript_.append(buffer, static_cast<size_t>(n));
    }
    return r;
  }
  bool started() const { return pid_ > 0 && out_ >= 0; }
  const std::string& transcript() const { return transcript_; }

 private:
  int master_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
  std::string transcript_;
};

TEST_F(PasswordTool, PromptsTwiceWithoutEcho) {
  TerminalSession session;
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Password: ")) << session.transcript();
  session.type("Pässwörd€\n");
  ASSERT_TRUE(session.waitFor("Repeat password: ")) << session.transcript();
  session.type("Pässwörd€\n");
  const Result r = session.finish();
  ASSERT_EQ(r.exitCode, 0) << session.transcript();
  EXPECT_EQ(decrypt(r.out, kDefaultPasswordKey), u"Pässwörd€");
  // The first two characters are enough to show an echo, and the prompt "Password: " does not
  // contain them.
  EXPECT_EQ(session.transcript().find("P\xC3\xA4"), std::string::npos) << session.transcript();
}

TEST_F(PasswordTool, DifferentRepetitionIsRefused) {
  TerminalSession session;
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Password: ")) << session.transcript();
  session.type("one\n");
  ASSERT_TRUE(session.waitFor("Repeat password: ")) << session.transcript();
  session.type("two\n");
  const Result r = session.finish();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(session.transcript().find("do not match"), std::string::npos) << session.transcript();
}

}  // namespace
}  // namespace talvik
