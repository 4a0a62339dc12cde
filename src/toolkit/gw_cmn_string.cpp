// toolkit/gw_cmn_string.cpp - owned UTF-16 texts on the C heap.
//
// The texts live in malloc'd blocks so that a text duplicated by the C
// library (or by platform::textDuplicate) can be adopted and freed here.
// Every change builds the new text completely before the old one is freed:
// an argument may point into the string's own text (s.append(s.text()),
// s.format(u"<%s>", s.text())) and must still be readable while the new text
// is being built.
#include "toolkit/gw_cmn_string.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/text.h"
#include "platform/utf.h"

namespace talvik {

namespace {

// Length of a text, 0 for null.
size_t lengthOf(const char16_t* text) { return text == nullptr ? 0 : platform::textLength(text); }

// A malloc'd block for n characters and the terminator, or null.
char16_t* allocateChars(size_t n) {
  return static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
}

// A malloc'd copy of exactly n characters of text, terminated, or null.
char16_t* copyChars(const char16_t* text, size_t n) {
  char16_t* copy = allocateChars(n);
  if (copy == nullptr) return nullptr;
  if (n > 0) std::memcpy(copy, text, n * sizeof(char16_t));
  copy[n] = u'\0';
  return copy;
}

// The first n bytes of text, up to an embedded null byte, as UTF-16.  The
// conversion itself never fails (malformed UTF-8 becomes U+FFFD); running out
// of memory gives false, since these classes report that as an empty text
// rather than by an exception.
bool widen(const char* text, size_t n, std::u16string& out) {
  const void* end = std::memchr(text, 0, n);
  if (end != nullptr) n = static_cast<size_t>(static_cast<const char*>(end) - text);
  try {
    out = platform::utf8ToUtf16(std::string_view(text, n));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

int textEquals(const char16_t* a, const char16_t* b) { return platform::textEquals(a, b) ? 1 : 0; }

GWCmnString::GWCmnString(const char16_t* text) {
  if (text != nullptr) text_ = copyChars(text, lengthOf(text));
}

GWCmnString::GWCmnString(std::u16string_view text) { text_ = copyChars(text.data(), text.size()); }

// A copy always allocates, even of an empty string, so that a copied string
// never shares the process-wide empty text with its source.
GWCmnString::GWCmnString(const GWCmnString& other) {
  const char16_t* source = other.text();
  text_ = copyChars(source, lengthOf(source));
}

GWCmnString::GWCmnString(GWCmnString&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }

GWCmnString::~GWCmnString() { clear(); }

GWCmnString& GWCmnString::operator=(const GWCmnString& other) {
  if (this != &other) *this = other.text_;
  return *this;
}

GWCmnString& GWCmnString::operator=(GWCmnString&& other) noexcept {
  if (this != &other) {
    std::free(text_);
    text_ = other.text_;
    other.text_ = nullptr;
  }
  return *this;
}

GWCmnString& GWCmnString::operator=(const char16_t* text) {
  if (text == nullptr) {
    clear();
  } else {
    store(text, lengthOf(text));
  }
  return *this;
}

GWCmnString& GWCmnString::operator=(char16_t c) {
  adopt(copyChars(&c, 1));
  return *this;
}

void GWCmnString::clear() {
  std::free(text_);
  text_ = nullptr;
}

const char16_t* GWCmnString::text() const { return text_ == nullptr ? platform::kEmptyText : text_; }

void GWCmnString::assign(const char16_t* text, size_t n) {
  if (text == nullptr) {
    clear();
    return;
  }
  store(text, n);
}

// The value and trace texts are set again and again on the same strings: a
// text that fits the block the string has goes into it, without a new
// block.  memmove, since text may be a part of the string's own text.
void GWCmnString::store(const char16_t* text, size_t n) {
  if (text_ != nullptr && n < malloc_usable_size(text_) / sizeof(char16_t)) {
    std::memmove(text_, text, n * sizeof(char16_t));
    text_[n] = u'\0';
    return;
  }
  adopt(copyChars(text, n));
}

void GWCmnString::assign8(const char* text, size_t n) {
  if (text == nullptr) {
    clear();
    return;
  }
  std::u16string wide;
  adopt(widen(text, n, wide) ? copyChars(wide.data(), wide.size()) : nullptr);
}

void GWCmnString::append(const char16_t* text) {
  if (text == nullptr) return;
  const size_t oldLength = length();
  const size_t addLength = lengthOf(text);
  char16_t* joined = allocateChars(oldLength + addLength);
  if (joined != nullptr) {
    if (oldLength > 0) std::memcpy(joined, text_, oldLength * sizeof(char16_t));
    if (addLength > 0) std::memcpy(joined + oldLength, text, addLength * sizeof(char16_t));
    joined[oldLength + addLength] = u'\0';
  }
  adopt(joined);
}

size_t GWCmnString::length() const { return lengthOf(text_); }

int GWCmnString::isEmpty() const { return (text_ == nullptr || text_[0] == u'\0') ? 1 : 0; }

// Expands into a buffer on the stack and stores the result: most texts fit
// it.  A longer
// text is expanded once more into a block of the size the formatter
// reported.  The old text is freed only after the new one is complete, since
// an argument may point into it.
const char16_t* GWCmnString::formatArgs(const char16_t* fmt, platform::FormatArgs args) {
  if (fmt == nullptr) fmt = u"";
  char16_t small[256];
  const size_t needed = platform::formatInto(small, std::size(small), fmt, args);
  if (needed < std::size(small)) {
    store(small, needed);
    return text();
  }
  char16_t* buffer = allocateChars(needed);
  if (buffer == nullptr) {
    clear();
    return text();
  }
  platform::formatInto(buffer, needed + 1, fmt, args);
  adopt(buffer);
  return text();
}

int32_t GWCmnString::find(char16_t c, int32_t start) const {
  if (start < 0) start = 0;
  const size_t n = length();
  for (size_t i = static_cast<size_t>(start); i < n; ++i) {
    if (text_[i] == c) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t GWCmnString::find(const char16_t* t, int32_t start) const {
  if (start < 0) start = 0;
  if (text_ == nullptr || static_cast<size_t>(start) > length()) return -1;
  const char16_t* hit = platform::textFindText(text_ + start, t == nullptr ? u"" : t);
  return hit == nullptr ? -1 : static_cast<int32_t>(hit - text_);
}

GWCmnString GWCmnString::left(int32_t n) const {
  const size_t len = length();
  const size_t take = n <= 0 ? 0 : (static_cast<size_t>(n) >= len ? len : static_cast<size_t>(n));
  GWCmnString out;
  out.assign(text(), take);
  return out;
}

GWCmnString GWCmnString::right(int32_t n) const {
  const size_t len = length();
  const size_t take = n <= 0 ? 0 : (static_cast<size_t>(n) >= len ? len : static_cast<size_t>(n));
  GWCmnString out;
  out.assign(text() + (len - take), take);
  return out;
}

GWCmnString GWCmnString::mid(int32_t start, int32_t count) const {
  const size_t len = length();
  const size_t from = start <= 0 ? 0 : static_cast<size_t>(start);
  GWCmnString out;
  if (from >= len) {
    out.assign(u"", 0);
    return out;
  }
  size_t take = count <= 0 ? 0 : static_cast<size_t>(count);
  if (take > len - from) take = len - from;
  out.assign(text_ + from, take);
  return out;
}

void GWCmnString::trimLeft() {
  if (text_ == nullptr) return;
  size_t skip = 0;
  while (text_[skip] != u'\0' && platform::isSpaceChar(text_[skip])) ++skip;
  if (skip == 0) return;
  const size_t rest = lengthOf(text_ + skip);
  std::memmove(text_, text_ + skip, (rest + 1) * sizeof(char16_t));
}

void GWCmnString::trimRight() {
  if (text_ == nullptr) return;
  size_t n = length();
  while (n > 0 && platform::isSpaceChar(text_[n - 1])) --n;
  text_[n] = u'\0';
}

void GWCmnString::toLower(int32_t start) {
  if (start < 0) start = 0;
  const size_t n = length();
  for (size_t i = static_cast<size_t>(start); i < n; ++i) text_[i] = platform::toLowerChar(text_[i]);
}

int32_t GWCmnString::replaceChar(char16_t c, char16_t d, int32_t start) {
  if (start < 0) start = 0;
  const size_t n = length();
  int32_t replaced = 0;
  for (size_t i = static_cast<size_t>(start); i < n; ++i) {
    if (text_[i] == c) {
      text_[i] = d;
      ++replaced;
    }
  }
  return replaced;
}

// Counts the occurrences first so that the new text is allocated once and
// exactly as long as it needs to be.
int32_t GWCmnString::replace(const char16_t* oldText, const char16_t* newText) {
  const size_t oldLength = lengthOf(oldText);
  if (oldLength == 0 || isEmpty()) return 0;
  const size_t newLength = lengthOf(newText);

  int32_t count = 0;
  for (const char16_t* p = platform::textFindText(text_, oldText); p != nullptr;
       p = platform::textFindText(p + oldLength, oldText)) {
    ++count;
  }
  if (count == 0) return 0;

  const size_t length = this->length();
  const size_t resultLength = length - static_cast<size_t>(count) * oldLength + static_cast<size_t>(count) * newLength;
  char16_t* result = allocateChars(resultLength);
  if (result == nullptr) {
    clear();
    return 0;
  }
  char16_t* out = result;
  const char16_t* from = text_;
  for (const char16_t* p = platform::textFindText(from, oldText); p != nullptr;
       p = platform::textFindText(from, oldText)) {
    const size_t piece = static_cast<size_t>(p - from);
    std::memcpy(out, from, piece * sizeof(char16_t));
    out += piece;
    if (newLength > 0) std::memcpy(out, newText, newLength * sizeof(char16_t));
    out += newLength;
    from = p + oldLength;
  }
  const size_t tail = lengthOf(from);
  std::memcpy(out, from, (tail + 1) * sizeof(char16_t));
  adopt(result);
  return count;
}

char16_t* GWCmnString::reserve(size_t n) {
  const size_t len = length();
  char16_t* room = allocateChars(n > len ? n : len);
  if (room != nullptr) std::memcpy(room, text(), (len + 1) * sizeof(char16_t));
  adopt(room);
  return room;
}

void GWCmnString::adopt(char16_t* text) {
  if (text == text_) return;
  std::free(text_);
  text_ = text;
}

std::string GWCmnString::toUtf8() const { return platform::utf16ToUtf8(std::u16string_view(text(), length())); }

GWCmnStringBuffer::GWCmnStringBuffer(const char16_t* text) {
  if (text != nullptr) set(text, static_cast<uint32_t>(lengthOf(text)));
}

GWCmnStringBuffer::~GWCmnStringBuffer() {
  std::free(text_);
  text_ = nullptr;
  capacity_ = 0;
  length_ = 0;
}

const char16_t* GWCmnStringBuffer::text() const { return text_ == nullptr ? platform::kEmptyText : text_; }

void GWCmnStringBuffer::set(const char16_t* text, uint32_t length) {
  if (text == nullptr) {
    if (text_ != nullptr) text_[0] = u'\0';
    length_ = 0;
    return;
  }
  if (capacity_ < length + 1) {
    void* grown = std::realloc(text_, (static_cast<size_t>(length) + 1) * sizeof(char16_t));
    if (grown == nullptr) {
      // The old buffer is still ours; leave it holding the empty text.
      if (text_ != nullptr) text_[0] = u'\0';
      length_ = 0;
      return;
    }
    text_ = static_cast<char16_t*>(grown);
    capacity_ = length + 1;
  }
  // memmove: the text may be a part of this buffer's own text.
  std::memmove(text_, text, static_cast<size_t>(length) * sizeof(char16_t));
  text_[length] = u'\0';
  length_ = length;
}

void GWCmnStringBuffer::assign8(const char* text, uint32_t n) {
  if (text == nullptr) {
    set(nullptr, 0);
    return;
  }
  std::u16string wide;
  if (!widen(text, n, wide)) {
    set(nullptr, 0);
    return;
  }
  set(wide.c_str(), static_cast<uint32_t>(wide.size()));
}

char* GWCmnStringBuffer::toAnsiCopy() const {
  if (text_ == nullptr) return nullptr;
  std::string narrow;
  try {
    narrow = platform::utf16ToUtf8(std::u16string_view(text_, length_));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  char* copy = static_cast<char*>(std::malloc(narrow.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, narrow.c_str(), narrow.size() + 1);
  return copy;
}

}  // namespace talvik
