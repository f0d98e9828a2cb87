// The parameter database at start-up: inflating a compressed document of
// 1,200 generated entries, loading it into the sorted list, and looking every
// entry up by code.
#include <benchmark/benchmark.h>

#include "parsinfo/par_info.h"
#include "parsinfo/param_list.h"
#include "parsinfo/resource.h"
#include "support/zlib_deflate.h"

namespace {

using namespace kelmar;

// Builds a DATA document with two groups and `entries` PAR elements, each with a code, a key, both
// groups, a name, an escaped HTML description and a range of 0 to 100 with two listed values.
std::string GeneratedDatabase(int entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA buildDate=\"2026-12-01T10:00:00\">"
                    "<PAR_GROUPS><group>Налив</group><group>Связь</group></PAR_GROUPS><PARS>";
  for (int i = 0; i < entries; ++i) {
    // 7919 shares no factor with 5000, so the codes of up to 5,000 entries are distinct but
    // scattered: i = 1 gives 2919, i = 2 gives 15838 % 5000 = 838.
    const int code = (i * 7919) % 5000;  // not in document order
    xml += "<PAR code=\"" + std::to_string(code) + "\" key=\"ORX-" + std::to_string(i) +
           "\" group=\"Налив|Связь\"><name>Параметр " + std::to_string(i) +
           "</name><description>&lt;p&gt;Описание параметра для техника.&lt;/p&gt;&lt;hr /&gt;"
           "&lt;p&gt;Внутреннее.&lt;/p&gt;</description><range dev=\"740\"><range_parsed>"
           "<rng min=\"0\" max=\"100\" diskr=\"1\"/><li value=\"0\">Выкл</li><li value=\"1\">Вкл</li>"
           "</range_parsed></range></PAR>";
  }
  return xml + "</PARS></DATA>";
}

void BM_InflateAndLoad1200(benchmark::State& state) {
  // Deflation runs once outside the loop, so each iteration times only inflating, parsing and
  // building the list.
  const std::string z = testing::Deflate(GeneratedDatabase(1200));
  for (auto _ : state) {
    std::string xml;
    InflateZlib(z, xml);
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size());
    TParInfoList list(&doc);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetLabel("ms per load");
}
BENCHMARK(BM_InflateAndLoad1200)->Unit(benchmark::kMillisecond);

void BM_LookupEveryCode(benchmark::State& state) {
  const std::string xml = GeneratedDatabase(1200);
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  TParInfoList list(&doc);
  for (auto _ : state) {
    int found = 0;
    // Every code from 0 to 4999 is looked up, so both found and absent codes are timed; a
    // non-negative index counts as found.
    for (int code = 0; code < 5000; ++code) found += list.IndexByCode(code) >= 0;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LookupEveryCode)->Unit(benchmark::kMicrosecond);

// The catalogue of a "740" built against a loaded 1,200-entry database.
void BM_BuildParamList(benchmark::State& state) {
  const std::string xml = GeneratedDatabase(1200);
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  // The registered document is used by Refill inside the loop, so doc stays alive until
  // FreeParsInfo after it.
  SetParsInfo(&doc);
  TParamList list;
  for (auto _ : state) {
    list.Refill(dv740);
    benchmark::DoNotOptimize(list.Count());
  }
  FreeParsInfo();
}
BENCHMARK(BM_BuildParamList)->Unit(benchmark::kMicrosecond);

}  // namespace
