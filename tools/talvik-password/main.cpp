// talvik-password - writes the stored (enciphered) form of a database
// password, as the password field of a DB line carries it.
//
// The password is read from a prompt without echo when standard input is a
// terminal (asked twice), otherwise as the first line of standard input.  It
// is never taken from the command line, where other users of the machine
// could read it (ps, /proc/<pid>/cmdline, shell history).  The result, upper-
// case hexadecimal text, goes to standard output; everything else goes to
// standard error.  The key text is the plug-in's setting: TALVIK_PASSWORD_KEY,
// or the default key when that is unset or empty.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "database/helper.h"
#include "database/password_key.h"
#include "platform/utf.h"

namespace {

constexpr const char* kProgram = "talvik-password";

// Echo must come back even when the user interrupts the prompt, or the shell
// is left with a terminal that shows nothing typed.
struct termios savedTerminal;
volatile sig_atomic_t echoIsOff = 0;

void restoreEcho() {
  if (echoIsOff) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoIsOff = 0;
  }
}

void onSignal(int signalNumber) {
  restoreEcho();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void catchSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
}

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

void fail(const char* message) { std::fprintf(stderr, "%s: %s\n", kProgram, message); }

// One line without its line end (LF or CR LF); false when the input ended
// before any character of a line.
bool readLine(std::string& line) {
  wipe(line);
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool readFromTerminal(std::string& password) {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    fail("cannot read the terminal settings");
    return false;
  }
  struct termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  catchSignals();
  // TCSAFLUSH drops anything typed before the prompt appeared.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    fail("cannot turn off the terminal echo");
    return false;
  }
  echoIsOff = 1;
  std::string again;
  std::fputs("Password: ", stderr);
  bool ok = readLine(password);
  std::fputs("\n", stderr);
  if (ok) {
    std::fputs("Repeat password: ", stderr);
    ok = readLine(again);
    std::fputs("\n", stderr);
  }
  restoreEcho();
  if (!ok) {
    fail("no password entered");
  } else if (password != again) {
    fail("the passwords do not match");
    ok = false;
  }
  wipe(again);
  return ok;
}

bool readFromInput(std::string& password) {
  if (readLine(password)) return true;
  fail("no password on standard input");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes the stored form of a database password for the password field of a DB line.\n"
      "The password is read from a prompt (asked twice, not shown) when standard input is a\n"
      "terminal, otherwise from the first line of standard input; never from the command line.\n"
      "The enciphered password is written to standard output as hexadecimal text.",
      kProgram};
  app.set_version_flag("--version", TALVIK_VERSION);
  app.footer(std::string("Environment:\n  ") + talvik::kPasswordKeyVariable +
             "  the key text, as set for the plug-in (unset or empty: the default key)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    // CLI11's own message repeats the unexpected arguments, and one of them
    // may well be a password: say what is wrong without showing them.
    fail("takes no arguments besides --help and --version; the password is never read from the command line");
    return 2;
  }

  std::string password;
  const bool ok = isatty(STDIN_FILENO) ? readFromTerminal(password) : readFromInput(password);
  if (!ok) {
    wipe(password);
    return 1;
  }
  // The plug-in decodes the deciphered bytes as UTF-8 and stops at a zero
  // byte, so anything else would not come back as it was typed.
  if (password.find('\0') != std::string::npos) {
    wipe(password);
    fail("the password contains a zero byte");
    return 1;
  }
  std::u16string wide = talvik::platform::utf8ToUtf16(password);
  const bool validUtf8 = talvik::platform::utf16ToUtf8(wide) == password;
  wipe(password);
  if (!validUtf8) {
    fail("the password is not valid UTF-8 text");
    return 1;
  }

  const std::u16string stored = talvik::Helper::encipherPassword(wide);
  std::fill(wide.begin(), wide.end(), u'\0');
  std::cout << std::string(stored.begin(), stored.end()) << '\n' << std::flush;
  if (!std::cout) {
    fail("cannot write to standard output");
    return 1;
  }
  return 0;
}
