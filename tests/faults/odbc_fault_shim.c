/* odbc_fault_shim.c - a library loaded before the driver manager
 * (LD_PRELOAD) that stands in for every ODBC function the plug-in calls and
 * forwards to the driver manager's (dlsym RTLD_NEXT).  Armed by the test, it
 * makes the Nth call of one function fail in one way:
 *
 *   error     SQL_ERROR with a diagnostic "HY000", native error 1
 *   nodata    SQL_NO_DATA
 *   lost      SQL_ERROR with "08S01", native error 2013 (a lost link)
 *   truncate  the real call, then SQL_SUCCESS_WITH_INFO "01004" with every
 *             length the function returns claiming more than the buffer
 *   null      the real call, then a NULL value: SQL_NULL_DATA for
 *             SQLGetData, a null handle for SQLAllocHandle, empty texts and
 *             type 0 for the describing functions
 *
 * A failing call does not do its work, except a failing SQLFreeHandle,
 * SQLFreeStmt or SQLDisconnect, which does it and then reports the failure
 * (so that an injection never leaves a handle the driver manager would
 * report as leaked), and SQLExecDirectW answering SQL_NO_DATA, which is
 * how a statement that ran and changed no row is answered.  The diagnostic of an injected failure is what the
 * next SQLGetDiagRecW from the plug-in reads.
 *
 * Only calls made from libtalvik.so are counted and failed; calls from the
 * test program and from the drivers pass straight through.  The control
 * functions (talvik_fault_*) are found by the test with dlsym.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <string.h>

/* Wraps ODBC functions so that one chosen call can be made to misbehave. Each wrapper looks up the
   real function, asks decide for the mode of this call, and then forwards it, forwards it and
   alters the answer, or returns a made-up result. The wrappers share one armed target, its call
   count and one pending diagnostic, which SQLGetDiagRecW hands out. A round runs from
   talvik_fault_arm through the calls to talvik_fault_disarm, which tells whether the Nth call
   came. The test passes modes as plain ints, so these values must stay equal to its own enum, from
   kError = 1 to kNull = 5. */
enum { kNone = 0, kError, kNoData, kLost, kTruncate, kNull };

/* Guards the armed target, the counters and the pending diagnostic. It is not recursive: code that
   holds it must not call decide or setDiag, which take it themselves. The wrappers call setDiag
   only after decide has released it. */
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static int gArmed = 0;
/* Holds up to 63 characters and the terminator. A longer name would be cut by talvik_fault_arm and
   then match no wrapper. */
static char gTarget[64];
static unsigned gNth = 0;
static int gMode = kNone;
static unsigned gCalls = 0; /* calls of the target since arming */
/* Set once the Nth call has come, even where the wrapper then forwards it unchanged. The test
   raises N until this stays 0, so it means "the call was reached", not "the call failed". */
static int gHit = 0;
static unsigned long gTotalCalls = 0; /* every counted call since arming */

/* At most one injected diagnostic waits at a time. It is tied to no handle: the next read of
   record 1 from the plug-in takes it, whatever handle that read names. */
static int gDiagPending = 0;
static SQLINTEGER gDiagNative = 0;
/* Points only at string literals, so a copy of the pointer stays valid after gLock is released. */
static const char* gDiagState = "HY000";

/* Whether an address lies in libtalvik.so. */
static int fromPlugin(const void* caller) {
  Dl_info info;
  /* dladdr returns 0 for an address that lies in no loaded object; such a caller counts as foreign
     and its call is forwarded. */
  if (dladdr(caller, &info) == 0 || info.dli_fname == NULL) return 0;
  /* A substring match on the path, so the directory does not matter and a suffix such as
     libtalvik.so.1 matches too. */
  return strstr(info.dli_fname, "libtalvik.so") != NULL;
}

/* The mode for this call: kNone unless it is the armed Nth one. */
static int decide(const char* function, const void* caller) {
  int mode = kNone;
  pthread_mutex_lock(&gLock);
  /* gArmed is tested first, so calls made while disarmed skip the dladdr lookup. */
  if (gArmed && fromPlugin(caller)) {
    ++gTotalCalls;
    /* The name is compared first, so gCalls counts the target alone. It goes on counting after the
       Nth call but equals gNth just once, so one arming injects one fault: with gNth = 3, calls 1
       and 2 pass, call 3 fails, call 4 passes again. */
    if (strcmp(function, gTarget) == 0 && ++gCalls == gNth) {
      mode = gMode;
      gHit = 1;
    }
  }
  pthread_mutex_unlock(&gLock);
  return mode;
}

/* Leaves the diagnostic that belongs to an injected result, replacing one not yet read. Modes
   other than kLost and kTruncate, kNull among them, get the general HY000. */
static void setDiag(int mode) {
  pthread_mutex_lock(&gLock);
  gDiagPending = 1;
  if (mode == kLost) {
    gDiagNative = 2013;
    gDiagState = "08S01";
  } else if (mode == kTruncate) {
    gDiagNative = 0;
    gDiagState = "01004";
  } else {
    gDiagNative = 1;
    gDiagState = "HY000";
  }
  pthread_mutex_unlock(&gLock);
}

/* The result of a call that failed without doing its work. */
static SQLRETURN failed(int mode) {
  /* SQL_NO_DATA is an answer without an error, so no diagnostic is left for it. The other modes
     all end in SQL_ERROR, including kTruncate and kNull from wrappers that pass them here. */
  if (mode == kNoData) return SQL_NO_DATA;
  setDiag(mode);
  return SQL_ERROR;
}

/* The driver manager's function of the same name. */
#define REAL(name)                 \
  static __typeof__(&name) real;   \
  if (real == NULL) real = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* ------------------------------------------------------------ control */

__attribute__((visibility("default"))) void talvik_fault_arm(const char* function, unsigned nth, int mode) {
  pthread_mutex_lock(&gLock);
  /* strncpy writes no terminator when the name fills the space, hence the explicit zero on the
     last byte. */
  strncpy(gTarget, function, sizeof gTarget - 1);
  gTarget[sizeof gTarget - 1] = 0;
  gNth = nth;
  gMode = mode;
  /* Counting starts afresh with each arming, so N is relative to this point and not to the life of
     the process. */
  gCalls = 0;
  gHit = 0;
  gTotalCalls = 0;
  /* An injected diagnostic that was not read in an earlier round must not turn up as the answer to
     an error of this one. */
  gDiagPending = 0;
  gArmed = 1;
  pthread_mutex_unlock(&gLock);
}

/* Disarms; returns the number of calls of the target while armed. */
__attribute__((visibility("default"))) unsigned talvik_fault_disarm(int* hit) {
  pthread_mutex_lock(&gLock);
  gArmed = 0;
  /* Dropping an unread diagnostic lets the firings that follow without a fault read the driver
     manager's own records. */
  gDiagPending = 0;
  const unsigned calls = gCalls;
  if (hit != NULL) *hit = gHit;
  pthread_mutex_unlock(&gLock);
  return calls;
}

/* ---------------------------------------------------------- handles */

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE parent, SQLHANDLE* out) {
  /* The lookup happens on the first call and is kept in a static of this function. RTLD_NEXT
     searches after this library; a plain lookup could find the wrapper itself and recurse. */
  REAL(SQLAllocHandle);
  /* The return address has to be taken here, in the wrapper, where it points into the code that
     called ODBC. Taken inside decide, it would point into this library and no call would count as
     the plug-in's. */
  const int mode = decide("SQLAllocHandle", __builtin_return_address(0));
  if (mode == kNone) return real(type, parent, out);
  /* Reports success but hands out no handle, which reaches callers that check the return code
     alone. Nothing was allocated, so nothing has to be freed. */
  if (mode == kNull) {
    if (out != NULL) *out = SQL_NULL_HANDLE;
    return SQL_SUCCESS;
  }
  /* The output is cleared on failure too, so the caller does not go on with whatever its variable
     held before. */
  if (out != NULL) *out = SQL_NULL_HANDLE;
  return failed(mode);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  REAL(SQLFreeHandle);
  const int mode = decide("SQLFreeHandle", __builtin_return_address(0));
  /* The handle is released before the mode is looked at, so an injected failure changes only the
     answer. The real return code is dropped in that case. */
  const SQLRETURN rc = real(type, handle);
  if (mode == kNone) return rc;
  /* Does not go through failed, so no diagnostic is left: a following read of record 1 goes to the
     driver manager. kTruncate and kNull also give SQL_ERROR here. */
  return mode == kNoData ? SQL_NO_DATA : SQL_ERROR;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
  REAL(SQLFreeStmt);
  const int mode = decide("SQLFreeStmt", __builtin_return_address(0));
  const SQLRETURN rc = real(handle, option);
  if (mode == kNone) return rc;
  /* The statement option has already been applied. All five modes report a failure here; kTruncate
     gives SQL_ERROR with state 01004. */
  return failed(mode);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
  REAL(SQLDisconnect);
  const int mode = decide("SQLDisconnect", __builtin_return_address(0));
  const SQLRETURN rc = real(handle);
  if (mode == kNone) return rc;
  /* The link is really closed by now, whatever is reported, so the connection handle can still be
     freed afterwards. */
  return failed(mode);
}

/* -------------------------------------------------------- attributes */

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  REAL(SQLSetEnvAttr);
  const int mode = decide("SQLSetEnvAttr", __builtin_return_address(0));
  /* A setter returns no value that could be cut or nulled, so these two modes forward the call. It
     still counts as a hit, and the test moves on to the next N. */
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, attribute, value, length);
  return failed(mode);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  REAL(SQLSetConnectAttrW);
  const int mode = decide("SQLSetConnectAttrW", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, attribute, value, length);
  return failed(mode);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  REAL(SQLSetStmtAttrW);
  const int mode = decide("SQLSetStmtAttrW", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, attribute, value, length);
  return failed(mode);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                                     SQLINTEGER* outLength) {
  REAL(SQLGetConnectAttrW);
  const int mode = decide("SQLGetConnectAttrW", __builtin_return_address(0));
  if (mode == kNone) return real(handle, attribute, value, length, outLength);
  if (mode == kTruncate || mode == kNull) {
    /* A dead link: the connection-dead attribute answers SQL_CD_TRUE. */
    const SQLRETURN rc = real(handle, attribute, value, length, outLength);
    /* Only a successful query of this one attribute is altered; other attributes keep the driver
       manager's answer. */
    if (SQL_SUCCEEDED(rc) && value != NULL && attribute == SQL_ATTR_CONNECTION_DEAD) {
      *(SQLUINTEGER*)value = SQL_CD_TRUE;
    }
    return rc;
  }
  return failed(mode);
}

/* ------------------------------------------------------ connecting */

SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                              SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
  REAL(SQLConnectW);
  const int mode = decide("SQLConnectW", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) {
    /* Connecting has no output to alter, so kTruncate and kNull connect normally. */
    return real(handle, dsn, dsnLength, user, userLength, password, passwordLength);
  }
  /* No connection is attempted, so the handle stays unconnected and the caller has to connect
     again. */
  return failed(mode);
}

SQLRETURN SQL_API SQLDataSourcesW(SQLHENV handle, SQLUSMALLINT direction, SQLWCHAR* name, SQLSMALLINT nameMax,
                                  SQLSMALLINT* nameLength, SQLWCHAR* description, SQLSMALLINT descriptionMax,
                                  SQLSMALLINT* descriptionLength) {
  REAL(SQLDataSourcesW);
  const int mode = decide("SQLDataSourcesW", __builtin_return_address(0));
  if (mode == kNone) {
    return real(handle, direction, name, nameMax, nameLength, description, descriptionMax, descriptionLength);
  }
  if (mode == kTruncate || mode == kNull) {
    const SQLRETURN rc =
        real(handle, direction, name, nameMax, nameLength, description, descriptionMax, descriptionLength);
    /* A real failure or the end of the list (SQL_NO_DATA) is passed on as it is, since there is no
       entry to alter. */
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (mode == kNull) {
      /* The entry is still reported as found, but with empty texts and lengths of 0. */
      if (name != NULL && nameMax > 0) name[0] = 0;
      if (description != NULL && descriptionMax > 0) description[0] = 0;
      if (nameLength != NULL) *nameLength = 0;
      if (descriptionLength != NULL) *descriptionLength = 0;
      return rc;
    }
    /* The buffers keep the real text; only the lengths lie. With nameMax = 256 the caller is told
       296, so code that copies by the returned length would read 40 characters past its buffer. */
    if (nameLength != NULL) *nameLength = (SQLSMALLINT)(nameMax + 40);
    if (descriptionLength != NULL) *descriptionLength = (SQLSMALLINT)(descriptionMax + 40);
    setDiag(kTruncate);
    return SQL_SUCCESS_WITH_INFO;
  }
  return failed(mode);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max,
                              SQLSMALLINT* length) {
  REAL(SQLGetInfoW);
  const int mode = decide("SQLGetInfoW", __builtin_return_address(0));
  if (mode == kNone) return real(handle, type, value, max, length);
  if (mode == kTruncate || mode == kNull) {
    const SQLRETURN rc = real(handle, type, value, max, length);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (mode == kNull) {
      /* max counts bytes here, unlike the character counts of SQLDataSourcesW, so 2 is the least
         that holds one SQLWCHAR terminator. */
      if (value != NULL && max >= 2) *(SQLWCHAR*)value = 0;
      if (length != NULL) *length = 0;
      return rc;
    }
    /* With max = 256 the claimed length is 296 bytes, while the buffer holds what the real call
       wrote. */
    if (length != NULL) *length = (SQLSMALLINT)(max + 40);
    setDiag(kTruncate);
    return SQL_SUCCESS_WITH_INFO;
  }
  return failed(mode);
}

/* ------------------------------------------------------- statements */

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
  REAL(SQLPrepareW);
  const int mode = decide("SQLPrepareW", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, text, length);
  /* The text does not reach the driver, so the statement is left unprepared, for kNoData as well. */
  return failed(mode);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
  REAL(SQLExecDirectW);
  const int mode = decide("SQLExecDirectW", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, text, length);
  /* SQL_NO_DATA from an execution is no failure but the answer of a
   * statement that ran and changed no row: the statement runs, and the
   * answer says it changed none. */
  if (mode == kNoData) {
    const SQLRETURN rc = real(handle, text, length);
    /* A real failure keeps its own code, and its diagnostic stays readable from the driver
       manager. */
    return SQL_SUCCEEDED(rc) ? SQL_NO_DATA : rc;
  }
  /* The statement is not sent, so an injected error here leaves no row behind in the table. */
  return failed(mode);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  REAL(SQLNumResultCols);
  const int mode = decide("SQLNumResultCols", __builtin_return_address(0));
  if (mode == kNone) return real(handle, count);
  if (mode == kNull || mode == kTruncate) {
    const SQLRETURN rc = real(handle, count);
    /* kNull claims 0 columns, the answer for a statement without a result set. kTruncate claims
       too many: 2 real columns become 102, so a caller that trusts the count asks for columns that
       do not exist. */
    if (SQL_SUCCEEDED(rc) && count != NULL) *count = mode == kNull ? 0 : (SQLSMALLINT)(*count + 100);
    return rc;
  }
  return failed(mode);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
  REAL(SQLRowCount);
  const int mode = decide("SQLRowCount", __builtin_return_address(0));
  if (mode == kNone) return real(handle, count);
  if (mode == kNull || mode == kTruncate) {
    const SQLRETURN rc = real(handle, count);
    /* In ODBC, -1 means that the number of rows is not known; the other mode claims 2147483647
       rows. */
    if (SQL_SUCCEEDED(rc) && count != NULL) *count = mode == kNull ? -1 : 0x7FFFFFFF;
    return rc;
  }
  return failed(mode);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  REAL(SQLFetch);
  const int mode = decide("SQLFetch", __builtin_return_address(0));
  /* A fetch carries no value itself, so cut and NULL values are injected in SQLGetData instead and
     the row is fetched normally here. */
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle);
  /* The cursor does not move. With kNoData the caller sees an empty result although the row is
     still there. */
  return failed(mode);
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
  REAL(SQLFetchScroll);
  const int mode = decide("SQLFetchScroll", __builtin_return_address(0));
  /* Forwarded for the same reason as in SQLFetch. */
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, orientation, offset);
  return failed(mode);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT nameMax,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* decimals,
                                  SQLSMALLINT* nullable) {
  REAL(SQLDescribeColW);
  const int mode = decide("SQLDescribeColW", __builtin_return_address(0));
  if (mode == kNone) return real(handle, column, name, nameMax, nameLength, type, size, decimals, nullable);
  if (mode == kTruncate || mode == kNull) {
    const SQLRETURN rc = real(handle, column, name, nameMax, nameLength, type, size, decimals, nullable);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (mode == kNull) {
      if (name != NULL && nameMax > 0) name[0] = 0;
      if (nameLength != NULL) *nameLength = 0;
      /* Type 0 is SQL_UNKNOWN_TYPE, which the caller must handle without a matching conversion.
         decimals and nullable keep their real values. */
      if (type != NULL) *type = 0;
      if (size != NULL) *size = 0;
      return rc;
    }
    if (nameLength != NULL) *nameLength = (SQLSMALLINT)(nameMax + 40);
    /* The largest SQLULEN: a buffer size computed as size + 1 would wrap to 0. */
    if (size != NULL) *size = (SQLULEN)-1;
    setDiag(kTruncate);
    return SQL_SUCCESS_WITH_INFO;
  }
  return failed(mode);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT textMax, SQLSMALLINT* textLength, SQLLEN* number) {
  REAL(SQLColAttributeW);
  const int mode = decide("SQLColAttributeW", __builtin_return_address(0));
  if (mode == kNone) return real(handle, column, field, text, textMax, textLength, number);
  if (mode == kTruncate || mode == kNull) {
    const SQLRETURN rc = real(handle, column, field, text, textMax, textLength, number);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (mode == kNull) {
      /* Only the numeric answer is cleared; the text and its length stay as the real call left
         them. */
      if (number != NULL) *number = 0;
      return rc;
    }
    /* Only the text length is falsified; the number stays real. */
    if (textLength != NULL) *textLength = (SQLSMALLINT)(textMax + 40);
    setDiag(kTruncate);
    return SQL_SUCCESS_WITH_INFO;
  }
  return failed(mode);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN max, SQLLEN* indicator) {
  REAL(SQLGetData);
  const int mode = decide("SQLGetData", __builtin_return_address(0));
  if (mode == kNone) return real(handle, column, cType, value, max, indicator);
  if (mode == kTruncate || mode == kNull) {
    /* The real call fills the buffer first, so in both modes the true value may be present while
       the indicator says otherwise. A caller has to go by the indicator. */
    const SQLRETURN rc = real(handle, column, cType, value, max, indicator);
    if (!SQL_SUCCEEDED(rc)) return rc;
    /* SQL_NO_TOTAL is a negative marker for "length unknown", not a size, so using it as a byte
       count goes wrong. */
    if (indicator != NULL) *indicator = mode == kNull ? SQL_NULL_DATA : SQL_NO_TOTAL;
    if (mode == kNull) return SQL_SUCCESS;
    setDiag(kTruncate);
    return SQL_SUCCESS_WITH_INFO;
  }
  /* The column is not read, and the caller's buffer and indicator keep their old contents. */
  return failed(mode);
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                              SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                              SQLSMALLINT columnLength) {
  REAL(SQLColumnsW);
  const int mode = decide("SQLColumnsW", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) {
    /* The catalog query runs unchanged; its rows can be made to fail through SQLFetch or
       SQLBindCol as separate targets. */
    return real(handle, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength);
  }
  return failed(mode);
}

/* The 8-bit calls the plug-in makes on a driver without wide entry points
 * (Debian's SQLite driver), failed in the same ways as the wide ones. */
SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  REAL(SQLPrepare);
  const int mode = decide("SQLPrepare", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, text, length);
  return failed(mode);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  REAL(SQLExecDirect);
  const int mode = decide("SQLExecDirect", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, text, length);
  /* Same rule as in SQLExecDirectW: the statement runs, and only a successful answer is turned
     into SQL_NO_DATA. */
  if (mode == kNoData) {
    const SQLRETURN rc = real(handle, text, length);
    return SQL_SUCCEEDED(rc) ? SQL_NO_DATA : rc;
  }
  return failed(mode);
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT handle, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                             SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
                             SQLSMALLINT columnLength) {
  REAL(SQLColumns);
  const int mode = decide("SQLColumns", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) {
    return real(handle, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength);
  }
  /* No catalog query is run, so the statement has no new result set to fetch from. */
  return failed(mode);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN max,
                             SQLLEN* indicator) {
  REAL(SQLBindCol);
  const int mode = decide("SQLBindCol", __builtin_return_address(0));
  if (mode == kNone || mode == kTruncate || mode == kNull) return real(handle, column, cType, value, max, indicator);
  /* The buffer is not bound by this call, so a later fetch does not fill it on its account. */
  return failed(mode);
}

/* ------------------------------------------------------ diagnostics */

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageMax,
                                 SQLSMALLINT* messageLength) {
  REAL(SQLGetDiagRecW);
  /* Reads of diagnostics are counted like other calls, so this function can be the target too. */
  const int mode = decide("SQLGetDiagRecW", __builtin_return_address(0));
  if (mode == kNone) {
    int pending = 0;
    SQLINTEGER pendingNative = 0;
    const char* pendingState = "HY000";
    pthread_mutex_lock(&gLock);
    /* Only record 1 is replaced. A caller that loops over the records gets the injected one first
       and then the driver manager's answer for record 2. */
    if (gDiagPending && record == 1 && fromPlugin(__builtin_return_address(0))) {
      pending = 1;
      pendingNative = gDiagNative;
      pendingState = gDiagState;
      /* Handed out once: a second read of record 1 is forwarded. */
      gDiagPending = 0;
    }
    pthread_mutex_unlock(&gLock);
    if (!pending) return real(type, handle, record, state, native, message, messageMax, messageLength);
    static const char text[] = "[talvik fault shim] injected failure";
    if (state != NULL) {
      /* An SQLSTATE has five characters, so the caller's buffer needs room for six with the
         terminator. */
      for (int i = 0; i < 5; ++i) state[i] = (SQLWCHAR)pendingState[i];
      state[5] = 0;
    }
    if (native != NULL) *native = pendingNative;
    if (message != NULL && messageMax > 0) {
      SQLSMALLINT i = 0;
      /* One place is kept for the terminator: with messageMax = 10, nine characters and a zero are
         written. */
      for (; i < messageMax - 1 && text[i] != 0; ++i) message[i] = (SQLWCHAR)text[i];
      message[i] = 0;
    }
    /* The full length of 36 is reported even when the copy was cut, so a caller can see that its
       buffer was too small. */
    if (messageLength != NULL) *messageLength = (SQLSMALLINT)(sizeof text - 1);
    return SQL_SUCCESS;
  }
  if (mode == kTruncate || mode == kNull) {
    const SQLRETURN rc = real(type, handle, record, state, native, message, messageMax, messageLength);
    if (!SQL_SUCCEEDED(rc)) return rc;
    if (mode == kNull) {
      if (message != NULL && messageMax > 0) message[0] = 0;
      if (messageLength != NULL) *messageLength = 0;
      return rc;
    }
    /* No setDiag here: a pending record would answer the next diagnostic read and hide the real
       one. */
    if (messageLength != NULL) *messageLength = (SQLSMALLINT)(messageMax + 40);
    return SQL_SUCCESS_WITH_INFO;
  }
  /* A failing diagnostic read: no record. */
  return mode == kNoData ? SQL_NO_DATA : SQL_ERROR;
}
