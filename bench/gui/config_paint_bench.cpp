// The configuration table of a large device: 13 sides of 8 nozzles. Laying it
// out and painting the whole picture, and one step of the re-sort animation
// (move the rows, paint again), in time per frame; a frame should stay well
// under 16 ms. Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "image/xml_tree.h"
#include "ui/pages/config_table_view.h"

namespace {

using namespace kelmar;

std::string BigDevice() {
  std::string xml = R"(<?xml version="1.0"?><DEVICE><par code="-7"><value>740</value></par>)"
                    R"(<Common scheme="0"><Proto name="A" allow="1"/><Proto name="B" allow="1"/></Common>)";
  for (int s = 1; s <= 13; ++s) {
    xml += "<SIDE num=\"" + std::to_string(s) + "\" addr=\"" + std::to_string(s) + "\" channel=\"" +
           std::to_string((s - 1) % 6 + 1) + "\" proto=\"0\">";
    for (int n = 1; n <= 8; ++n) xml += "<Nozzle addr=\"" + std::to_string(s * 8 + n) + "\" mode=\"1\"/>";
    xml += "</SIDE>";
  }
  return xml + "</DEVICE>";
}

struct Fixture {
  Fixture() : view(table, nullptr) {
    const std::string xml = BigDevice();
    doc.Xml().load_string(xml.c_str());
    std::string error;
    table.LoadFromXmlTree(doc, error);
    view.resize(1024, 700);
    view.Reload();
  }
  TXmlTree doc;
  TConfigTable table;
  ui::TConfigTableView view;
};

void LayoutAndPaint(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.view.Layout().Layout(1024, 700);
    f.view.RenderCache();
  }
  state.SetLabel("13 sides x 8 nozzles, one frame");
}
BENCHMARK(LayoutAndPaint)->Unit(benchmark::kMillisecond);

void ResortAnimationStep(benchmark::State& state) {
  Fixture f;
  f.table.SetChannel(*f.table.Sides().front(), 6);
  const ui::TResortMotion m = f.view.Layout().Resort();
  int step = 0;
  for (auto _ : state) {
    f.view.Layout().ApplyMotion(m, step++ % 20 + 1, 20);
    f.view.RenderCache();
  }
  state.SetLabel("one of the 20 steps");
}
BENCHMARK(ResortAnimationStep)->Unit(benchmark::kMillisecond);

}  // namespace
