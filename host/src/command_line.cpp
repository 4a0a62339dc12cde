// command_line.cpp - the command line, read by CLI11.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <map>
#include <string>

#include "plugin_loader.h"

namespace talvik::host {

namespace {

// --trace takes a level by its name or by its number.
CLI::Validator traceLevels() {
  static const std::map<std::string, int> kLevels = {
      {"none", -1}, {"error", 0}, {"warning", 1}, {"info", 2}, {"detail", 3}};
  // The transformer turns a name into its number and lets the numbers
  // through; its own message and description would list the mapping, so
  // the validator around it words the refusal and leaves the help alone.
  const CLI::CheckedTransformer names(kLevels);
  return CLI::Validator(
      [names](std::string& text) {
        const std::string given = text;
        if (names(text).empty()) return std::string();
        return "takes none, error, warning, info, detail or -1 to 3, not \"" + given + "\"";
      },
      "");
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  CLI::App app{"talvik-host - the reference host of the Talvik database plug-in"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", std::string("talvik-host ") + TALVIK_HOST_VERSION, "print the version and end");
  std::string library = defaultPluginPath();
  app.add_option("-l,--library", library, "the plug-in library to load")->capture_default_str();

  RunOptions& run = line.run;
  CLI::App* runCommand = app.add_subcommand("run", "run a project: fire its triggers on their schedules");
  runCommand->add_option("project", run.project, "the project file (TOML)")->required();
  auto* once = runCommand->add_flag(
      "--once", run.once,
      "fire every trigger once, print the items and end; the actions run for real, writes included ("
      "`check` tries a project without running its actions)");
  runCommand->add_option("--for", run.forSeconds, "run for this many seconds, then end with a summary")
      ->check(CLI::PositiveNumber)
      ->excludes(once);
  // Shown in the help as the text it takes, with the default by its name.
  runCommand
      ->add_option("--trace", run.traceLevel, "trace lines shown: none, error, warning, info, detail (or -1 to 3)")
      ->transform(traceLevels())
      ->type_name("TEXT")
      ->default_str("warning");
  runCommand->add_flag("--plain", run.plain, "plain lines even on a terminal");
  runCommand->footer(
      "SIGINT or SIGTERM stops the run cleanly; SIGHUP reloads the project file when `check` passes it. "
      "`talvik-host set PROJECT ITEM VALUE` sets an item while the run goes on.");

  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "tell what the plug-in makes of every line of a project's texts, and prepare every action's statement on the "
      "data source without running it: exit 1 when a line or action is refused or a data source does not connect");
  checkCommand->add_option("project", line.check.project, "the project file (TOML)")->required();
  checkCommand->add_flag("--strict", line.check.strict, "warnings fail the check too (exit 1)");
  checkCommand->add_flag("--refusals-only", line.check.refusalsOnly)->group("");

  CLI::App* setCommand = app.add_subcommand(
      "set", "set an item of a project that runs (talvik-host run PROJECT) to a value; its change triggers fire");
  setCommand->add_option("project", line.set.project, "the project file the run was started with")->required();
  setCommand->add_option("item", line.set.item, "the item's name")->required();
  setCommand->add_option("value", line.set.value,
                         "the value as a project file writes it: 52.5, true, \"text\", 2024-05-01T08:00:00, [1, 2]")
      ->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Prints the help, the version or the mistake.
    line.exitNow = app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    return line;
  }
  line.command = *runCommand     ? CommandLine::Command::Run
                 : *checkCommand ? CommandLine::Command::Check
                                 : CommandLine::Command::Set;
  run.library = library;
  line.check.library = library;
  return line;
}

}  // namespace talvik::host
