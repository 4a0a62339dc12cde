// command_line.h - the command line of talvik-host:
//
//   talvik-host [--library PATH] run PROJECT.toml [--once | --for SECONDS] [--trace LEVEL] [--plain]
//   talvik-host [--library PATH] check PROJECT.toml [--strict]
//   talvik-host set PROJECT.toml ITEM VALUE
//   talvik-host --version
//
// --library may also stand after the command.
#ifndef TALVIK_HOST_COMMAND_LINE_H_
#define TALVIK_HOST_COMMAND_LINE_H_

#include <optional>
#include <string>

#include "exit_status.h"

namespace talvik::host {

struct RunOptions {
  std::string project;
  std::string library;
  bool once = false;
  double forSeconds = 0;  // 0: until a stop signal
  int traceLevel = 1;     // -1 none, 0 errors, 1 warnings, 2 information, 3 details
  bool plain = false;
};

struct CheckOptions {
  std::string project;
  std::string library;
  bool strict = false;  // warnings fail the check too
  // Instead of the report, the refusals alone, one a line (a run checks a
  // file so before it reloads it; not shown in the help).
  bool refusalsOnly = false;
};

// Sets an item of a running project through its control socket.
struct SetOptions {
  std::string project;
  std::string item;
  std::string value;  // as a project file writes it
};

struct CommandLine {
  enum class Command { Run, Check, Set };
  Command command = Command::Run;
  RunOptions run;      // for Command::Run
  CheckOptions check;  // for Command::Check
  SetOptions set;      // for Command::Set
  // Set when there is nothing to run: --help or --version was answered, or
  // the command line was wrong and the mistake reported on standard error.
  std::optional<ExitStatus> exitNow;
};

CommandLine parseCommandLine(int argc, char** argv);

}  // namespace talvik::host

#endif  // TALVIK_HOST_COMMAND_LINE_H_
