// The parameters page's filter per keystroke: the rule over 1,200 generated
// parameters, and the tree's filter model over the real catalogue scaled to
// the same count. Target: well under 16 ms per keystroke.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include "ui/pages/params_model.h"

namespace {

using namespace kelmar;

constexpr int kRows = 1200;
const char* const kKeystrokes[] = {"т", "то", "топ", "топл", "1", "12", "125", ""};

void FilterRule1200(benchmark::State& state) {
  std::vector<std::unique_ptr<TParam>> pars;
  for (int i = 0; i < kRows; ++i) {
    TParamRow row;
    row.code = 100 + i;
    row.name = "Параметр топливной колонки номер " + std::to_string(i);
    row.group = i % 9 == 6 ? 0 : i % 9;
    pars.push_back(TParamList::Make(row, row.group));
  }
  std::size_t k = 0;
  for (auto _ : state) {
    const char* text = kKeystrokes[k++ % std::size(kKeystrokes)];
    int shown = 0;
    for (const auto& p : pars) shown += FilterMatches(*p, text) ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
  state.SetLabel("1200 rows, one keystroke");
}
BENCHMARK(FilterRule1200)->Unit(benchmark::kMicrosecond);

void FilterModelRealCatalogue(benchmark::State& state) {
  TParamList list;
  list.Refill(dv740);
  ui::TParamTreeModel model(list);
  model.Rebuild();
  ui::TParamFilterModel filter(list, nullptr);
  filter.setSourceModel(&model);
  std::size_t k = 0;
  for (auto _ : state) {
    filter.SetFilterText(QString::fromUtf8(kKeystrokes[k++ % std::size(kKeystrokes)]));
    int shown = 0;  // the proxy filters lazily: ask it for every row, as a view does
    for (int g = 0; g < filter.rowCount(); ++g) shown += filter.rowCount(filter.index(g, 0));
    benchmark::DoNotOptimize(shown);
  }
  // Time per keystroke scaled to 1,200 rows.
  state.counters["rows"] = list.Count();
  state.counters["scale_to_1200"] = 1200.0 / list.Count();
}
BENCHMARK(FilterModelRealCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
