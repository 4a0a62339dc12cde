// config_check.h - `talvik-host check PROJECT.toml`: hands every task of a
// project to the plug-in and tells, for each line of each configuration
// and action text, what the plug-in made of it, from its own trace lines
// and callbacks; then, for each connection, whether its data source was
// reached, the server and the database kind.
//
// A line is one of: a connection (DBR), an init statement (INIT,
// SQL_INIT), an action (SQL2) with its kind, a comment, ignored (a keyword
// the plug-in skips), or refused with the plug-in's reasons.  Empty lines
// are not listed.  Nothing is fired.
//
// The check then finds what a run would find for each action the plug-in
// took: it resolves the action's items and placeholders as the host would
// answer them, refuses a kind that never runs (kind 4, kind 0 without
// items, a procedure on a Generic database), and has the database compile
// the statement on a connection of its own to the data source, without
// running it, to learn whether the database takes it and what its result's
// columns are; procedures an action calls are looked up in the catalog.
// Where no driver gives a way to do that (check_connection.h), it says that
// the check proves less there.  It warns about a change trigger on items no
// action writes, two tasks that declare the same connection name, result
// columns that do not match the items in number or type, lines more likely
// slips than choices (unknown keywords, blanks for TABs, enabled fields
// that disable without the usual text), and data sources without their
// driver's time-out settings.
#ifndef TALVIK_HOST_CONFIG_CHECK_H_
#define TALVIK_HOST_CONFIG_CHECK_H_

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "plugin_loader.h"
#include "project.h"

namespace talvik::host {

// What the check found, each finding with where it was found ("trigger 1
// \"Poll\" of task 1, actions, line 2: refused by the data source: ...").
struct CheckFindings {
  std::vector<std::string> refusals;  // refused lines and actions, data sources that did not connect
  std::vector<std::string> warnings;
  // kExitFailed when anything was refused or did not connect (strict: or
  // something was warned about), else kExitSuccess.
  ExitStatus status = kExitSuccess;
};

// Checks the project with the plug-in given, which it initializes and
// terminates (so not one that runs the project's tasks at the time), and
// prints the report to report unless it is null.
CheckFindings checkProjectFindings(const Project& project, Plugin& plugin, bool strict, std::FILE* report);

// Prints the report to out and answers the findings' status.
ExitStatus checkProject(const Project& project, Plugin& plugin, bool strict, std::FILE* out);

}  // namespace talvik::host

#endif  // TALVIK_HOST_CONFIG_CHECK_H_
