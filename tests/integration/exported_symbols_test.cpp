// The built library exports exactly the five entry points: every other
// defined symbol stays hidden, so the plug-in never clashes with its host.
// Read from the library's own dynamic symbol table (.dynsym).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace talvik::testhost {
namespace {

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
const T* at(const std::vector<char>& image, uint64_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(image.data() + offset);
}

// Names of the defined symbols of .dynsym; undefined ones (what the library
// imports) are left out.  Fails the test on a malformed file.
std::set<std::string> definedDynamicSymbols(const std::vector<char>& image) {
  std::set<std::string> names;
  const auto* header = at<Elf64_Ehdr>(image, 0);
  EXPECT_NE(header, nullptr);
  if (header == nullptr) return names;
  EXPECT_EQ(std::memcmp(header->e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(header->e_ident[EI_CLASS], ELFCLASS64);
  for (uint16_t i = 0; i < header->e_shnum; ++i) {
    const auto* section = at<Elf64_Shdr>(image, header->e_shoff + uint64_t{i} * header->e_shentsize);
    if (section == nullptr || section->sh_type != SHT_DYNSYM) continue;
    const auto* strings = at<Elf64_Shdr>(image, header->e_shoff + uint64_t{section->sh_link} * header->e_shentsize);
    EXPECT_NE(strings, nullptr);
    if (strings == nullptr) return names;
    uint64_t count = section->sh_entsize != 0 ? section->sh_size / section->sh_entsize : 0;
    for (uint64_t k = 0; k < count; ++k) {
      const auto* symbol = at<Elf64_Sym>(image, section->sh_offset + k * section->sh_entsize);
      EXPECT_NE(symbol, nullptr);
      if (symbol == nullptr) return names;
      if (symbol->st_shndx == SHN_UNDEF || symbol->st_name == 0) continue;
      uint64_t nameOffset = strings->sh_offset + symbol->st_name;
      if (nameOffset >= image.size()) continue;
      const char* name = image.data() + nameOffset;
      names.insert(std::string(name, strnlen(name, image.size() - nameOffset)));
    }
  }
  return names;
}

TEST(ExportedSymbols, ExactlyTheFiveEntryPoints) {
  std::vector<char> image = readFile(host::builtPluginPath());
  ASSERT_FALSE(image.empty()) << host::builtPluginPath();
  std::set<std::string> expected = {"OCTInitialize", "OCTTerminate", "OCTAddTask", "OCTRemoveTask", "OCTFireTrigger"};
  EXPECT_EQ(definedDynamicSymbols(image), expected);
}

}  // namespace
}  // namespace talvik::testhost
