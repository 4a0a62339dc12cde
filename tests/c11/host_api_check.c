/*
 * A host may be written in C: the public header must compile as strict
 * C11.  This file is compiled (never run) with every test build.
 */
#include <talvik/host_api.h>

int talvikHostApiC11Check(void);

/* The entry points match the pointer types a host loads them into. */
int talvikHostApiC11Check(void) {
  const OctInitializeFn initialize = &OCTInitialize;
  const OctTerminateFn terminate = &OCTTerminate;
  const OctAddTaskFn addTask = &OCTAddTask;
  const OctRemoveTaskFn removeTask = &OCTRemoveTask;
  const OctFireTriggerFn fireTrigger = &OCTFireTrigger;
  HostCallbacks callbacks = {0};
  return initialize != 0 && terminate != 0 && addTask != 0 && removeTask != 0 && fireTrigger != 0 &&
         callbacks.trace == 0;
}
