/*
 * talvik/host_api.h - everything a host needs to drive the Talvik plug-in.
 *
 * The plug-in is one shared library, libtalvik.so, exporting exactly five
 * entry points with C linkage (OCTInitialize, OCTTerminate, OCTAddTask,
 * OCTRemoveTask, OCTFireTrigger).  The host hands OCTInitialize a table of
 * callbacks; all records below cross the boundary in the natural C layout of
 * the build's platform.  Every text is UTF-16, null-terminated.
 *
 * Values travel as VARIANTs.  The small set of C functions declared with them
 * (BSTR, VARIANT and SAFEARRAY memory) lives in the static library
 * talvik_values, which hosts may link; the plug-in carries its own hidden copy.
 *
 * Memory rules, in short (host-api.md, installed in share/doc/libtalvik-dev,
 * has the whole contract):
 *   - what the host passes into an entry point stays the host's; the plug-in
 *     copies what it keeps before the call returns;
 *   - a text the plug-in passes to a callback is lent for that call only;
 *   - the value sets that ExpandPlaceHolderToValues answers with and those
 *     the plug-in hands to writeItems, with the VARIANT blocks their value
 *     records point to, are blocks of the host's allocate, and the plug-in
 *     frees every one of them with the host's freeMemory (the changed items
 *     of a fire record stay the host's);
 *   - BSTR blocks and SAFEARRAY records and data are plain malloc blocks, so
 *     host and plug-in may clear each other's VARIANTs.
 *
 * Threads, in short: every callback comes on the thread of the entry point
 * that runs, except trace and setConnectionStatus, which the plug-in's
 * reconnect threads call as well, at any time.
 *
 * This header compiles as C11 and as C++.
 */
#ifndef TALVIK_HOST_API_H
#define TALVIK_HOST_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__)
#define OCT_CALL __attribute__((stdcall))
#else
#define OCT_CALL
#endif

#ifdef __cplusplus
typedef char16_t OctChar;
#else
typedef uint_least16_t OctChar;
#endif

/* ---------------------------------------------------------------- values */

typedef uint16_t VARTYPE;
typedef int32_t HRESULT;
typedef OctChar* BSTR;
typedef int16_t VARIANT_BOOL;
typedef double DATE;
typedef int32_t LCID;

#define VT_EMPTY 0
#define VT_NULL 1
#define VT_I2 2
#define VT_I4 3
#define VT_R4 4
#define VT_R8 5
#define VT_CY 6
#define VT_DATE 7
#define VT_BSTR 8
#define VT_DISPATCH 9
#define VT_ERROR 10
#define VT_BOOL 11
#define VT_VARIANT 12
#define VT_UNKNOWN 13
#define VT_DECIMAL 14
#define VT_I1 16
#define VT_UI1 17
#define VT_UI2 18
#define VT_UI4 19
#define VT_I8 20
#define VT_UI8 21
#define VT_INT 22
#define VT_UINT 23
#define VT_ARRAY 0x2000
#define VT_BYREF 0x4000

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define OCT_S_OK ((HRESULT)0)
#define OCT_S_FALSE ((HRESULT)1)
#define OCT_E_FAIL ((HRESULT)0x80004005)
#define OCT_E_INVALIDARG ((HRESULT)0x80070057)
#define OCT_E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define OCT_DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define OCT_DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define OCT_DISP_E_BADINDEX ((HRESULT)0x8002000B)

/* Currency: a signed 64-bit count of ten-thousandths. */
typedef struct CY {
  int64_t int64;
} CY;

/* One-dimensional safe array; the record and its data are two malloc blocks. */
typedef struct SAFEARRAY {
  uint16_t cDims;      /* always 1 */
  uint16_t vt;         /* element type */
  uint32_t cbElements; /* element size in bytes */
  void* pvData;
  uint32_t cElements;
  int32_t lLbound;
} SAFEARRAY;

typedef struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    int64_t llVal;
    uint64_t ullVal;
    float fltVal;
    double dblVal;
    DATE date;
    VARIANT_BOOL boolVal;
    CY cyVal;
    BSTR bstrVal;
    SAFEARRAY* parray;
    HRESULT scode;
    void* byref;
  } u;
} VARIANT;

/* BSTR: allocate a copy of text (null gives null), of exactly len units, free. */
BSTR SysAllocString(const OctChar* text);
BSTR SysAllocStringLen(const OctChar* text, uint32_t len);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

/* VARIANT memory: initialise to VT_EMPTY, clear (frees BSTRs and arrays),
 * deep copy into an initialised or cleared destination. */
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

/* One-dimensional safe arrays; elements are zeroed at creation.  Get returns
 * a copy (BSTR and VARIANT elements deep-copied); put stores a copy. */
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dim, int32_t* out);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dim, int32_t* out);
HRESULT SafeArrayGetElement(const SAFEARRAY* array, const int32_t* index, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* index, const void* value);

/* -------------------------------------------------------------- records */

/* Where a trigger's name comes from; the host's, only read in OCTAddTask. */
typedef struct OctTriggerDescriptor {
  uint32_t hostData;
  const OctChar* text1; /* the name when text2 is null */
  const OctChar* text2; /* the name when not null */
} OctTriggerDescriptor;

/* One trigger of a task, given to OCTAddTask. */
typedef struct OctTriggerRecord {
  uint32_t key; /* the key it is fired by; 0 is not a valid key */
  const OctChar* actionText; /* its actions: SQL2 lines */
  const OctTriggerDescriptor* descriptor; /* may be null */
} OctTriggerRecord;

/* An item.  The records in value sets are the host's answers from
 * ExpandPlaceHolderToValues, handed back unchanged to writeItems, so the
 * host data fields may say which item is meant.  The texts stay the host's. */
typedef struct OctItemRecord {
  uint32_t hostData0;
  const OctChar* subscriptionItemId;
  const OctChar* octItemId;
  uint8_t hostData1[12];
} OctItemRecord;

/* An item's value; the VARIANT block belongs to whoever made the set. */
typedef struct OctValueRecord {
  VARIANT* value; /* may be null */
  uint16_t quality;
  uint16_t unused;
  uint64_t timestamp; /* FILETIME: 100-ns intervals since 1601-01-01 UTC */
} OctValueRecord;

/* count entries.  A set answered by ExpandPlaceHolderToValues or handed to
 * writeItems is four blocks of the host's allocate (the set, its three
 * arrays) and one VARIANT block per value, all freed by the plug-in with
 * freeMemory: each value's VARIANT (cleared), then items, reserved, values
 * and the set; null arrays are passed over. */
typedef struct OctValueSet {
  uint32_t count;
  OctItemRecord* items;
  OctValueRecord* values;
  uint32_t* reserved;
} OctValueSet;

/* Given to OCTFireTrigger and stays the host's; the same pointer is handed
 * to every ExpandPlaceHolderToValues of the firing. */
typedef struct OctFireRecord {
  uint8_t triggerType;       /* only traced */
  uint32_t eventValue;       /* handed to evaluateCondition */
  OctValueSet* changedItems; /* may be null; only read, never freed */
} OctFireRecord;

/* ------------------------------------------------------------ callbacks */

/* Slot 1, on the firing thread: the action's items (the records the host's
 * ExpandPlaceHolderToValues gave) with their new values (quality 0xC0,
 * timestamp 0 = none).  Arrays and VARIANTs are the plug-in's, freed after
 * the call: copy what you keep.  *results is null; a block of the host's
 * allocate stored there is freed unread with freeMemory.  Negative answer:
 * failure (every item counted as failed). */
typedef int32_t(OCT_CALL* OctWriteItemsFn)(uint32_t taskHandle, uint32_t count, OctItemRecord* items,
                                           OctValueRecord* values, void** results);
/* Slot 2, on any thread (reconnect threads too): level 0 error, 1 warning,
 * 2 information, 3 detail; context 0, a host task identifier or a task
 * handle.  The text is lent for the call. */
typedef void(OCT_CALL* OctTraceFn)(uint32_t context, uint32_t level, const OctChar* text);
/* Slots 3 and 4, on the firing thread: the host's memory for value sets and
 * their VARIANT blocks (aligned as malloc's; null = none, the action fails).
 * The plug-in frees only blocks of the host's allocate, only with freeMemory. */
typedef void*(OCT_CALL* OctAllocateFn)(uint32_t size);
typedef void(OCT_CALL* OctFreeMemoryFn)(void* block);
/* Slot 5, on the firing thread, once per action when the fire record has
 * changed items: 1 = the condition holds and the action runs; any other
 * answer passes the action over (traced at level 1). */
typedef int32_t(OCT_CALL* OctEvaluateConditionFn)(uint32_t taskHandle, uint32_t eventValue,
                                                  const OctChar* condition, OctValueSet* changedItems);
/* Slot 6, on the firing thread.  placeholder is either a placeholder of the
 * statement, whole, with the action's *inOut (0 at the action's first, then
 * what the host left in it), or an item name of the action's item list with
 * *inOut 1 (its value's type is the type the column is read into).  Answer
 * by storing a set of one entry in *out (null when called; null = cannot
 * resolve, and the statement does not run); the int32 answer is not read.
 * Every block of the set is the host's allocate; the plug-in frees them all
 * with freeMemory. */
typedef int32_t(OCT_CALL* OctExpandPlaceHolderToValuesFn)(uint32_t taskHandle, OctFireRecord* fire,
                                                          const OctChar* placeholder, OctValueSet** out,
                                                          uint32_t* inOut);
/* Slot 13, on the thread of OCTAddTask, after each enabled DBR line's
 * connect: the connection's name (the DBR line's first field, not a task's
 * name), data source and server (empty when the connect failed). */
typedef void(OCT_CALL* OctSetConnectionInfoFn)(const OctChar* connectionName, const OctChar* dataSourceName,
                                               const OctChar* serverName);
/* Slot 14, on the thread of OCTAddTask, for each enabled action as it is
 * read; kind 0, 1, 3 (the field value 2) or 4 (any other).  0 = failure:
 * a level-0 trace line, and the action stays and runs all the same. */
typedef int32_t(OCT_CALL* OctCreateActionSystemItemFn)(const OctChar* connectionName, const OctChar* actionName,
                                                       uint32_t kind);
/* Slot 15, on any thread: the connection's name (as in slot 13), 1
 * connected, 0 not.  From OCTAddTask's connect, the firing thread before
 * each action and on a lost link, and the connection's reconnect thread
 * after each attempt. */
typedef void(OCT_CALL* OctSetConnectionStatusFn)(const OctChar* connectionName, uint32_t connected);
/* Slot 16, on the firing thread: one of the ten counters of an action
 * ("SQLExecutedTotal", ...) after each change. */
typedef void(OCT_CALL* OctSetActionCounterFn)(const OctChar* connectionName, const OctChar* actionName,
                                              const OctChar* counterName, uint32_t value);

/* 21 slots, copied by the first OCTInitialize; the slots typed void* are
 * never called, and any slot may be null (the plug-in then acts as on a
 * refusing host). */
typedef struct HostCallbacks {
  void* slot0;
  OctWriteItemsFn writeItems;                               /* 1 */
  OctTraceFn trace;                                         /* 2 */
  OctAllocateFn allocate;                                   /* 3 */
  OctFreeMemoryFn freeMemory;                               /* 4 */
  OctEvaluateConditionFn evaluateCondition;                 /* 5 */
  OctExpandPlaceHolderToValuesFn ExpandPlaceHolderToValues; /* 6 */
  void* slot7;
  void* slot8;
  void* slot9;
  void* slot10;
  void* slot11;
  void* slot12;
  OctSetConnectionInfoFn setConnectionInfo;           /* 13 */
  OctCreateActionSystemItemFn createActionSystemItem; /* 14 */
  OctSetConnectionStatusFn setConnectionStatus;       /* 15 */
  OctSetActionCounterFn setActionCounter;             /* 16 */
  void* slot17;
  void* slot18;
  void* slot19;
  void* slot20;
} HostCallbacks;

/* ---------------------------------------------------------- entry points */

/* First of all.  Copies the table (the host may free its own afterwards);
 * a second call before OCTTerminate keeps the first table and only counts.
 * 0. */
int32_t OCT_CALL OCTInitialize(const HostCallbacks* callbacks);
/* Once per OCTInitialize.  Waits for the firings and removals that entered
 * before it; the last one ends the reconnects, disconnects, drops
 * every task and clears the table: no callback comes after it returns.  0. */
int32_t OCT_CALL OCTTerminate(void);
/* Reads the configuration, connects (synchronously) and registers the
 * triggers.  Out: *taskHandleOut the handle to fire with (1 to 256),
 * triggerKeysOut[i] the key of triggers[i], itemPointersOut[i] = &items[i].
 * Keeps no pointer into what it is given.  May run while triggers fire;
 * two OCTAddTask calls run one after the other.  0, or OCT_E_FAIL when not initialised or all
 * 256 slots are taken (nothing written then).  A slot is never given back
 * (OCTRemoveTask keeps it): 256 adds per start of the plug-in, until the
 * last OCTTerminate empties the table. */
int32_t OCT_CALL OCTAddTask(uint32_t hostTaskId, const OctChar* configurationText, uint32_t triggerCount,
                            const OctTriggerRecord* triggers, uint32_t itemCount, OctItemRecord* items,
                            uint32_t* taskHandleOut, uint32_t* triggerKeysOut, OctItemRecord** itemPointersOut);
/* Ends the reconnects of the task's connections (waiting for a running
 * attempt) and disconnects them unless another task uses them; the task's
 * slot and triggers stay, so a task added again takes a new slot.  Waits
 * for the task's own running firings only.  Not from inside a callback.
 * 0. */
int32_t OCT_CALL OCTRemoveTask(uint32_t hostTaskId);
/* Runs the trigger's actions on the calling thread before it returns;
 * firings from several threads run at once, their statements on one
 * connection one after the other.  fire stays the host's.  0 when
 * they ran, 1 when nothing ran (unknown key, no connection, no action). */
int32_t OCT_CALL OCTFireTrigger(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);

typedef int32_t(OCT_CALL* OctInitializeFn)(const HostCallbacks*);
typedef int32_t(OCT_CALL* OctTerminateFn)(void);
typedef int32_t(OCT_CALL* OctAddTaskFn)(uint32_t, const OctChar*, uint32_t, const OctTriggerRecord*, uint32_t,
                                        OctItemRecord*, uint32_t*, uint32_t*, OctItemRecord**);
typedef int32_t(OCT_CALL* OctRemoveTaskFn)(uint32_t);
typedef int32_t(OCT_CALL* OctFireTriggerFn)(uint32_t, uint32_t, OctFireRecord*);

#if defined(__cplusplus)
#define OCT_STATIC_ASSERT static_assert
#else
#define OCT_STATIC_ASSERT _Static_assert
#endif

/* The layout is pinned field by field, not only by size: two fields of one
 * width that swapped places would keep every size and still break every
 * host built against the other order. */
#define OCT_ASSERT_OFFSET(record, field, offset) \
  OCT_STATIC_ASSERT(offsetof(record, field) == (offset), #record "." #field " offset")

OCT_STATIC_ASSERT(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
OCT_ASSERT_OFFSET(VARIANT, vt, 0);
OCT_ASSERT_OFFSET(VARIANT, wReserved1, 2);
OCT_ASSERT_OFFSET(VARIANT, wReserved2, 4);
OCT_ASSERT_OFFSET(VARIANT, wReserved3, 6);
OCT_ASSERT_OFFSET(VARIANT, u, 8);
OCT_ASSERT_OFFSET(SAFEARRAY, cDims, 0);
OCT_ASSERT_OFFSET(SAFEARRAY, vt, 2);
OCT_ASSERT_OFFSET(SAFEARRAY, cbElements, 4);
OCT_ASSERT_OFFSET(SAFEARRAY, pvData, 8);

#if defined(__x86_64__)
OCT_STATIC_ASSERT(sizeof(OctTriggerRecord) == 24, "OctTriggerRecord layout");
OCT_STATIC_ASSERT(sizeof(OctTriggerDescriptor) == 24, "OctTriggerDescriptor layout");
OCT_STATIC_ASSERT(sizeof(OctItemRecord) == 40, "OctItemRecord layout");
OCT_STATIC_ASSERT(sizeof(OctFireRecord) == 16, "OctFireRecord layout");
OCT_STATIC_ASSERT(sizeof(OctValueSet) == 32, "OctValueSet layout");
OCT_STATIC_ASSERT(sizeof(OctValueRecord) == 24, "OctValueRecord layout");
OCT_STATIC_ASSERT(sizeof(HostCallbacks) == 168, "HostCallbacks layout");
OCT_STATIC_ASSERT(sizeof(SAFEARRAY) == 24, "SAFEARRAY layout");
#define OCT_POINTER_BYTES 8
OCT_ASSERT_OFFSET(OctTriggerRecord, key, 0);
OCT_ASSERT_OFFSET(OctTriggerRecord, actionText, 8);
OCT_ASSERT_OFFSET(OctTriggerRecord, descriptor, 16);
OCT_ASSERT_OFFSET(OctTriggerDescriptor, hostData, 0);
OCT_ASSERT_OFFSET(OctTriggerDescriptor, text1, 8);
OCT_ASSERT_OFFSET(OctTriggerDescriptor, text2, 16);
OCT_ASSERT_OFFSET(OctItemRecord, hostData0, 0);
OCT_ASSERT_OFFSET(OctItemRecord, subscriptionItemId, 8);
OCT_ASSERT_OFFSET(OctItemRecord, octItemId, 16);
OCT_ASSERT_OFFSET(OctItemRecord, hostData1, 24);
OCT_ASSERT_OFFSET(OctFireRecord, triggerType, 0);
OCT_ASSERT_OFFSET(OctFireRecord, eventValue, 4);
OCT_ASSERT_OFFSET(OctFireRecord, changedItems, 8);
OCT_ASSERT_OFFSET(OctValueSet, count, 0);
OCT_ASSERT_OFFSET(OctValueSet, items, 8);
OCT_ASSERT_OFFSET(OctValueSet, values, 16);
OCT_ASSERT_OFFSET(OctValueSet, reserved, 24);
OCT_ASSERT_OFFSET(OctValueRecord, value, 0);
OCT_ASSERT_OFFSET(OctValueRecord, quality, 8);
OCT_ASSERT_OFFSET(OctValueRecord, unused, 10);
OCT_ASSERT_OFFSET(OctValueRecord, timestamp, 16);
OCT_ASSERT_OFFSET(SAFEARRAY, cElements, 16);
OCT_ASSERT_OFFSET(SAFEARRAY, lLbound, 20);
#elif defined(__i386__)
OCT_STATIC_ASSERT(sizeof(OctTriggerRecord) == 12, "OctTriggerRecord layout");
OCT_STATIC_ASSERT(sizeof(OctTriggerDescriptor) == 12, "OctTriggerDescriptor layout");
OCT_STATIC_ASSERT(sizeof(OctItemRecord) == 24, "OctItemRecord layout");
OCT_STATIC_ASSERT(sizeof(OctFireRecord) == 12, "OctFireRecord layout");
OCT_STATIC_ASSERT(sizeof(OctValueSet) == 16, "OctValueSet layout");
OCT_STATIC_ASSERT(sizeof(OctValueRecord) == 16, "OctValueRecord layout");
OCT_STATIC_ASSERT(sizeof(HostCallbacks) == 84, "HostCallbacks layout");
OCT_STATIC_ASSERT(sizeof(SAFEARRAY) == 20, "SAFEARRAY layout");
#define OCT_POINTER_BYTES 4
OCT_ASSERT_OFFSET(OctTriggerRecord, key, 0);
OCT_ASSERT_OFFSET(OctTriggerRecord, actionText, 4);
OCT_ASSERT_OFFSET(OctTriggerRecord, descriptor, 8);
OCT_ASSERT_OFFSET(OctTriggerDescriptor, hostData, 0);
OCT_ASSERT_OFFSET(OctTriggerDescriptor, text1, 4);
OCT_ASSERT_OFFSET(OctTriggerDescriptor, text2, 8);
OCT_ASSERT_OFFSET(OctItemRecord, hostData0, 0);
OCT_ASSERT_OFFSET(OctItemRecord, subscriptionItemId, 4);
OCT_ASSERT_OFFSET(OctItemRecord, octItemId, 8);
OCT_ASSERT_OFFSET(OctItemRecord, hostData1, 12);
OCT_ASSERT_OFFSET(OctFireRecord, triggerType, 0);
OCT_ASSERT_OFFSET(OctFireRecord, eventValue, 4);
OCT_ASSERT_OFFSET(OctFireRecord, changedItems, 8);
OCT_ASSERT_OFFSET(OctValueSet, count, 0);
OCT_ASSERT_OFFSET(OctValueSet, items, 4);
OCT_ASSERT_OFFSET(OctValueSet, values, 8);
OCT_ASSERT_OFFSET(OctValueSet, reserved, 12);
OCT_ASSERT_OFFSET(OctValueRecord, value, 0);
OCT_ASSERT_OFFSET(OctValueRecord, quality, 4);
OCT_ASSERT_OFFSET(OctValueRecord, unused, 6);
OCT_ASSERT_OFFSET(OctValueRecord, timestamp, 8);
OCT_ASSERT_OFFSET(SAFEARRAY, cElements, 12);
OCT_ASSERT_OFFSET(SAFEARRAY, lLbound, 16);
#endif

#if defined(OCT_POINTER_BYTES)
/* Slot i of the callback table sits at i pointers from its start. */
OCT_ASSERT_OFFSET(HostCallbacks, slot0, 0 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, writeItems, 1 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, trace, 2 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, allocate, 3 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, freeMemory, 4 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, evaluateCondition, 5 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, ExpandPlaceHolderToValues, 6 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot7, 7 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot8, 8 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot9, 9 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot10, 10 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot11, 11 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot12, 12 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, setConnectionInfo, 13 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, createActionSystemItem, 14 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, setConnectionStatus, 15 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, setActionCounter, 16 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot17, 17 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot18, 18 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot19, 19 * OCT_POINTER_BYTES);
OCT_ASSERT_OFFSET(HostCallbacks, slot20, 20 * OCT_POINTER_BYTES);
#undef OCT_POINTER_BYTES
#endif

#undef OCT_ASSERT_OFFSET

#ifdef __cplusplus
}
#endif

#endif /* TALVIK_HOST_API_H */
