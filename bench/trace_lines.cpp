// trace_lines - what producing one trace line costs: the lines a fired
// trigger writes for each column it reads and each item it writes, formatted
// alone, held back for a row as a firing holds them, and the value texts
// that go into them.  Trace lines are dropped by a host callback that does
// nothing, so the figures are the plug-in's own work.
//
//   trace_lines [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>

#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {
namespace {

// Names as a configuration gives them: texts of their own on the heap.
struct Names {
  GWCmnString connection{u"SQLiteConnection"};
  GWCmnString action{u"ReadThreeIntegers"};
  GWCmnString subscription{u"Sub.Trigger.Value2"};
  GWCmnString item{u"Plant.Area1.Tank7.Level"};
};

void installSilentHost() {
  HostCallbacks table{};
  table.trace = [](uint32_t, uint32_t, const OctChar* text) { benchmark::DoNotOptimize(text); };
  copyHostCallbacks(&table);
}

void BM_ColumnExtractedLine(benchmark::State& state) {
  Names names;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatTrace(published::kTraceColumnExtracted.utf16(), names.connection.text(),
                                         names.action.text(), int32_t{2}, u"-1234567"));
  }
}
BENCHMARK(BM_ColumnExtractedLine);

void BM_ItemWrittenLine(benchmark::State& state) {
  Names names;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatTrace(published::kTraceItemWritten.utf16(), names.subscription.text(),
                                         names.item.text(), u"I4(-1234567)", uint32_t{192}, u"00:00:00.000"));
  }
}
BENCHMARK(BM_ItemWrittenLine);

// A row of three columns read while its lines are held, then sent: the
// lines of one firing's last row.
void BM_HeldRowOfThreeLines(benchmark::State& state) {
  installSilentHost();
  Names names;
  for (auto _ : state) {
    HeldTraceLineBuffer lines;
    for (int row = 0; row < 2; ++row) {
      lines.clear();
      HeldTraceLines held(lines);
      for (int32_t column = 1; column <= 3; ++column) {
        hostTrace(0, kHostTraceInfo, published::kTraceColumnExtracted.utf16(), names.connection.text(),
                  names.action.text(), column, u"42");
      }
    }
    sendHeldTraceLines(lines);
  }
  clearHostCallbacks();
}
BENCHMARK(BM_HeldRowOfThreeLines);

void BM_ValueTextOfAnInteger(benchmark::State& state) {
  GWCmnVariant value;
  value.setI4(-1234567);
  GWCmnString text;
  for (auto _ : state) benchmark::DoNotOptimize(getValueText(text, &value, kLocaleSystemDefault, 1));
}
BENCHMARK(BM_ValueTextOfAnInteger);

void BM_TypedValueTextOfAnInteger(benchmark::State& state) {
  GWCmnVariant value;
  value.setI4(-1234567);
  GWCmnString text;
  for (auto _ : state) benchmark::DoNotOptimize(getTypedValueText(text, &value, kLocaleSystemDefault));
}
BENCHMARK(BM_TypedValueTextOfAnInteger);

void BM_TypedValueTextOfAText(benchmark::State& state) {
  GWCmnVariant value(u"a text value of some thirty chars");
  GWCmnString text;
  for (auto _ : state) benchmark::DoNotOptimize(getTypedValueText(text, &value, kLocaleSystemDefault));
}
BENCHMARK(BM_TypedValueTextOfAText);

}  // namespace
}  // namespace talvik

BENCHMARK_MAIN();
