// Writing a 100,000 x 40 table of dump values ("%8.6f " each, a line feed
// per row): the formatter into a block buffer, the buffered writer value by value
// and row by row, and one fprintf per value.  After the runs a summary
// gives each one's rate, time per value and speed relative to fprintf.
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixed_format.h"

namespace {

constexpr size_t kRows = 100000;
constexpr size_t kColumns = 40;
constexpr double kValuesPerTable = static_cast<double>(kRows * kColumns);
constexpr const char *kReferenceName = "BM_DumpTableFprintfPerValue";

// Mostly posteriors in [0, 1], with one value in twenty a scale factor or
// likelihood above 1.
const std::vector<double> &table() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> v(kRows * kColumns);
    for (size_t k = 0; k < v.size(); ++k)
      v[k] = k % 20 == 0 ? 1.0 + 250.0 * unit(random) : unit(random);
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

// The formatter alone, as a worker would use it: blocks of rows into one
// reused buffer sized for values of the usual length, grown when a row
// does not fit.
constexpr size_t kBlockRows = 1000;
static_assert(kRows % kBlockRows == 0, "whole blocks");

void BM_DumpTableFormatterBlocks(benchmark::State &state) {
  const std::vector<double> &values = table();
  const trellfit::fixed6_method method = trellfit::fixed6_method_for_current_rounding();
  std::vector<char> text(kBlockRows * (kColumns * trellfit::kDumpShortValueMaxLength + 1));
  for (auto _ : state) {
    for (size_t first = 0; first < kRows; first += kBlockRows) {
      const double *row = values.data() + first * kColumns;
      char *out = text.data();
      for (size_t r = 0; r < kBlockRows; ++r, row += kColumns) {
        // The value count leaves room for the line feed after the row.
        for (size_t done = 0;;) {
          size_t formatted = 0;
          out = trellfit::append_fixed6_row_within(out, text.data() + text.size(), row + done,
                                                   kColumns - done, 1, method, &formatted);
          done += formatted;
          if (done == kColumns) break;
          const size_t used = static_cast<size_t>(out - text.data());
          text.resize(2 * text.size());
          out = text.data() + used;
        }
        *out++ = '\n';
      }
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows * kColumns));
}

void BM_DumpTableWriterPerValue(benchmark::State &state) {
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

void BM_DumpTableWriterPerRow(benchmark::State &state) {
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
      writer.put_fixed6_row(row, kColumns, 1);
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

BENCHMARK(BM_DumpTableFormatterBlocks)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DumpTableWriterPerValue)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DumpTableWriterPerRow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DumpTableFprintfPerValue)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The console report, then for each benchmark its median time per table
// kept for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred)
        median_seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;  // from ms
    }
  }

  void print_summary() const {
    const auto reference = median_seconds_.find(kReferenceName);
    if (reference == median_seconds_.end()) return;
    std::printf("\nmedians, %.0f values a table:\n", kValuesPerTable);
    for (const auto &[name, seconds] : median_seconds_)
      std::printf("%-32s %8.1f M values/s %7.2f ns/value %6.1fx fprintf\n", name.c_str(),
                  kValuesPerTable / seconds / 1e6, seconds / kValuesPerTable * 1e9,
                  reference->second / seconds);
  }

 private:
  std::map<std::string, double> median_seconds_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_summary();
  return 0;
}
