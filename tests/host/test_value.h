// host/test_value.h - an item value as the test host keeps it: one VARIANT
// with value semantics (copies are deep, destruction clears it).
#ifndef TALVIK_TESTS_HOST_TEST_VALUE_H_
#define TALVIK_TESTS_HOST_TEST_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "talvik/host_api.h"

namespace talvik::testhost {

class Value {
 public:
  Value();  // VT_EMPTY
  explicit Value(const VARIANT& variant);  // deep copy
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value empty() { return Value(); }
  static Value i1(int8_t v);
  static Value ui1(uint8_t v);
  static Value i2(int16_t v);
  static Value ui2(uint16_t v);
  static Value i4(int32_t v);
  static Value ui4(uint32_t v);
  static Value i8(int64_t v);
  static Value ui8(uint64_t v);
  static Value r4(float v);
  static Value r8(double v);
  static Value boolean(bool v);
  static Value currency(int64_t tenThousandths);
  static Value date(double oleDate);
  static Value text(std::string_view utf8);
  static Value text16(std::u16string_view text);
  // A one-dimensional array (lower bound 0) of elements of one type; each
  // element Value must hold that type.
  static Value array(VARTYPE elementType, const std::vector<Value>& elements);

  VARTYPE type() const { return variant_.vt; }
  const VARIANT& variant() const { return variant_; }
  VARIANT& variant() { return variant_; }
  bool isEmpty() const { return variant_.vt == VT_EMPTY; }

  // The text of a VT_BSTR value as UTF-8 (empty for other types).
  std::string text() const;
  // The elements of an array value (empty for scalars).
  std::vector<Value> elements() const;
  // A readable form for test messages, e.g. "I4 42", "BSTR \"abc\"".
  std::string describe() const;

  // Same type and same value (texts by content, arrays element by element).
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  VARIANT variant_;
};

// Lets gtest print values in failure messages.
void PrintTo(const Value& value, std::ostream* os);

}  // namespace talvik::testhost

#endif  // TALVIK_TESTS_HOST_TEST_VALUE_H_
