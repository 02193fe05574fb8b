// One whole EM iteration as the module runs it (clear, E-step, dump of the
// tables to a freshly opened "psc.smpl", log-likelihood, M-step), the dump
// alone, and the floor under the dump: the same bytes, formatted once in
// memory beforehand, written to the same file the same way.
//   mixed:  8 chains of 5 states, d c d c d c d c, 6 symbols per discrete
//           chain, 3 dimensions per Gaussian one, L = 20,000, 10% of the
//           observations missing, 5% of the hidden states known
//   single: one discrete chain, 32 states, 10 symbols, L = 100,000
// The file goes to a fresh folder under $TRELLFIT_BENCH_DIR, or beside this
// executable (in the build tree, so on the file system a user's working
// folder would be on); the folder is removed at exit.  After the run the
// dump / floor ratio of each case is printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "random_problem.h"
#include "trellfit.h"

namespace {

// The text writer hands the dump to the stream in chunks of this size
// (buffered_text_writer's buffer); the floor writes in the same chunks.
constexpr std::size_t kWriterChunk = std::size_t{1} << 15;
constexpr const char *kDumpName = "psc.smpl";
constexpr const char *kDumpMode = "wt";
constexpr double kMinSeconds = 2.0;
constexpr std::size_t kLineLength = 128;

using bench::chain;
using bench::problem;

struct fit_case {
  std::vector<chain> chains;
  int steps;
  double missing, known;
};

fit_case mixed_case() {
  constexpr int kPairs = 4;
  fit_case c{{}, 20000, 0.10, 0.05};
  for (int i = 0; i < kPairs; ++i) {
    c.chains.push_back({5, 6, IM_DISCRETE});
    c.chains.push_back({5, 3, IM_CONTINUOUS});
  }
  return c;
}

fit_case single_case() { return {{{32, 10, IM_DISCRETE}}, 100000, 0.0, 0.0}; }

// ---- model and sequence (bench/random_problem.h) ----

void build(problem &p, const fit_case &fc) { bench::build(p, fc.chains, fc.steps, fc.missing, fc.known); }

// ---- the temporary folder ----

std::string executable_dir() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  std::string s(path.data(), static_cast<size_t>(n));
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

class scratch_folder {
 public:
  scratch_folder() {
    const char *base = std::getenv("TRELLFIT_BENCH_DIR");
    std::string pattern = (base != nullptr && *base != '\0' ? std::string(base) : executable_dir()) +
                          "/fit_iteration_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(EXIT_FAILURE);
    }
    dir_ = buf.data();
    file_ = dir_ + "/" + kDumpName;
  }
  ~scratch_folder() {
    std::remove(file_.c_str());
    rmdir(dir_.c_str());
  }
  scratch_folder(const scratch_folder &) = delete;
  scratch_folder &operator=(const scratch_folder &) = delete;
  const std::string &dir() const { return dir_; }
  const char *file() const { return file_.c_str(); }

 private:
  std::string dir_, file_;
};

scratch_folder &folder() {
  static scratch_folder f;
  return f;
}

// ---- the three timed operations ----

void dump(const im_sequence *seq) {
  std::FILE *stream = std::fopen(folder().file(), kDumpMode);
  if (stream == nullptr) return;
  imseq_print_fb(stream, seq);
  std::fclose(stream);
}

void write_floor(const std::vector<char> &bytes) {
  std::FILE *stream = std::fopen(folder().file(), kDumpMode);
  if (stream == nullptr) return;
  for (size_t at = 0; at < bytes.size(); at += kWriterChunk)
    std::fwrite(bytes.data() + at, 1, std::min(kWriterChunk, bytes.size() - at), stream);
  std::fclose(stream);
}

std::vector<char> format_in_memory(const im_sequence *seq) {
  char *text = nullptr;
  size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  if (stream == nullptr) return {};
  imseq_print_fb(stream, seq);
  std::fclose(stream);
  std::vector<char> bytes(text, text + size);
  std::free(text);
  return bytes;
}

void set_byte_counters(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["dump_MB"] = static_cast<double>(bytes) / 1e6;
}

void fit_iteration(benchmark::State &state, const fit_case &fc) {
  problem p;
  build(p, fc);
  double ll = 0;
  for (auto _ : state) {
    im_clear_stats(p.model);
    im_estep(p.model, p.seq);
    dump(p.seq);
    ll = im_loglik(p.model, p.seq);
    im_mstep(p.model);
    benchmark::DoNotOptimize(ll);
  }
  state.counters["loglik"] = ll;
}

// The tables of one E-step, as the first iteration's dump sees them.
void after_one_estep(problem &p, const fit_case &fc) {
  build(p, fc);
  im_clear_stats(p.model);
  im_estep(p.model, p.seq);
}

void dump_only(benchmark::State &state, const fit_case &fc) {
  problem p;
  after_one_estep(p, fc);
  const size_t bytes = format_in_memory(p.seq).size();
  for (auto _ : state) dump(p.seq);
  set_byte_counters(state, bytes);
}

void floor_only(benchmark::State &state, const fit_case &fc) {
  problem p;
  after_one_estep(p, fc);
  const std::vector<char> bytes = format_in_memory(p.seq);
  for (auto _ : state) write_floor(bytes);
  set_byte_counters(state, bytes.size());
}

void BM_fit_iteration_mixed(benchmark::State &s) { fit_iteration(s, mixed_case()); }
void BM_fit_iteration_single(benchmark::State &s) { fit_iteration(s, single_case()); }
void BM_dump_mixed(benchmark::State &s) { dump_only(s, mixed_case()); }
void BM_dump_single(benchmark::State &s) { dump_only(s, single_case()); }
void BM_dump_floor_mixed(benchmark::State &s) { floor_only(s, mixed_case()); }
void BM_dump_floor_single(benchmark::State &s) { floor_only(s, single_case()); }

// Console output as usual, plus the dump / floor ratio of every case whose
// two runs were both selected.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that redirected output stays plain.
  ratio_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const times seconds{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      for (const char *which : {"mixed", "single"}) {
        if (name.rfind(std::string("BM_dump_") + which, 0) == 0) dump_[which] = seconds;
        if (name.rfind(std::string("BM_dump_floor_") + which, 0) == 0) floor_[which] = seconds;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto &[which, floor] : floor_) {
      const auto d = dump_.find(which);
      if (d == dump_.end() || floor.real <= 0 || floor.cpu <= 0) continue;
      char line[kLineLength];
      std::snprintf(line, sizeof line, "dump / floor (%s): %.2fx real time, %.2fx CPU time\n",
                    which.c_str(), d->second.real / floor.real, d->second.cpu / floor.cpu);
      GetOutputStream() << line << std::flush;
    }
  }

 private:
  // Real time waits for the page cache's write-back of the previous file,
  // which truncation must let finish; CPU time does not.
  struct times {
    double real, cpu;
  };
  std::map<std::string, times> dump_, floor_;
};

}  // namespace

BENCHMARK(BM_fit_iteration_mixed)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->UseRealTime();
BENCHMARK(BM_fit_iteration_single)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->UseRealTime();
BENCHMARK(BM_dump_mixed)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->UseRealTime();
BENCHMARK(BM_dump_floor_mixed)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->UseRealTime();
BENCHMARK(BM_dump_single)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->UseRealTime();
BENCHMARK(BM_dump_floor_single)->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::cout << "dump folder: " << folder().dir() << std::endl;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
