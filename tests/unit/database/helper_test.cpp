// Stored password decryption: hexadecimal decoding, the block layout, the
// 64-round XTEA and the key text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "database/helper.h"
#include "database/password_key.h"
#include "database/xtea.h"

namespace talvik {
namespace {

using namespace std::string_literals;

// Stored forms computed with an independent implementation of the cipher.
constexpr const char16_t* kSecret = u"CBAD6F1F8514C24541";                   // "secret", default key
// Eight bytes of text fill the block exactly, so the padding count stored after it is 00: 8 + 1
// bytes, 18 digits.
constexpr const char16_t* kEightDigits = u"A55C023AF7990F0700";              // "12345678", default key
// In UTF-8 this is 13 bytes (ä and ö take two each, € three), padded by 3 to two blocks. The last
// byte, 03, is that count, which gives 17 bytes or 34 digits.
constexpr const char16_t* kNonAscii = u"0E5299DE7B1B860A7E61FE434F617CFF03";  // "Pässwörd€", default key
constexpr const char16_t* kSecretOtherKey = u"EA958D9027A02B93EE";          // "secret", "0123456789abcdefXYZ"

// stored may be null, which decryptPassword has to take as an empty password.
struct DecryptCase {
  const char* name;
  const char16_t* stored;
  std::u16string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DecryptCase& c, std::ostream* os) { *os << c.name; }

class DecryptPassword : public ::testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptPassword, GivesClearTextOrEmpty) {
  // A failure and an empty password both come back as empty text, so this test cannot tell them
  // apart. The DecipherBytes tests check the returned status.
  EXPECT_EQ(Helper::decryptPassword(GetParam().stored, kDefaultPasswordKey), GetParam().expected);
}

// The last argument turns each case name into part of the test name, so names have to be unique
// and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptPassword,
    ::testing::Values(DecryptCase{"Null", nullptr, u""}, DecryptCase{"Empty", u"", u""},
                      DecryptCase{"Known", kSecret, u"secret"},
                      DecryptCase{"LowerCaseDigits", u"cb8c381617429acee3", u"secret"},
                      DecryptCase{"WholeBlock", kEightDigits, u"12345678"},
                      DecryptCase{"NonAsciiUtf8", kNonAscii, u"Pässwörd€"},
                      // A last single digit is ignored.
                      DecryptCase{"OddDigitIgnored", u"CB8EA2E7A3817592B27", u"secret"},
                      // 8 bytes: 8 modulo 8 is 0, not 1.
                      DecryptCase{"SixteenDigits", u"CBB611BBA6340CB8", u""},
                      DecryptCase{"TenBytes", u"CBAD6F1F8514C2454100", u""},
                      // Just a padding count: no blocks, nothing to decipher.
                      DecryptCase{"PaddingOnly", u"00", u""},
                      DecryptCase{"PaddingOnlyMoreThanThere", u"05", u""},
                      DecryptCase{"PaddingEight", u"CBB611BBA6340CB808", u""},
                      DecryptCase{"PaddingTopBit", u"CBB611BBA6340CB880", u""},
                      DecryptCase{"PaddingMinusOne", u"CBB611BBA6340CB8FF", u""},
                      // Non-ASCII characters are garbage digits, not a crash.
                      DecryptCase{"NonAsciiDigits", u"é", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Letters of either case count from 10, and the two digits combine as high * 16 + low. "zz" is 35
// * 16 + 35 = 595, whose low 8 bits are 0x53. For "!!", each '!' is 33 - 87 = -54, and -54 * 17 =
// -918 leaves 0x6A.
TEST(HexToBytes, PairsFromTheStartUnvalidated) {
  struct Case {
    std::string hex;
    std::string bytes;
  };
  const Case cases[] = {
      {"0A", "\x0A"s},
      {"0a", "\x0A"s},
      {"fF", "\xFF"s},
      {"00ff7E", "\x00\xFF\x7E"s},
      {"123", "\x12"s},
      {"1", ""s},
      {"", ""s},
      // Not validated: "G" counts 16 and "z" 35, "!" wraps below zero;
      // only the low 8 bits of each byte are kept.
      {"G0", "\x00"s},
      {"zz", "\x53"s},
      {"!!", "\x6A"s},
      {"\xC3\xA9", "\x12"s},
  };
  for (const Case& c : cases) EXPECT_EQ(Helper::hexToBytes(c.hex), c.bytes) << '"' << c.hex << '"';
}

TEST(DecipherBytes, FailsOnLengthOrPaddingCount) {
  const XteaKey key = xteaKeyFromText(kDefaultPasswordKey);
  const std::string block(8, 'x');
  // Old text is put in so that the first failing call has to clear it, not just leave the output
  // alone.
  std::string plain = "left over";
  // The first three lengths, 0, 8 and 10, are not one more than a multiple of 8. The last three
  // are 9 bytes long but carry a count above 7.
  for (const std::string& bytes : {""s, block, block + "\x01\x02"s, block + "\x08"s, block + "\x80"s, block + "\xFF"s}) {
    EXPECT_FALSE(Helper::decipherBytes(bytes, plain, key)) << bytes.size();
    EXPECT_TRUE(plain.empty());
  }
  // Seven of the eight deciphered bytes are dropped as padding, which leaves one.
  EXPECT_TRUE(Helper::decipherBytes(block + "\x07"s, plain, key));
  EXPECT_EQ(plain.size(), 1u);
  // Fewer bytes than the padding count: an empty plain text, not a failure.
  EXPECT_TRUE(Helper::decipherBytes("\x05"s, plain, key));
  EXPECT_TRUE(plain.empty());
}

TEST(DecipherBytes, PaddingZeroKeepsTrailingZeroBytesButPasswordEndsAtFirst) {
  const XteaKey key = xteaKeyFromText(kDefaultPasswordKey);
  // The s suffix keeps the embedded zeros: eight bytes, a whole block, so no padding is added and
  // the count is 0.
  const std::string plainText = "ab\0c\0\0\0\0"s;
  const std::string bytes = Helper::encipherBytes(plainText, key);
  ASSERT_EQ(bytes.size(), 9u);
  EXPECT_EQ(bytes.back(), '\0');

  std::string plain;
  ASSERT_TRUE(Helper::decipherBytes(bytes, plain, key));
  EXPECT_EQ(plain, plainText);
  const std::string hex = Helper::bytesToHex(bytes);
  // Hexadecimal digits are ASCII, so widening them one by one gives valid UTF-16. The password
  // then stops at the zero after "ab", although decipherBytes returned all eight bytes.
  EXPECT_EQ(Helper::decryptPassword(std::u16string(hex.begin(), hex.end()).c_str(), kDefaultPasswordKey), u"ab");
}

TEST(Xtea, PublishedThirtyTwoRoundVector) {
  // Key 000102030405060708090A0B0C0D0E0F, plain text 4142434445464748.
  const XteaKey key{0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
  uint32_t w0 = 0x41424344u, w1 = 0x45464748u;
  // The round count is passed here because the published vector uses 32, while the stored
  // passwords use 64.
  xteaEncipherBlock(w0, w1, key, 32);
  EXPECT_EQ(w0, 0x497DF3D0u);
  EXPECT_EQ(w1, 0x72612CB5u);
  xteaDecipherBlock(w0, w1, key, 32);
  EXPECT_EQ(w0, 0x41424344u);
  EXPECT_EQ(w1, 0x45464748u);
}

TEST(Xtea, SixtyFourRoundsKnownAnswer) {
  // The product wraps modulo 2^32. It is the sum that 64 rounds of enciphering end on and
  // deciphering starts from.
  static_assert(kXteaDelta * kXteaRounds == 0x8DDE6E40u);
  const XteaKey key{0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
  uint32_t w0 = 0x41424344u, w1 = 0x45464748u;
  xteaEncipherBlock(w0, w1, key);
  EXPECT_EQ(w0, 0xFCE22584u);
  EXPECT_EQ(w1, 0x245503EFu);
  Helper::xteaDecipherBlock(w0, w1, key);
  EXPECT_EQ(w0, 0x41424344u);
  EXPECT_EQ(w1, 0x45464748u);

  const XteaKey defaultKey = xteaKeyFromText(kDefaultPasswordKey);
  // Checked against a fixed result instead of a round trip, which would still pass if both
  // directions shared the same mistake.
  w0 = 0x7055A12Bu;
  w1 = 0xBC84B0F3u;
  Helper::xteaDecipherBlock(w0, w1, defaultKey);
  EXPECT_EQ(w0, 0x01234567u);
  EXPECT_EQ(w1, 0x89ABCDEFu);
}

// The first character goes into the lowest byte: "592K" is 35 39 32 4B, hence 0x4B323935. The 14
// characters leave the top two bytes of the last word zero.
TEST(PasswordKey, TextBytesLittleEndianCutOrZeroFilledToSixteen) {
  // "592K" "vm_L" "ante" "ru\0\0"
  EXPECT_EQ(xteaKeyFromText(kDefaultPasswordKey), (XteaKey{0x4B323935u, 0x4C5F6D76u, 0x65746E61u, 0x00007572u}));
  EXPECT_EQ(xteaKeyFromText(""), (XteaKey{0, 0, 0, 0}));
  EXPECT_EQ(xteaKeyFromText("0123456789abcdefXYZ"), xteaKeyFromText("0123456789abcdef"));
  EXPECT_NE(xteaKeyFromText("0123456789abcde"), xteaKeyFromText("0123456789abcdef"));

  EXPECT_EQ(Helper::decryptPassword(kSecretOtherKey, "0123456789abcdefXYZ"), u"secret");
  EXPECT_EQ(Helper::decryptPassword(kSecretOtherKey, "0123456789abcdef"), u"secret");
  // The padding count is stored unciphered, so the length and count checks pass whatever the key
  // is. Only the resulting text shows that the key differs.
  EXPECT_NE(Helper::decryptPassword(kSecretOtherKey, kDefaultPasswordKey), u"secret");
}

// Sets or unsets the key variable for one test and puts it back afterwards.
class KeyVariable {
 public:
  // Null unsets the variable, while "" sets it to empty. The old value is copied before the change
  // because setenv may invalidate the pointer from getenv.
  explicit KeyVariable(const char* value) {
    if (const char* old = std::getenv(kPasswordKeyVariable)) old_ = old;
    if (value) {
      setenv(kPasswordKeyVariable, value, 1);
    } else {
      unsetenv(kPasswordKeyVariable);
    }
  }
  ~KeyVariable() {
    if (old_) {
      setenv(kPasswordKeyVariable, old_->c_str(), 1);
    } else {
      unsetenv(kPasswordKeyVariable);
    }
  }

 private:
  // Empty when the variable was not set before, which is different from a variable set to "".
  std::optional<std::string> old_;
};

// Each block ends the life of its KeyVariable, so the environment is restored before the next one
// changes it.
TEST(PasswordKey, SettingFromEnvironmentWithDefault) {
  {
    KeyVariable unset(nullptr);
    EXPECT_EQ(passwordKeyFromEnvironment(), "592Kvm_Lanteru");
  }
  {
    KeyVariable empty("");
    // A variable that is set but empty counts as not set and gives the default.
    EXPECT_EQ(passwordKeyFromEnvironment(), "592Kvm_Lanteru");
  }
  {
    KeyVariable other("another key text");
    EXPECT_EQ(passwordKeyFromEnvironment(), "another key text");
  }
}

TEST(PasswordKey, ReadOnceAtLoad) {
  // Taken before the variable changes, so the comparison shows that later changes do not reach the
  // stored key text. The calls without a key argument below use that same text.
  const std::string atLoad = passwordKeyText();
  KeyVariable changed("changed after load");
  EXPECT_EQ(passwordKeyText(), atLoad);
  const std::u16string stored = Helper::encipherPassword(u"pw");
  EXPECT_EQ(Helper::decryptPassword(stored.c_str()), u"pw");
  EXPECT_EQ(Helper::decryptPassword(stored.c_str(), atLoad), u"pw");
}

// The lengths lie on both sides of the 8 and 16 byte block edges, and the non-ASCII texts check
// that UTF-8 bytes, not characters, are padded.
TEST(EncipherPassword, RoundTripsEveryLength) {
  const std::u16string passwords[] = {
      u"", u"a", u"1234567", u"12345678", u"123456789", u"123456789012345", u"1234567890123456",
      u"12345678901234567", u"Pässwörd€", u"日本語のパスワード", u"emoji 😀 pair", u"tab\tand space ",
  };
  for (const char* key : {kDefaultPasswordKey, "k", "0123456789abcdefXYZ"}) {
    for (const std::u16string& password : passwords) {
      const std::u16string stored = Helper::encipherPassword(password, key);
      // Each block gives 16 digits and the padding count two more, so the remainder is 2 for every
      // length, including the empty password.
      ASSERT_EQ(stored.size() % 16, 2u);
      for (char16_t c : stored) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
      EXPECT_EQ(Helper::decryptPassword(stored.c_str(), key), password) << key;
    }
  }
  EXPECT_EQ(Helper::encipherPassword(u"", kDefaultPasswordKey), u"00");
  EXPECT_EQ(Helper::encipherPassword(u"secret", kDefaultPasswordKey), kSecret);
  EXPECT_EQ(Helper::encipherPassword(u"Pässwörd€", kDefaultPasswordKey), kNonAscii);
}

}  // namespace
}  // namespace talvik
