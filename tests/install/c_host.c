/*
 * c_host.c - the smallest host: built against the installed talvik.pc, it
 * loads the installed plug-in (the pkg-config variable "plugin", given as
 * TALVIK_PLUGIN), hands it a callback table, initialises and terminates it,
 * and prints what happened.  Exit status 0 when both calls answered 0 and
 * the plug-in wrote its trace line for each.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvik/host_api.h>

static int traces;

static void OCT_CALL trace(uint32_t context, uint32_t level, const OctChar* text) {
  char line[512];
  size_t n = 0;
  while (text != NULL && text[n] != 0 && n + 1 < sizeof(line)) {
    line[n] = text[n] < 0x80 ? (char)text[n] : '?';
    ++n;
  }
  line[n] = 0;
  printf("trace %u %u %s\n", (unsigned)context, (unsigned)level, line);
  if (strstr(line, "OCTInitialize - Talvik") != NULL || strstr(line, "OCTTerminate - Talvik") != NULL) ++traces;
}

static void* OCT_CALL allocate(uint32_t size) { return malloc(size != 0 ? size : 1); }
static void OCT_CALL freeMemory(void* block) { free(block); }

int main(void) {
  void* plugin = dlopen(TALVIK_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "c_host: %s\n", dlerror());
    return 1;
  }
  /* ISO C has no cast from dlsym's object pointer to a function pointer;
   * POSIX guarantees the bytes are the function's address. */
  void* initializeSymbol = dlsym(plugin, "OCTInitialize");
  void* terminateSymbol = dlsym(plugin, "OCTTerminate");
  OctInitializeFn initialize = NULL;
  OctTerminateFn terminate = NULL;
  memcpy(&initialize, &initializeSymbol, sizeof(initialize));
  memcpy(&terminate, &terminateSymbol, sizeof(terminate));
  if (initialize == NULL || terminate == NULL) {
    fprintf(stderr, "c_host: entry points missing\n");
    return 1;
  }
  /* A value of the host's own, made with the value functions of talvik.pc. */
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  static const OctChar hello[] = {'h', 'i', 0};
  v.u.bstrVal = SysAllocString(hello);
  unsigned length = SysStringLen(v.u.bstrVal);
  VariantClear(&v);

  HostCallbacks callbacks;
  memset(&callbacks, 0, sizeof(callbacks));
  callbacks.trace = trace;
  callbacks.allocate = allocate;
  callbacks.freeMemory = freeMemory;
  int32_t init = initialize(&callbacks);
  int32_t term = terminate();
  printf("OCTInitialize %d\nOCTTerminate %d\nvalue length %u\n", (int)init, (int)term, length);
  dlclose(plugin);
  return init == 0 && term == 0 && traces == 2 && length == 2 ? 0 : 1;
}
