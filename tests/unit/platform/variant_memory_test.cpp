// BSTR, VARIANT and SAFEARRAY memory: layout, ownership and bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "talvik/host_api.h"
#include "support/test_value.h"

namespace talvik::test {
namespace {

// Three UTF-16 units take 6 bytes, so the prefix in the 4 bytes before the text reads 6 while
// SysStringLen gives 3. The terminator at b[3] is counted by neither.
TEST(BstrMemory, LayoutHasByteLengthPrefixAndTerminator) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(b, nullptr);
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(bstrText(b), u"abc");
  // The block starts at the prefix and is a plain malloc block.
  std::free(reinterpret_cast<unsigned char*>(b) - 4);
}

TEST(BstrMemory, NullAndEmbeddedNulls) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  // The length comes from the argument, not from a search for a zero, so the unit after the
  // embedded null is kept: 3 units, where a search would stop after 1.
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(bstrText(b), std::u16string(text, 3));
  SysFreeString(b);

  // Without a source text the block is still allocated at the requested length and zeroed;
  // zeros[2] is the terminator behind the two units.
  BSTR zeros = SysAllocStringLen(nullptr, 2);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(zeros[0], 0);
  EXPECT_EQ(zeros[1], 0);
  EXPECT_EQ(zeros[2], 0);
  SysFreeString(zeros);

  // An empty text is a real block that has to be freed, unlike the null that a null source gives.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

// 0x80000000 units of two bytes are 0x100000000 bytes, one more than a 32-bit prefix can express.
// Cut to 32 bits the size would be 0, so the request has to fail instead of yielding a tiny block.
TEST(BstrMemory, RefusesLengthsBeyondThePrefix) { EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr); }

TEST(VariantMemory, InitClearCopy) {
  VARIANT a;
  // VariantInit has to work on raw memory, so it may neither read nor release what was there:
  // these bytes would pass for a type and a pointer.
  std::memset(&a, 0xAB, sizeof a);
  VariantInit(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  setBstr(&a, u"text");

  VARIANT b;
  VariantInit(&b);
  b.vt = VT_I4;
  b.u.lVal = 7;
  ASSERT_EQ(VariantCopy(&b, &a), OCT_S_OK);
  EXPECT_EQ(b.vt, VT_BSTR);
  // Different pointers with equal text mean that each variant owns its own block, which is why
  // both are cleared below.
  EXPECT_NE(b.u.bstrVal, a.u.bstrVal);
  EXPECT_EQ(bstrText(b.u.bstrVal), u"text");

  // A destination holding a text releases it when overwritten.
  VARIANT c;
  VariantInit(&c);
  setBstr(&c, u"old");
  ASSERT_EQ(VariantCopy(&c, &a), OCT_S_OK);
  EXPECT_EQ(bstrText(c.u.bstrVal), u"text");

  // Copying a variant onto itself must keep the text; releasing the destination first would free
  // the source as well.
  EXPECT_EQ(VariantCopy(&a, &a), OCT_S_OK);
  EXPECT_EQ(bstrText(a.u.bstrVal), u"text");

  EXPECT_EQ(VariantClear(&a), OCT_S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(a.u.bstrVal, nullptr);
  VariantClear(&b);
  VariantClear(&c);
  // The source is a valid empty variant here, so the null destination is the only reason for the
  // refusal.
  EXPECT_EQ(VariantCopy(nullptr, &a), OCT_E_INVALIDARG);
  EXPECT_EQ(VariantClear(nullptr), OCT_E_INVALIDARG);
}

TEST(VariantMemory, CopyFromInsideTheDestinationsOwnArray) {
  // The source lives in the array the destination owns: the copy must be
  // made before the destination lets go of the array.
  Value outer;
  outer.variant().vt = VT_ARRAY | VT_VARIANT;
  outer.variant().u.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  // This points straight into the array's storage. Once the copy below has replaced the array, the
  // pointer dangles, so the checks read only the outer variant.
  VARIANT* inner = static_cast<VARIANT*>(outer.variant().u.parray->pvData);
  setBstr(inner, u"inside");
  ASSERT_EQ(VariantCopy(&outer.variant(), inner), OCT_S_OK);
  EXPECT_EQ(outer.variant().vt, VT_BSTR);
  EXPECT_EQ(bstrText(outer.variant().u.bstrVal), u"inside");
}

// An element type paired with the byte size that a new array must record for it in cbElements.
struct ArrayKind {
  VARTYPE vt;
  uint32_t size;
};

// Shown in the test names that CTest lists.
void PrintTo(const ArrayKind& k, std::ostream* os) { *os << "vt " << k.vt << " size " << k.size; }

class SafeArrayElementSizes : public ::testing::TestWithParam<ArrayKind> {};

TEST_P(SafeArrayElementSizes, CreateZeroedWithBounds) {
  ArrayKind k = GetParam();
  // Five elements from -2 occupy the indices -2 to 2, since the upper bound is -2 + 5 - 1. The
  // range crosses zero to show that bounds are signed.
  SAFEARRAY* a = SafeArrayCreateVector(k.vt, -2, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cDims, 1);
  EXPECT_EQ(a->vt, k.vt);
  EXPECT_EQ(a->cbElements, k.size);
  EXPECT_EQ(a->cElements, 5u);
  const unsigned char* data = static_cast<const unsigned char*>(a->pvData);
  // Zeroed storage makes unfilled BSTR elements null and unfilled variants VT_EMPTY, so an array
  // can be destroyed before its elements are set.
  for (uint32_t i = 0; i < 5 * k.size; ++i) ASSERT_EQ(data[i], 0);
  int32_t lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), OCT_S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), OCT_S_OK);
  EXPECT_EQ(lb, -2);
  EXPECT_EQ(ub, 2);
  // Dimensions are numbered from 1, so for a vector both 2 and 0 are refused.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), OCT_DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 0, &ub), OCT_DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(a), OCT_S_OK);
}

// The BSTR size follows the pointer width of the build; the other sizes are the same on every
// platform.
INSTANTIATE_TEST_SUITE_P(AllElementTypes, SafeArrayElementSizes,
                         ::testing::Values(ArrayKind{VT_I1, 1}, ArrayKind{VT_UI1, 1}, ArrayKind{VT_I2, 2},
                                           ArrayKind{VT_UI2, 2}, ArrayKind{VT_BOOL, 2}, ArrayKind{VT_I4, 4},
                                           ArrayKind{VT_UI4, 4}, ArrayKind{VT_INT, 4}, ArrayKind{VT_UINT, 4},
                                           ArrayKind{VT_R4, 4}, ArrayKind{VT_ERROR, 4}, ArrayKind{VT_I8, 8},
                                           ArrayKind{VT_UI8, 8}, ArrayKind{VT_R8, 8}, ArrayKind{VT_CY, 8},
                                           ArrayKind{VT_DATE, 8}, ArrayKind{VT_BSTR, sizeof(BSTR)},
                                           ArrayKind{VT_VARIANT, 16}, ArrayKind{VT_DECIMAL, 16}));

TEST(SafeArrayMemory, RefusedShapes) {
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_UNKNOWN, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_DISPATCH, 0, 1), nullptr);
  // The upper bound must be a 32-bit index as well.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0x7FFFFFFF, 2), nullptr);
  // With no elements the upper bound is the lower bound minus one, which for INT32_MIN no longer
  // fits in 32 bits.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, INT32_MIN, 0), nullptr);
  // The highest vector allowed: 0x7FFFFFFF + 1 - 1 still fits, while the two elements refused
  // above would end one past it.
  SAFEARRAY* last = SafeArrayCreateVector(VT_I4, 0x7FFFFFFF, 1);
  ASSERT_NE(last, nullptr);
  int32_t ub;
  SafeArrayGetUBound(last, 1, &ub);
  EXPECT_EQ(ub, 0x7FFFFFFF);
  SafeArrayDestroy(last);
  EXPECT_EQ(SafeArrayDestroy(nullptr), OCT_S_OK);
}

TEST(SafeArrayMemory, EmptyArray) {
  // No elements from lower bound 3 gives the upper bound 3 + 0 - 1 = 2, so a loop from lower to
  // upper bound runs zero times and even index 3 is refused.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 3, 0);
  ASSERT_NE(a, nullptr);
  int32_t lb, ub;
  SafeArrayGetLBound(a, 1, &lb);
  SafeArrayGetUBound(a, 1, &ub);
  EXPECT_EQ(lb, 3);
  EXPECT_EQ(ub, 2);
  int32_t i = 3;
  BSTR out = nullptr;
  EXPECT_EQ(SafeArrayGetElement(a, &i, &out), OCT_DISP_E_BADINDEX);
  SAFEARRAY* copy = nullptr;
  // The copy of an empty array is an array of its own, not null, and needs its own destroy.
  EXPECT_EQ(SafeArrayCopy(a, &copy), OCT_S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cElements, 0u);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(a);
}

TEST(SafeArrayMemory, IndexOutsideBoundsIsRefused) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 10, 3);
  int32_t v = 5;
  // The valid indices are 10 to 12, so 9 and 13 are the nearest misses. The extremes test the
  // offset arithmetic: INT32_MIN - 10 wrapped to 32 bits would be a large positive number.
  for (int32_t i : {9, 13, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(SafeArrayPutElement(a, &i, &v), OCT_DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayGetElement(a, &i, &v), OCT_DISP_E_BADINDEX) << i;
  }
  EXPECT_EQ(SafeArrayPutElement(a, nullptr, &v), OCT_DISP_E_BADINDEX);
  int32_t i = 12;
  EXPECT_EQ(SafeArrayPutElement(a, &i, &v), OCT_S_OK);
  int32_t got = 0;
  EXPECT_EQ(SafeArrayGetElement(a, &i, &got), OCT_S_OK);
  // The value 5 also shows that the refused reads above left v unchanged.
  EXPECT_EQ(got, 5);
  SafeArrayDestroy(a);
}

TEST(SafeArrayMemory, SixtyFourBitElements) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I8, 0, 2);
  ASSERT_NE(a, nullptr);
  // Only the top bit is set, so a transfer of just the low 32 bits would give 0.
  int64_t big = INT64_MIN;
  int32_t i = 1;
  SafeArrayPutElement(a, &i, &big);
  int64_t got = 0;
  SafeArrayGetElement(a, &i, &got);
  EXPECT_EQ(got, INT64_MIN);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), OCT_S_OK);
  // Reset so that the next check cannot pass on the value read from the first array.
  got = 0;
  SafeArrayGetElement(copy, &i, &got);
  EXPECT_EQ(got, INT64_MIN);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(a);
}

TEST(SafeArrayMemory, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR mine = SysAllocString(u"mine");
  int32_t i = 0;
  // For BSTR elements the text pointer itself is passed, not its address as for the integers;
  // SafeArrayGetElement still takes an address to write to.
  ASSERT_EQ(SafeArrayPutElement(a, &i, mine), OCT_S_OK);
  // The caller still owns what it passed.
  EXPECT_NE(static_cast<BSTR*>(a->pvData)[0], mine);
  SysFreeString(mine);
  // Putting over an element releases the old text.
  BSTR second = SysAllocString(u"second");
  ASSERT_EQ(SafeArrayPutElement(a, &i, second), OCT_S_OK);
  SysFreeString(second);
  // A null text is a valid element.
  int32_t j = 1;
  ASSERT_EQ(SafeArrayPutElement(a, &j, nullptr), OCT_S_OK);

  BSTR got = reinterpret_cast<BSTR>(0x1);  // ignored, overwritten
  ASSERT_EQ(SafeArrayGetElement(a, &i, &got), OCT_S_OK);
  EXPECT_EQ(bstrText(got), u"second");
  EXPECT_NE(got, static_cast<BSTR*>(a->pvData)[0]);
  SysFreeString(got);
  // The pointer in got was just freed, so the read must overwrite it with null without releasing
  // it.
  ASSERT_EQ(SafeArrayGetElement(a, &j, &got), OCT_S_OK);
  EXPECT_EQ(got, nullptr);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), OCT_S_OK);
  EXPECT_NE(static_cast<BSTR*>(copy->pvData)[0], static_cast<BSTR*>(a->pvData)[0]);
  EXPECT_EQ(bstrText(static_cast<BSTR*>(copy->pvData)[0]), u"second");
  // The source goes first, so the text read afterwards proves that the copy shares nothing with
  // it.
  SafeArrayDestroy(a);
  EXPECT_EQ(bstrText(static_cast<BSTR*>(copy->pvData)[0]), u"second");
  SafeArrayDestroy(copy);
}

TEST(SafeArrayMemory, VariantElementsAreDeepCopiedAndCleared) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  Value text;
  setBstr(&text.variant(), u"deep");
  int32_t i = 1;
  ASSERT_EQ(SafeArrayPutElement(a, &i, &text.variant()), OCT_S_OK);
  // An element that is itself an array of texts.
  Value nested;
  nested.variant().vt = VT_ARRAY | VT_BSTR;
  // The array now belongs to the variant. Putting the variant into an element copies the array, so
  // this one stays alive for the pointer comparison below.
  nested.variant().u.parray = bstrArray({u"nested"});
  int32_t two = 2;
  ASSERT_EQ(SafeArrayPutElement(a, &two, &nested.variant()), OCT_S_OK);

  VARIANT got;
  std::memset(&got, 0xCD, sizeof got);  // whatever it held is ignored
  ASSERT_EQ(SafeArrayGetElement(a, &i, &got), OCT_S_OK);
  EXPECT_EQ(got.vt, VT_BSTR);
  EXPECT_NE(got.u.bstrVal, text.variant().u.bstrVal);
  EXPECT_EQ(bstrText(got.u.bstrVal), u"deep");
  VariantClear(&got);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), OCT_S_OK);
  SafeArrayDestroy(a);
  // Left uninitialised because the read treats its target as raw memory. A variant that already
  // owns something would have to be cleared first.
  VARIANT inner;
  ASSERT_EQ(SafeArrayGetElement(copy, &two, &inner), OCT_S_OK);
  ASSERT_EQ(inner.vt, VT_ARRAY | VT_BSTR);
  EXPECT_NE(inner.u.parray, nested.variant().u.parray);
  EXPECT_EQ(bstrText(static_cast<BSTR*>(inner.u.parray->pvData)[0]), u"nested");
  VariantClear(&inner);
  SafeArrayDestroy(copy);
}

TEST(SafeArrayMemory, ForeignRecordsAreNotTouched) {
  SAFEARRAY bad{};
  bad.cDims = 2;
  bad.vt = VT_I4;
  bad.cbElements = 4;
  int32_t i = 0, v = 0;
  // The data pointer is still null here, so the two dimensions have to be refused before any
  // element is reached.
  EXPECT_EQ(SafeArrayGetElement(&bad, &i, &v), OCT_E_INVALIDARG);
  bad.cDims = 1;
  bad.cbElements = 8;  // does not match VT_I4
  bad.cElements = 1;
  // The storage is a single 4-byte integer; trusting the stated 8 bytes would write past it.
  bad.pvData = &v;
  EXPECT_EQ(SafeArrayPutElement(&bad, &i, &v), OCT_E_INVALIDARG);
  // A non-null start value shows that a failed copy sets the output to null instead of leaving it
  // as it was.
  SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(0x1);
  EXPECT_EQ(SafeArrayCopy(&bad, &out), OCT_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SafeArrayCopy(nullptr, &out), OCT_S_OK);
  EXPECT_EQ(out, nullptr);
}

TEST(VariantMemory, ByReferenceValuesAreNotFreed) {
  int32_t target = 3;
  VARIANT v;
  VariantInit(&v);
  // A by-reference variant borrows the address of the caller's variable. Copies share that
  // address, and clearing must not free it: the target is on the stack.
  v.vt = VT_BYREF | VT_I4;
  v.u.byref = &target;
  VARIANT copy;
  VariantInit(&copy);
  EXPECT_EQ(VariantCopy(&copy, &v), OCT_S_OK);
  EXPECT_EQ(copy.u.byref, &target);
  EXPECT_EQ(VariantClear(&v), OCT_S_OK);
  EXPECT_EQ(VariantClear(&copy), OCT_S_OK);
  EXPECT_EQ(target, 3);
}

}  // namespace
}  // namespace talvik::test
