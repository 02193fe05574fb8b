// Writing a 100,000 x 40 table of dump values ("%8.6f " each, a line feed
// per row): the buffered formatter against one fprintf per value.
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixed_format.h"

namespace {

constexpr size_t kRows = 100000;
constexpr size_t kColumns = 40;

// Mostly posteriors in [0, 1], with one value in twenty a scale factor or
// likelihood above 1.
const std::vector<double> &table() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> v(kRows * kColumns);
    for (size_t k = 0; k < v.size(); ++k) v[k] = k % 20 == 0 ? 1.0 + 250.0 * unit(random) : unit(random);
    return v;
  }();
  return values;
}

struct null_stream {
  FILE *file = std::fopen("/dev/null", "w");
  ~null_stream() {
    if (file != nullptr) std::fclose(file);
  }
};

void BM_DumpTableBufferedFormatter(benchmark::State &state) {
  const std::vector<double> &values = table();
  null_stream out;
  if (out.file == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    trellfit::buffered_text_writer writer(out.file);
    const double *row = values.data();
    for (size_t r = 0; r < kRows; ++r, row += kColumns) {
      for (size_t c = 0; c < kColumns; ++c) writer.put_fixed6(row[c]);
      writer.put_char('\n');
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows * kColumns));
}

void BM_DumpTableFprintfPerValue(benchmark::State &state) {
  const std::vector<double> &values = table();
  null_stream out;
  if (out.file == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    const double *row = values.data();
    for (size_t r = 0; r < kRows; ++r, row += kColumns) {
      for (size_t c = 0; c < kColumns; ++c) std::fprintf(out.file, "%8.6f ", row[c]);
      std::fputc('\n', out.file);
    }
    std::fflush(out.file);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows * kColumns));
}

BENCHMARK(BM_DumpTableBufferedFormatter)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DumpTableFprintfPerValue)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
