// main.cpp - talvik-host, the reference host: loads the Talvik plug-in and
// plays the gateway for a project of items, tasks and triggers.
//
//   talvik-host run PROJECT.toml [--once | --for SECONDS] [--trace LEVEL] [--plain]
//   talvik-host check PROJECT.toml [--strict]
//   talvik-host set PROJECT.toml ITEM VALUE
//
// The commands and their exit status: command_line.h, run_command.h,
// config_check.h, exit_status.h.
#include <exception>
#include <iostream>

#include "command_line.h"
#include "config_check.h"
#include "control_socket.h"
#include "exit_status.h"
#include "plugin_loader.h"
#include "project.h"
#include "run_command.h"

int main(int argc, char** argv) {
  using namespace talvik::host;
  const CommandLine line = parseCommandLine(argc, argv);
  if (line.exitNow) return *line.exitNow;
  try {
    if (line.command == CommandLine::Command::Run) return runProject(line.run);
    if (line.command == CommandLine::Command::Set) {
      // The run answers "ok ..." or "error ...".
      const std::string reply = sendSet(line.set.project, line.set.item, line.set.value);
      const bool ok = reply.rfind("ok ", 0) == 0;
      (ok ? std::cout : std::cerr) << (ok ? "" : "talvik-host: ") << reply.substr(reply.find(' ') + 1) << '\n';
      return ok ? kExitSuccess : kExitFailed;
    }
    Project project = loadProject(line.check.project);
    Plugin plugin(line.check.library);
    if (line.check.refusalsOnly) {
      const CheckFindings findings = checkProjectFindings(project, plugin, line.check.strict, nullptr);
      for (const std::string& refusal : findings.refusals) std::cout << refusal << '\n';
      return findings.status;
    }
    return checkProject(project, plugin, line.check.strict, stdout);
  } catch (const std::exception& error) {
    // A project the host cannot use (ProjectError), a plug-in that cannot
    // be loaded.
    std::cerr << "talvik-host: " << error.what() << '\n';
    return kExitUsage;
  }
}
