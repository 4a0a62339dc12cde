// The plug-in's side of the callback table: helpers without a table, and
// the per-thread trace buffer.
#include "hostlink/host_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace talvik {
namespace {

// The table is cleared first, so callbacks left by another test cannot answer. Calls without an
// expectation only have to return: with no table, there is nothing behind them to call.
TEST(HostInterface, HelpersWithoutATableAnswerAsARefusingHost) {
  clearHostCallbacks();
  hostTraceText(0, 0, u"nobody hears this");
  hostFreeMemory(nullptr);
  EXPECT_EQ(hostAllocate(16), nullptr);
  // Starts as a non-null value that is never dereferenced, so the null check below proves that the
  // helper writes its out pointer even when it refuses.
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
  // The text is copied inside the thread because its buffer ends with it; afterwards theirs is
  // only compared as an address.
  std::thread([&] {
    theirs = formatTrace(u"worker %d", 2);
    other = theirs;
  }).join();
  EXPECT_NE(mine, theirs);
  // Read after the worker has formatted, so a shared buffer would show "worker 2" here.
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
  HeldTraceLineBuffer outer;
  {
    HeldTraceLines holding(outer);
    hostTrace(0, 2, u"first %d", 1);
    HeldTraceLineBuffer inner;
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

// The cut at the buffer's end moves before the first half of a surrogate
// pair only when the line was really cut there.
TEST(HostInterface, FormatTraceNeverEndsACutLineInHalfAPair) {
  const std::u16string fill(kTraceBufferChars - 2, u'f');  // 398 characters
  const struct {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {fill + u"\xD83D\xDE00" + u"tail", fill},                    // pair across the cut
      {fill + u"\xD83D", fill + u"\xD83D"},                          // exactly 399: not cut
      {fill + u"\xDE00" + u"tail", fill + u"\xDE00"},                // second half at the cut
      {fill + u"ab", fill + u"a"},
      {fill + u"\xD83D\xDE00", fill},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(formatTrace(u"%s", c.text)), c.expected) << c.text.size() << " characters";
  }
}

struct HeardLine {
  uint32_t context;
  uint32_t level;
  std::u16string text;
  bool operator==(const HeardLine&) const = default;
};

std::vector<HeardLine>* gHeard = nullptr;

void listen(std::vector<HeardLine>& heard) {
  gHeard = &heard;
  HostCallbacks table{};
  table.trace = [](uint32_t context, uint32_t level, const OctChar* text) {
    // A null text sent straight and its held copy both read as empty.
    gHeard->push_back(HeardLine{context, level, text != nullptr ? text : u""});
  };
  copyHostCallbacks(&table);
}

// Held and sent later, every line reaches the host as it would have without
// the hold: its context, its level and its text to the last character,
// also a line cut at the buffer's end, an empty line and lines that do not
// fit the thread's first block.  Two buffers at once, and a buffer cleared
// and filled again, keep their lines apart.
TEST(HostInterface, HeldLinesReachTheHostUnchanged) {
  const std::u16string fill(kTraceBufferChars - 2, u'f');
  const std::u16string texts[] = {u"", u"x", fill, fill + u"g", fill + u"\xD83D\xDE00 cut", fill + u"gh"};
  std::vector<HeardLine> direct;
  listen(direct);
  const auto traceAll = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (size_t i = 0; i < std::size(texts); ++i) {
        hostTrace(static_cast<uint32_t>(r * 10 + i), static_cast<uint32_t>(i % 4), u"%s", texts[i]);
      }
      hostTraceText(7, 1, nullptr);
      hostTraceText(8, 2, u"plain text");
    }
  };
  traceAll(40);  // 320 lines, about 60,000 characters
  clearHostCallbacks();

  std::vector<HeardLine> held;
  listen(held);
  HeldTraceLineBuffer first;
  {
    HeldTraceLines holding(first);
    traceAll(1);
  }
  first.clear();
  HeldTraceLineBuffer second;
  {
    HeldTraceLines holding(first);
    traceAll(20);
    HeldTraceLines inner(second);
    traceAll(40);
  }
  {
    HeldTraceLines holding(first);
    traceAll(20);
  }
  EXPECT_TRUE(held.empty());
  sendHeldTraceLines(first);
  sendHeldTraceLines(second);
  clearHostCallbacks();
  gHeard = nullptr;

  std::vector<HeardLine> expected(direct.begin(), direct.begin() + 160);
  expected.insert(expected.end(), direct.begin(), direct.begin() + 160);
  expected.insert(expected.end(), direct.begin(), direct.end());
  ASSERT_EQ(held.size(), expected.size());
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(held[i], expected[i]) << "line " << i;
  }
}

}  // namespace
}  // namespace talvik
