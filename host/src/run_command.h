// run_command.h - `talvik-host run PROJECT.toml`: loads the plug-in, hands it
// every task of the project with its triggers and fires the triggers on
// their schedules until a stop signal or the end of --for, showing what
// happens (the live view); or, with --once, fires each trigger once and
// tells what each action did (the actions run for real).  SIGHUP reloads
// the project when `talvik-host check` passes the file: the plug-in's work
// ends as at the end of a run and starts again from the file, the items
// still there keeping their values; a file the host cannot use, or that
// the check refuses, leaves the old project running, and the host says
// why.  While it runs, `talvik-host set` sets its items through the control
// socket (control_socket.h), and on a terminal keys page the screen.
#ifndef TALVIK_HOST_RUN_COMMAND_H_
#define TALVIK_HOST_RUN_COMMAND_H_

#include "command_line.h"
#include "exit_status.h"

namespace talvik::host {

// Throws ProjectError for a project the host cannot use and
// std::runtime_error when the plug-in cannot be loaded.
ExitStatus runProject(const RunOptions& options);

}  // namespace talvik::host

#endif  // TALVIK_HOST_RUN_COMMAND_H_
