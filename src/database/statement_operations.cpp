// database/statement_operations.cpp - a column's text read whole, piece by
// piece, over getData.
#include "database/statement_operations.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

#include "database/odbc_result.h"

namespace talvik {

namespace {

// The text of the column, whole, in code units of U (char for UTF-8
// SQL_C_CHAR, SQLWCHAR for UTF-16 SQL_C_WCHAR), appended to a container of
// them.
//
// The first call reads into a small buffer; when the driver says the value
// is longer, the next call gets a buffer of exactly the rest (or, when the
// driver cannot tell the length, twice the last one), until the driver
// delivers the last piece.  Each piece is taken up to the terminator the
// driver wrote, so a driver that stops a piece short of a character split
// across pieces loses nothing.  The bytes are decoded by the caller only
// once they are all in, so no character is ever cut.
template <typename U, typename Text>
ColumnRead readWholeText(StatementOperations& statement, SQLUSMALLINT column, SQLSMALLINT cType, size_t maxBytes,
                         Text* text, SQLRETURN* rc) {
  constexpr size_t kFirstPieceUnits = 4096 / sizeof(U);
  const size_t maxUnits = maxBytes / sizeof(U);
  text->clear();
  std::vector<U> buffer(kFirstPieceUnits);
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    *rc = statement.getData(column, cType, buffer.data(), static_cast<SQLLEN>(buffer.size() * sizeof(U)), &indicator);
    if (*rc == SQL_NO_DATA && !first) return ColumnRead::kValue;  // the last piece was read already
    if (failed(*rc)) return ColumnRead::kFailed;
    if (indicator == SQL_NULL_DATA) return first ? ColumnRead::kNull : ColumnRead::kValue;
    if (indicator < 0 && indicator != SQL_NO_TOTAL) return ColumnRead::kFailed;

    size_t room = buffer.size() - 1;  // one unit is the terminator
    bool known = indicator != SQL_NO_TOTAL;
    size_t remainingUnits = known ? static_cast<size_t>(indicator) / sizeof(U) : 0;
    if (known && text->size() + remainingUnits > maxUnits) {
      *rc = SQL_ERROR;  // the value is longer than the caller takes
      return ColumnRead::kFailed;
    }
    bool truncated = *rc == SQL_SUCCESS_WITH_INFO && (!known || remainingUnits > room);
    size_t window = truncated ? room : std::min(room, remainingUnits);
    const U* piece = buffer.data();
    size_t length = std::find(piece, piece + window, U{0}) - piece;
    text->insert(text->end(), piece, piece + length);
    if (!truncated) return ColumnRead::kValue;
    if (length == 0) return ColumnRead::kFailed;  // a driver that delivers nothing would never end
    if (text->size() > maxUnits) {
      // Past the limit, where the driver has said SQL_NO_TOTAL.
      *rc = SQL_ERROR;
      return ColumnRead::kFailed;
    }
    size_t next = known ? remainingUnits - length + 1 : buffer.size() * 2;
    buffer.assign(std::min(std::max<size_t>(next, 2), maxUnits - text->size() + 2), U{0});
  }
}

}  // namespace

ColumnRead StatementOperations::getText(SQLUSMALLINT column, size_t maxBytes, std::string* utf8, SQLRETURN* rc) {
  std::string bytes;
  ColumnRead read = readWholeText<char>(*this, column, SQL_C_CHAR, maxBytes, &bytes, rc);
  if (read == ColumnRead::kValue) utf8->swap(bytes);
  return read;
}

ColumnRead StatementOperations::getText(SQLUSMALLINT column, size_t maxBytes, std::u16string* utf16, SQLRETURN* rc) {
  // SQLWCHAR and char16_t are distinct types: the units are copied across.
  std::vector<SQLWCHAR> units;
  ColumnRead read = readWholeText<SQLWCHAR>(*this, column, SQL_C_WCHAR, maxBytes, &units, rc);
  if (read == ColumnRead::kValue) utf16->assign(units.begin(), units.end());
  return read;
}

}  // namespace talvik
