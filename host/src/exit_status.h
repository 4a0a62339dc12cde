// exit_status.h - the exit status of talvik-host, the same for its two
// commands, in one place so that every way out of the program answers the
// same numbers.
#ifndef TALVIK_HOST_EXIT_STATUS_H_
#define TALVIK_HOST_EXIT_STATUS_H_

namespace talvik::host {

enum ExitStatus : int {
  // run: a clean stop, or --once with every action run; check: nothing
  // refused and every data source connected (warnings do not count);
  // --help and --version.
  kExitSuccess = 0,
  // run: an action did not run or failed, a task was refused, or the
  // plug-in still held host memory at the end; check: a line or an action
  // refused, or a data source that did not connect (with --strict also a
  // warning).
  kExitFailed = 1,
  // The project file or the command line is wrong, or the plug-in cannot
  // be loaded.
  kExitUsage = 2,
  // A second stop signal: the program ended at once, without cleaning up
  // (128 + SIGINT, as a shell reports a program ended by Ctrl-C).
  kExitStoppedAtOnce = 130,
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_EXIT_STATUS_H_
