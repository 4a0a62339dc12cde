// charset-hazards - writes the table of characters that a client character
// set may turn into a quote, a double quote, a backslash or a NUL when a
// driver converts a statement's text into it (sqltext/charset_hazards.h).
//
//   talvik-charset-hazards <output file>
//
// Run when the plug-in is built.  Every character from U+0080 through
// U+2FFFF (surrogates aside; the planes above hold no character any of these
// sets maps) is converted with iconv into each character set that the
// drivers offer under the names MariaDB and PostgreSQL give them, plainly
// and with //TRANSLIT under every locale of a few that are there, since a
// driver converts in its host's locale and transliteration follows it.  The
// bytes are read back one character at a time: a character is a hazard when
// its bytes hold a quote, a double quote, a backslash or a NUL as a
// character of their own (a byte 0x5C that trails a two-byte character is
// none).  Characters the set cannot convert at all are no hazard.
#include <errno.h>
#include <iconv.h>
#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// The character sets as servers name them (MariaDB's character_set_client,
// PostgreSQL's client_encoding, any case, "-" and "_" left out when
// compared), and the iconv names of their conversions.
struct Family {
  std::vector<const char*> names;
  std::vector<const char*> conversions;
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {{"latin1", "iso88591", "win1252", "cp1252"}, {"CP1252", "ISO-8859-1"}},
      {{"latin2", "iso88592"}, {"ISO-8859-2"}},
      {{"latin3", "iso88593"}, {"ISO-8859-3"}},
      {{"latin4", "iso88594"}, {"ISO-8859-4"}},
      {{"latin5", "iso88599"}, {"ISO-8859-9"}},
      {{"latin6", "iso885910"}, {"ISO-8859-10"}},
      {{"latin7", "iso885913"}, {"ISO-8859-13"}},
      {{"latin8", "iso885914"}, {"ISO-8859-14"}},
      {{"latin9", "iso885915"}, {"ISO-8859-15"}},
      {{"latin10", "iso885916"}, {"ISO-8859-16"}},
      {{"iso88595"}, {"ISO-8859-5"}},
      {{"iso88596"}, {"ISO-8859-6"}},
      {{"greek", "iso88597"}, {"ISO-8859-7"}},
      {{"hebrew", "iso88598"}, {"ISO-8859-8"}},
      {{"ascii", "sqlascii", "usascii"}, {"ASCII"}},
      {{"dec8"}, {"DEC-MCS"}},
      {{"hp8"}, {"HP-ROMAN8"}},
      {{"swe7"}, {"ISO646-SE"}},
      {{"cp850"}, {"CP850"}},
      {{"cp852"}, {"CP852"}},
      {{"cp866", "win866"}, {"CP866"}},
      {{"cp1250", "win1250"}, {"CP1250"}},
      {{"cp1251", "win1251"}, {"CP1251"}},
      {{"cp1253", "win1253"}, {"CP1253"}},
      {{"cp1254", "win1254"}, {"CP1254"}},
      {{"cp1255", "win1255"}, {"CP1255"}},
      {{"cp1256", "win1256"}, {"CP1256"}},
      {{"cp1257", "win1257"}, {"CP1257"}},
      {{"cp1258", "win1258"}, {"CP1258"}},
      {{"tis620", "win874", "cp874"}, {"TIS-620", "CP874"}},
      {{"koi8r", "koi8"}, {"KOI8-R"}},
      {{"koi8u"}, {"KOI8-U"}},
      {{"armscii8"}, {"ARMSCII-8"}},
      {{"geostd8"}, {"GEORGIAN-PS"}},
      {{"macroman"}, {"MACINTOSH"}},
      {{"macce"}, {"MAC-CENTRALEUROPE"}},
      {{"ujis", "eucjp"}, {"EUC-JP"}},
      {{"eucjpms"}, {"EUC-JP-MS"}},
      {{"eucjis2004"}, {"EUC-JISX0213"}},
      {{"sjis", "shiftjis"}, {"SJIS"}},
      {{"cp932"}, {"CP932"}},
      {{"shiftjis2004"}, {"SHIFT_JISX0213"}},
      {{"big5"}, {"BIG5", "BIG5-HKSCS"}},
      {{"gbk", "cp936"}, {"GBK"}},
      {{"gb2312", "euccn"}, {"EUC-CN"}},
      {{"gb18030"}, {"GB18030"}},
      {{"euckr"}, {"EUC-KR"}},
      {{"uhc", "cp949"}, {"UHC"}},
      {{"johab"}, {"JOHAB"}},
      {{"euctw"}, {"EUC-TW"}},
  };
  return all;
}

const char* const kLocales[] = {"C", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"};

bool isHazardByte(unsigned char b) { return b == 0 || b == '\'' || b == '"' || b == '\\'; }

// Whether the bytes hold a hazard as a character of their own, read back one
// character at a time.
bool hazardous(iconv_t back, const unsigned char* bytes, size_t count) {
  iconv(back, nullptr, nullptr, nullptr, nullptr);
  size_t at = 0;
  while (at < count) {
    size_t length = 0;
    uint32_t decoded = 0;
    for (size_t n = 1; n <= 4 && at + n <= count; ++n) {
      char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes + at));
      size_t inLeft = n;
      char* out = reinterpret_cast<char*>(&decoded);
      size_t outLeft = sizeof decoded;
      iconv(back, &in, &inLeft, &out, &outLeft);
      if (outLeft == 0) {
        length = n;
        break;
      }
      if (errno == EILSEQ) break;
    }
    if (length == 0) {
      // Not readable back: any hazard byte left counts.
      for (size_t k = at; k < count; ++k) {
        if (isHazardByte(bytes[k])) return true;
      }
      return false;
    }
    if (decoded == 0 || decoded == '\'' || decoded == '"' || decoded == '\\') return true;
    if (length == 1 && isHazardByte(bytes[at])) return true;
    at += length;
  }
  return false;
}

// Converts every character in one pass (each followed by a line feed, which
// every one of these sets writes as the byte 0x0A and no multi-byte
// character holds) and adds the hazards to found.
void convertAll(const char* conversion, const std::vector<uint32_t>& input, iconv_t back, std::set<uint32_t>& found) {
  iconv_t cd = iconv_open(conversion, "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  std::vector<char> output(input.size() * 16 + 64);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  size_t inLeft = input.size() * sizeof(uint32_t);
  char* out = output.data();
  size_t outLeft = output.size();
  char* last = nullptr;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ) break;
    // //IGNORE passes over what it cannot convert and says so at the end of
    // each of its chunks; a character it stops at is passed over here.
    if (in == last) {
      in += sizeof(uint32_t);
      inLeft -= sizeof(uint32_t);
    }
    last = in;
  }
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  iconv_close(cd);
  const size_t produced = static_cast<size_t>(out - output.data());
  size_t item = 0;
  size_t start = 0;
  for (size_t i = 0; i < produced; ++i) {
    if (output[i] != '\n') continue;
    for (size_t k = start; k < i; ++k) {
      if (isHazardByte(static_cast<unsigned char>(output[k]))) {
        if (hazardous(back, reinterpret_cast<const unsigned char*>(output.data()) + start, i - start)) {
          found.insert(input[item * 2]);
        }
        break;
      }
    }
    ++item;
    start = i + 1;
  }
  if (item != input.size() / 2) {
    std::fprintf(stderr, "charset-hazards: %s gave %zu characters of %zu\n", conversion, item, input.size() / 2);
  }
}

std::set<uint32_t> hazardsOf(const char* charset, const std::vector<uint32_t>& input) {
  std::set<uint32_t> found;
  iconv_t back = iconv_open("UTF-32LE", charset);
  if (back == reinterpret_cast<iconv_t>(-1)) return found;
  setlocale(LC_ALL, "C");
  convertAll((std::string(charset) + "//IGNORE").c_str(), input, back, found);
  for (const char* locale : kLocales) {
    if (setlocale(LC_ALL, locale) == nullptr) continue;
    convertAll((std::string(charset) + "//TRANSLIT//IGNORE").c_str(), input, back, found);
  }
  setlocale(LC_ALL, "C");
  iconv_close(back);
  return found;
}

void writeArray(FILE* out, const char* name, const std::set<uint32_t>& points) {
  std::fprintf(out, "inline constexpr char32_t %s[] = {", name);
  size_t n = 0;
  for (uint32_t p : points) {
    std::fprintf(out, "%s0x%04X", n == 0 ? "\n    " : (n % 10 == 0 ? ",\n    " : ", "), p);
    ++n;
  }
  // An empty set still needs one element; the count says there is none.
  if (points.empty()) std::fprintf(out, "0");
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::vector<uint32_t> input;
  for (uint32_t cp = 0x80; cp < 0x30000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    input.push_back(cp);
    input.push_back('\n');
  }
  std::set<uint32_t> all;
  std::vector<std::set<uint32_t>> byFamily;
  for (const Family& family : families()) {
    std::set<uint32_t> found;
    for (const char* conversion : family.conversions) {
      const std::set<uint32_t> one = hazardsOf(conversion, input);
      found.insert(one.begin(), one.end());
    }
    all.insert(found.begin(), found.end());
    byFamily.push_back(found);
  }
  const std::string temporary = std::string(argv[1]) + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    return 1;
  }
  std::fprintf(out,
               "// Generated by tools/charset-hazards/generate.cpp when the plug-in is built; not to be edited.\n"
               "// The characters each client character set may turn into a quote, a double quote, a\n"
               "// backslash or a NUL.\n\n");
  writeArray(out, "kAnySet", all);
  for (size_t f = 0; f < byFamily.size(); ++f) writeArray(out, ("kSet" + std::to_string(f)).c_str(), byFamily[f]);
  std::fprintf(out, "\ninline constexpr HazardSet kAny = {kAnySet, %zu};\n", all.size());
  std::fprintf(out, "inline constexpr NamedHazardSet kNamed[] = {\n");
  for (size_t f = 0; f < byFamily.size(); ++f) {
    for (const char* name : families()[f].names) {
      std::fprintf(out, "    {\"%s\", {kSet%zu, %zu}},\n", name, f, byFamily[f].size());
    }
  }
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0 || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
