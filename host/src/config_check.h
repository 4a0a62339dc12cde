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
// items, a procedure on a Generic database), and prepares the statement
// on a connection of its own to the data source, without running it, to
// learn whether the database takes it and how many columns its result
// has.  Where the driver does not show the database a prepared statement
// (check_connection.h), it says that the check proves less there.  It warns
// about a change trigger on items no action writes, two tasks that declare
// the same connection name, and result columns that do not match the items.
#ifndef TALVIK_HOST_CONFIG_CHECK_H_
#define TALVIK_HOST_CONFIG_CHECK_H_

#include <cstdio>

#include "exit_status.h"
#include "plugin_loader.h"
#include "project.h"

namespace talvik::host {

// Prints the report to out; answers kExitFailed when a line or an action
// was refused or a data source did not connect (strict: or something was
// warned about), else kExitSuccess.
ExitStatus checkProject(const Project& project, Plugin& plugin, bool strict, std::FILE* out);

}  // namespace talvik::host

#endif  // TALVIK_HOST_CONFIG_CHECK_H_
