/*
 * talvik_example_host.c - a small but complete gateway host for Talvik.
 *
 * It loads the plug-in, adds one task with one SQLite connection and one
 * trigger whose action is
 *     SELECT #%-ItemValue%Input-%# * 2      (into the item Result)
 * fires the trigger once and prints Result: the plug-in asks this host for
 * the value of Input (21), runs the statement and writes 42 into Result.
 * The contract of every callback is in host-api.md.  Build and run:
 *     cc -std=c11 talvik_example_host.c -o talvik-example-host \
 *        $(pkg-config --cflags --libs talvik) -ldl
 *     ODBCINI=$PWD/odbc.ini ./talvik-example-host "$(pkg-config --variable=plugin talvik)"
 * Exit status 0 when Result became 42.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvik/host_api.h>

/* The host's items.  Each item record carries the item's index in
 * hostData0, and the plug-in hands the records back unchanged. */
typedef struct Item {
  const char* name;
  OctChar id[16]; /* the name in UTF-16, for the item record */
  VARIANT value;  /* its type is the type the plug-in reads a column into */
  uint16_t quality;
  uint64_t timestamp;
} Item;
enum { kInput, kResult, kItemCount };
static Item items[kItemCount];
static OctItemRecord records[kItemCount];

/* ASCII is all this example needs; anything else prints as '?'. */
static void toUtf16(const char* text, OctChar* out, size_t size) {
  size_t n = 0;
  for (; text[n] != 0 && n + 1 < size; ++n) out[n] = (OctChar)(unsigned char)text[n];
  out[n] = 0;
}
static char* toAscii(const OctChar* text, char* out, size_t size) {
  size_t n = 0;
  for (; text != NULL && text[n] != 0 && n + 1 < size; ++n) out[n] = text[n] < 0x80 ? (char)text[n] : '?';
  out[n] = 0;
  return out;
}

/* ---- callbacks.  A text the plug-in hands over is only lent for the call.
 * trace may also come from the plug-in's reconnect thread: printf locks the
 * stream, so lines do not mix. */
static void OCT_CALL trace(uint32_t context, uint32_t level, const OctChar* text) {
  char line[512];
  if (level <= 1) printf("trace %u [%u] %s\n", (unsigned)level, (unsigned)context, toAscii(text, line, sizeof line));
}
static void* OCT_CALL allocate(uint32_t size) { return malloc(size != 0 ? size : 1); }
static void OCT_CALL freeMemory(void* block) { free(block); }

/* Asked for a placeholder of the statement ("#%-ItemValue%Input-%#") or,
 * with *inOut 1, for an item of the action's item list ("Result").  The
 * answer is a set of one entry, every block from allocate: the plug-in
 * frees it with freeMemory.  No set (null) means "cannot resolve". */
static int32_t OCT_CALL expand(uint32_t taskHandle, OctFireRecord* fire, const OctChar* text, OctValueSet** out,
                               uint32_t* inOut) {
  char name[128];
  char* start = toAscii(text, name, sizeof name);
  (void)taskHandle, (void)fire, (void)inOut;
  *out = NULL;
  if (strncmp(name, "#%-", 3) == 0) { /* #%-Kind%Name[%format]-%#: the item is Name */
    char* end = strstr(name, "-%#");
    if (end != NULL) *end = 0;
    if ((start = strchr(name + 3, '%')) == NULL) return 1;
    ++start;
    start[strcspn(start, "%")] = 0;
  }
  for (int i = 0; i < kItemCount; ++i) {
    if (strcmp(items[i].name, start) != 0) continue;
    OctValueSet* set = allocate(sizeof *set);
    OctItemRecord* record = allocate(sizeof *record);
    uint32_t* reserved = allocate(sizeof *reserved);
    OctValueRecord* value = allocate(sizeof *value);
    VARIANT* variant = allocate(sizeof *variant);
    if (set == NULL || record == NULL || reserved == NULL || value == NULL || variant == NULL) {
      freeMemory(set), freeMemory(record), freeMemory(reserved), freeMemory(value), freeMemory(variant);
      return 1;
    }
    *record = records[i];
    *reserved = 0;
    VariantInit(variant);
    VariantCopy(variant, &items[i].value); /* a copy: the plug-in clears it */
    *value = (OctValueRecord){.value = variant, .quality = items[i].quality, .timestamp = items[i].timestamp};
    *set = (OctValueSet){.count = 1, .items = record, .values = value, .reserved = reserved};
    *out = set;
    return 0;
  }
  return 1;
}

/* The values belong to the plug-in and are freed after the call: copy them. */
static int32_t OCT_CALL writeItems(uint32_t taskHandle, uint32_t count, OctItemRecord* written, OctValueRecord* values,
                                   void** results) {
  (void)taskHandle;
  *results = NULL; /* no array of per-item results */
  for (uint32_t i = 0; i < count; ++i) {
    if (written[i].hostData0 >= kItemCount || values[i].value == NULL) continue;
    Item* item = &items[written[i].hostData0];
    VariantClear(&item->value);
    VariantCopy(&item->value, values[i].value);
    item->quality = values[i].quality;
    item->timestamp = values[i].timestamp; /* 0 is none: a gateway stamps it on receipt */
  }
  return 0;
}

static int32_t OCT_CALL evaluateCondition(uint32_t taskHandle, uint32_t eventValue, const OctChar* condition,
                                          OctValueSet* changed) {
  (void)taskHandle, (void)eventValue, (void)condition, (void)changed;
  return 1; /* this host knows no conditions: each one holds */
}
static void OCT_CALL connectionStatus(const OctChar* name, uint32_t connected) {
  char a[64];
  printf("connection %s: %s\n", toAscii(name, a, sizeof a), connected ? "connected" : "not connected");
}
static int32_t OCT_CALL actionItem(const OctChar* connection, const OctChar* action, uint32_t kind) {
  char a[64], b[64];
  printf("action %s/%s, kind %u\n", toAscii(connection, a, sizeof a), toAscii(action, b, sizeof b), (unsigned)kind);
  return 1; /* 0 is traced as an error; the action stays either way */
}

/* ISO C has no cast from dlsym's object pointer to a function pointer;
 * POSIX guarantees its bytes are the function's address. */
static int entry(void* plugin, const char* name, void* function, size_t size) {
  void* symbol = plugin != NULL ? dlsym(plugin, name) : NULL;
  if (symbol != NULL) memcpy(function, &symbol, size);
  return symbol != NULL;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libtalvik.so.0";
  const char* dataSource = argc > 2 ? argv[2] : "TalvikExample";
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  OctInitializeFn initialize;
  OctTerminateFn terminate;
  OctAddTaskFn addTask;
  OctRemoveTaskFn removeTask;
  OctFireTriggerFn fireTrigger;
  if (!entry(plugin, "OCTInitialize", &initialize, sizeof initialize) ||
      !entry(plugin, "OCTTerminate", &terminate, sizeof terminate) ||
      !entry(plugin, "OCTAddTask", &addTask, sizeof addTask) ||
      !entry(plugin, "OCTRemoveTask", &removeTask, sizeof removeTask) ||
      !entry(plugin, "OCTFireTrigger", &fireTrigger, sizeof fireTrigger)) {
    fprintf(stderr, "talvik-example-host: cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  for (int i = 0; i < kItemCount; ++i) {
    items[i].name = i == kInput ? "Input" : "Result";
    toUtf16(items[i].name, items[i].id, sizeof items[i].id / sizeof(OctChar));
    VariantInit(&items[i].value);
    items[i].value.vt = VT_I4;
    items[i].quality = i == kInput ? 0xC0 : 0x00; /* Result is BAD until written */
    records[i] = (OctItemRecord){.hostData0 = (uint32_t)i, .subscriptionItemId = items[i].id, .octItemId = items[i].id};
  }
  items[kInput].value.u.lVal = 21;

  /* The table is copied: it need not outlive the call.  A slot left null
   * (here setConnectionInfo and setActionCounter) is never called. */
  HostCallbacks callbacks = {.writeItems = writeItems, .trace = trace, .allocate = allocate, .freeMemory = freeMemory,
                             .evaluateCondition = evaluateCondition, .ExpandPlaceHolderToValues = expand,
                             .createActionSystemItem = actionItem, .setConnectionStatus = connectionStatus};
  initialize(&callbacks);

  /* One connection (a DBR line of 11 TAB-separated fields) and one action. */
  char text[256];
  OctChar configuration[256], actions[256], triggerName[32];
  snprintf(text, sizeof text, "DBR\tExample\tDSN\tlocalhost\t%s\t\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n", dataSource);
  toUtf16(text, configuration, 256);
  toUtf16("SQL2\t\tExample\tDouble\t0\tSELECT #%-ItemValue%Input-%# * 2\tResult\t\t1\n", actions, 256);
  toUtf16("Example trigger", triggerName, 32);
  OctTriggerDescriptor descriptor = {.text1 = triggerName};
  OctTriggerRecord trigger = {.key = 1, .actionText = actions, .descriptor = &descriptor};
  uint32_t taskHandle = 0, triggerKey = 0;
  OctItemRecord* itemPointers[kItemCount];
  /* Connects before it returns; keeps no pointer into what it is given. */
  int32_t added = addTask(100, configuration, 1, &trigger, kItemCount, records, &taskHandle, &triggerKey, itemPointers);

  /* As a timer fires it: no changed items, so no condition is asked. */
  OctFireRecord fire = {.triggerType = 0, .eventValue = 0, .changedItems = NULL};
  int32_t ran = added == 0 ? fireTrigger(taskHandle, triggerKey, &fire) : -1;
  printf("OCTAddTask %d, OCTFireTrigger %d\n", (int)added, (int)ran);
  printf("Result = %d (quality 0x%02X)\n", (int)items[kResult].value.u.lVal, (unsigned)items[kResult].quality);

  removeTask(100);
  terminate(); /* after the last OCTTerminate no callback comes any more */
  dlclose(plugin);
  int ok = ran == 0 && items[kResult].value.vt == VT_I4 && items[kResult].value.u.lVal == 42;
  for (int i = 0; i < kItemCount; ++i) VariantClear(&items[i].value);
  return ok ? 0 : 1;
}
