// Speed of the packet codec on a full batch: building a 999-byte packet of
// register reads, and parsing a reply of the same size.
#include <benchmark/benchmark.h>

#include "codec/orx_reader.h"
#include "codec/orx_writer.h"

namespace {

using namespace kelmar;

std::string BuildBatch() {
  TorxWriter w(toptNotRaise, TorxWriter::kMaxPacketLength);
  w.SetAddress(123456, 1, addrID);
  for (int code = 1; w.WriteCommand(1, {orxRegCreate(code, {8, 2})}); ++code) {
  }
  w.RemoveLastCommand();
  return w.GetBuf(true);
}

void BM_WriteBatch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildBatch());
}
BENCHMARK(BM_WriteBatch);

void BM_ReadReply(benchmark::State& state) {
  TorxWriter w(toptNotRaise, TorxWriter::kMaxPacketLength);
  w.SetAddress(123456, 1, addrID);
  for (int i = 0; i < 60; ++i) {
    if (!w.WriteCommand(1, {orxRegFromCode(i + 1), TorxValue::Currency({12345678}),
                            TorxValue::Str("АИ-95")})) {
      w.RemoveLastCommand();
      break;
    }
  }
  const std::string reply = w.GetBuf(true);
  for (auto _ : state) {
    auto r = TorxReader::CreateBin(reply, toptNotRaise);
    benchmark::DoNotOptimize(r->GetArg(r->Count() - 1, 2));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ReadReply);

}  // namespace
