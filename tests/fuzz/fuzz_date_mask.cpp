// Date masks with texts to read: an arbitrary mask, as a DB line gives it,
// reads an arbitrary text (parseDateTime) and formats arbitrary file times
// (formatFileTime, with and without the fraction, in several languages),
// and the fraction letters are filled and stripped.  Beyond the sanitizers
// it checks that a formatted text ends inside the formatter's buffer.
//
// Input: byte 0 picks the language and the fraction flag; bytes 1-8 the
// file time; then the mask and the text, separated by a 0xFF byte, each as
// UTF-16 code units (little endian) mapped onto an alphabet of mask letters,
// digits and separators.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_date_time_formater.h"
#include "platform/time.h"
#include "toolkit/gw_cmn_string.h"

namespace {

constexpr char16_t kAlphabet[] = u"YmdHMSFyIpbBaAjUwZz%-/.: T0123456789ad\u00e4\u20ac";

void check(bool condition) {
  if (!condition) std::abort();
}

std::u16string mapped(const uint8_t* data, size_t size) {
  std::u16string out;
  constexpr size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  for (size_t i = 0; i < size; ++i) out += kAlphabet[data[i] % letters];
  return out;
}

size_t length(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  static constexpr int32_t kLanguages[] = {1033, 1031, 1036, 1049};
  const int32_t languageId = kLanguages[data[0] & 3];
  const int32_t withMilliseconds = (data[0] >> 2) & 1;
  uint64_t fileTime = 0;
  std::memcpy(&fileTime, data + 1, sizeof fileTime);
  const uint8_t* rest = data + 9;
  const size_t restSize = size - 9;
  size_t split = 0;
  while (split < restSize && rest[split] != 0xFF) ++split;
  const std::u16string mask = mapped(rest, split);
  const std::u16string text = split < restSize ? mapped(rest + split + 1, restSize - split - 1) : std::u16string();

  talvik::ConfigDateTimeFormater* formater = new talvik::ConfigDateTimeFormater();
  formater->setMask(talvik::GWCmnString(mask.c_str()));
  formater->selectLanguage(languageId);

  talvik::platform::SYSTEMTIME st{};
  formater->parseDateTime(text.c_str(), &st);

  talvik::GWCmnString out;
  if (formater->formatFileTime(&fileTime, out, withMilliseconds) != 0) {
    check(length(formater->text()) < talvik::ConfigDateTimeFormater::kBufferChars);
  }

  talvik::GWCmnString fraction(mask.c_str());
  formater->fillFraction(fraction, static_cast<int32_t>(fileTime % 1000));
  talvik::GWCmnString stripped(mask.c_str());
  formater->stripFraction(stripped);
  formater->release();
  return 0;
}
