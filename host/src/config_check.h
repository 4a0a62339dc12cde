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
#ifndef TALVIK_HOST_CONFIG_CHECK_H_
#define TALVIK_HOST_CONFIG_CHECK_H_

#include <cstdio>

#include "exit_status.h"
#include "plugin_loader.h"
#include "project.h"

namespace talvik::host {

// Prints the report to out; answers kExitSuccess when no line was refused,
// else kExitFailed.
ExitStatus checkProject(const Project& project, Plugin& plugin, std::FILE* out);

}  // namespace talvik::host

#endif  // TALVIK_HOST_CONFIG_CHECK_H_
