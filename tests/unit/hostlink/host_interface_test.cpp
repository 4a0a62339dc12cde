// The plug-in's side of the callback table: helpers without a table, and
// the per-thread trace buffer.
#include "hostlink/host_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace talvik {
namespace {

TEST(HostInterface, HelpersWithoutATableAnswerAsARefusingHost) {
  clearHostCallbacks();
  hostTraceText(0, 0, u"nobody hears this");
  hostFreeMemory(nullptr);
  EXPECT_EQ(hostAllocate(16), nullptr);
  void* results = reinterpret_cast<void*>(1);
  EXPECT_LT(hostWriteItems(1, 0, nullptr, nullptr, &results), 0);
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(hostEvaluateCondition(1, 0, u"x", nullptr), 0);
  OctValueSet* set = reinterpret_cast<OctValueSet*>(1);
  hostExpandPlaceHolderToValues(1, nullptr, u"#%-ItemValue-%#", &set, nullptr);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(hostCreateActionSystemItem(u"c", u"a", 0), 0);
  hostSetConnectionInfo(u"t", u"d", u"s");
  hostSetConnectionStatus(u"t", 1);
  hostSetActionCounter(u"c", u"a", u"n", 1);
}

TEST(HostInterface, EachThreadFormatsIntoItsOwnBuffer) {
  const char16_t* mine = formatTrace(u"main %d", 1);
  std::u16string other;
  const char16_t* theirs = nullptr;
  std::thread([&] {
    theirs = formatTrace(u"worker %d", 2);
    other = theirs;
  }).join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(std::u16string(mine), u"main 1");
  EXPECT_EQ(other, u"worker 2");
}

TEST(HostInterface, FormatTraceCutsTo399Characters) {
  std::u16string longText(1000, u'y');
  const char16_t* line = formatTrace(u"%s", longText.c_str());
  EXPECT_EQ(std::u16string(line), longText.substr(0, kTraceBufferChars - 1));
}

// Held lines reach the host only when sent, in their order; a hold inside
// another takes its own lines, and sending them from there gives them to the
// outer hold.
TEST(HostInterface, HeldTraceLinesWaitUntilSent) {
  static std::vector<std::u16string>* heard = nullptr;
  std::vector<std::u16string> lines;
  heard = &lines;
  HostCallbacks table{};
  table.trace = [](uint32_t, uint32_t level, const OctChar* text) {
    heard->push_back(std::u16string(1, static_cast<char16_t>(u'0' + level)) + text);
  };
  copyHostCallbacks(&table);
  std::vector<HeldTraceLine> outer;
  {
    HeldTraceLines holding(outer);
    hostTrace(0, 2, u"first %d", 1);
    std::vector<HeldTraceLine> inner;
    {
      HeldTraceLines innerHolding(inner);
      hostTraceText(0, 0, u"second");
    }
    EXPECT_EQ(outer.size(), 1u);
    sendHeldTraceLines(inner);
  }
  hostTraceText(0, 3, u"not held");
  EXPECT_EQ(lines, std::vector<std::u16string>{u"3not held"});
  sendHeldTraceLines(outer);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"3not held", u"2first 1", u"0second"}));
  clearHostCallbacks();
  heard = nullptr;
}

}  // namespace
}  // namespace talvik
