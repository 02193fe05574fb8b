// One whole EM iteration as the module runs it (clear, E-step, dump of the
// tables to "psc.smpl", log-likelihood, M-step), the dump alone, and the
// floor under the dump: the same bytes, formatted once in memory
// beforehand, written to the same file the same way.  As the module does,
// each dump goes to a new file beside psc.smpl, opened with the module's
// mode on an unbuffered stream, and is renamed over psc.smpl once closed;
// the floor hands the stream the same bytes in the same fwrite calls as
// the dump (recorded once from a dump), so the two differ only in the
// formatting.  CPU time counts every thread of the process.
//   mixed:  8 chains of 5 states, d c d c d c d c, 6 symbols per discrete
//           chain, 3 dimensions per Gaussian one, L = 20,000, 10% of the
//           observations missing, 5% of the hidden states known
//   single: one discrete chain, 32 states, 10 symbols, L = 100,000
// The file goes to a fresh folder under $TRELLFIT_BENCH_DIR, or beside this
// executable (in the build tree, so on the file system a user's working
// folder would be on); the folder is removed at exit.  After the run the
// dump / floor ratio of each case is printed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "random_problem.h"
#include "trellfit.h"
#include "worker_threads.h"

namespace {

// As mex/gateway.h and mex/dump_file.cpp name and open the file.
constexpr const char *kDumpName = "psc.smpl";
constexpr const char *kTempName = "psc.smpl.bench.tmp";
constexpr const char *kDumpMode = "wt";
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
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

void build(problem &p, const fit_case &fc) {
  bench::build(p, fc.chains, fc.steps, fc.missing, fc.known);
}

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
    std::string pattern =
        (base != nullptr && *base != '\0' ? std::string(base) : executable_dir()) +
        "/fit_iteration_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(EXIT_FAILURE);
    }
    dir_ = buf.data();
    file_ = dir_ + "/" + kDumpName;
    temp_ = dir_ + "/" + kTempName;
  }
  ~scratch_folder() {
    std::remove(temp_.c_str());
    std::remove(file_.c_str());
    rmdir(dir_.c_str());
  }
  scratch_folder(const scratch_folder &) = delete;
  scratch_folder &operator=(const scratch_folder &) = delete;
  const std::string &dir() const { return dir_; }
  const char *file() const { return file_.c_str(); }
  const char *temp() const { return temp_.c_str(); }

 private:
  std::string dir_, file_, temp_;
};

scratch_folder &folder() {
  static scratch_folder f;
  return f;
}

// ---- the three timed operations ----

// The module's way to psc.smpl: a new file, the module's mode, no stream
// buffer, written by `write`, closed and renamed over the old dump.
template <typename Write>
void replace_dump(Write write) {
  const int fd =
      open(folder().temp(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return;
  std::FILE *stream = fdopen(fd, kDumpMode);
  if (stream == nullptr) {
    close(fd);
    return;
  }
  setvbuf(stream, nullptr, _IONBF, 0);
  write(stream);
  std::fclose(stream);
  std::rename(folder().temp(), folder().file());
}

void dump(const im_sequence *seq) {
  replace_dump([seq](std::FILE *stream) { imseq_print_fb(stream, seq); });
}

// A dump's bytes and the size of each write the dump handed its stream.
struct recorded_dump {
  std::vector<char> bytes;
  std::vector<size_t> writes;
};

ssize_t record_write(void *cookie, const char *data, size_t size) {
  auto *record = static_cast<recorded_dump *>(cookie);
  record->bytes.insert(record->bytes.end(), data, data + size);
  record->writes.push_back(size);
  return static_cast<ssize_t>(size);
}

// Unbuffered, so that every fwrite of the dump reaches record_write whole.
recorded_dump record(const im_sequence *seq) {
  recorded_dump record;
  cookie_io_functions_t io{};
  io.write = record_write;
  std::FILE *stream = fopencookie(&record, "w", io);
  if (stream == nullptr) return record;
  setvbuf(stream, nullptr, _IONBF, 0);
  imseq_print_fb(stream, seq);
  std::fclose(stream);
  return record;
}

void write_floor(const recorded_dump &recorded) {
  replace_dump([&recorded](std::FILE *stream) {
    size_t at = 0;
    for (size_t size : recorded.writes) {
      std::fwrite(recorded.bytes.data() + at, 1, size, stream);
      at += size;
    }
  });
}

void set_byte_counters(benchmark::State &state, const recorded_dump &recorded) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * recorded.bytes.size()));
  state.counters["dump_MB"] = static_cast<double>(recorded.bytes.size()) / 1e6;
  state.counters["writes"] = static_cast<double>(recorded.writes.size());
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
  const recorded_dump recorded = record(p.seq);
  for (auto _ : state) dump(p.seq);
  set_byte_counters(state, recorded);
}

void floor_only(benchmark::State &state, const fit_case &fc) {
  problem p;
  after_one_estep(p, fc);
  const recorded_dump recorded = record(p.seq);
  for (auto _ : state) write_floor(recorded);
  set_byte_counters(state, recorded);
}

// Real and CPU (all threads) time on one clock reading.
struct clocks {
  double real = 0, cpu = 0;
};

clocks now() {
  timespec real{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &real);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {real.tv_sec + real.tv_nsec * 1e-9, cpu.tv_sec + cpu.tv_nsec * 1e-9};
}

void add_since(clocks &total, const clocks &start, const clocks &end) {
  total.real += end.real - start.real;
  total.cpu += end.cpu - start.cpu;
}

// Dump and floor in turn, each first every other time, so that a machine
// whose load drifts weighs on both alike.
void dump_against_floor(benchmark::State &state, const fit_case &fc) {
  problem p;
  after_one_estep(p, fc);
  const recorded_dump recorded = record(p.seq);
  clocks dump_total, floor_total;
  bool dump_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool dumping = (turn == 0) == dump_first;
      const clocks start = now();
      if (dumping) {
        dump(p.seq);
      } else {
        write_floor(recorded);
      }
      add_since(dumping ? dump_total : floor_total, start, now());
    }
    dump_first = !dump_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["dump_ms"] = 1e3 * dump_total.real / n;
  state.counters["floor_ms"] = 1e3 * floor_total.real / n;
  state.counters["dump_cpu_ms"] = 1e3 * dump_total.cpu / n;
  state.counters["floor_cpu_ms"] = 1e3 * floor_total.cpu / n;
  state.counters["real_ratio"] = dump_total.real / floor_total.real;
  state.counters["cpu_ratio"] = dump_total.cpu / floor_total.cpu;
}

void BM_fit_iteration_mixed(benchmark::State &s) { fit_iteration(s, mixed_case()); }
void BM_fit_iteration_single(benchmark::State &s) { fit_iteration(s, single_case()); }
void BM_dump_mixed(benchmark::State &s) { dump_only(s, mixed_case()); }
void BM_dump_single(benchmark::State &s) { dump_only(s, single_case()); }
void BM_dump_floor_mixed(benchmark::State &s) { floor_only(s, mixed_case()); }
void BM_dump_floor_single(benchmark::State &s) { floor_only(s, single_case()); }
void BM_dump_against_floor_mixed(benchmark::State &s) { dump_against_floor(s, mixed_case()); }
void BM_dump_against_floor_single(benchmark::State &s) { dump_against_floor(s, single_case()); }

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
      if (name.rfind("BM_dump_against_floor_", 0) == 0) {
        const auto counter = [&run](const char *key) {
          return static_cast<double>(run.counters.at(key));
        };
        char line[kLineLength];
        std::snprintf(line, sizeof line,
                      "%s: dump %.1f ms real, %.1f ms CPU; floor %.1f ms real, %.1f ms CPU",
                      name.substr(0, name.find('/')).c_str(), counter("dump_ms"),
                      counter("dump_cpu_ms"), counter("floor_ms"), counter("floor_cpu_ms"));
        interleaved_.push_back(std::string(line) + "; " +
                               ratio_text(counter("real_ratio"), counter("cpu_ratio")));
        continue;
      }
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
      std::snprintf(line, sizeof line, "dump / floor (%s, separate runs): ", which.c_str());
      GetOutputStream() << line
                        << ratio_text(d->second.real / floor.real, d->second.cpu / floor.cpu)
                        << "\n";
    }
    for (const std::string &line : interleaved_) GetOutputStream() << line << "\n";
    GetOutputStream() << std::flush;
  }

 private:
  // Real time is what the user waits for; CPU time, of all threads, what
  // the dump costs the machine.
  struct times {
    double real, cpu;
  };
  std::map<std::string, times> dump_, floor_;
  std::vector<std::string> interleaved_;

  static std::string ratio_text(double real, double cpu) {
    char text[kLineLength];
    std::snprintf(text, sizeof text, "dump / floor %.2fx real time, %.2fx CPU time", real, cpu);
    return text;
  }
};

}  // namespace

BENCHMARK(BM_fit_iteration_mixed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_fit_iteration_single)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_dump_mixed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_dump_floor_mixed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_dump_single)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_dump_floor_single)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_dump_against_floor_mixed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2 * kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_dump_against_floor_single)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2 * kMinSeconds)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::cout << "dump folder: " << folder().dir()
            << "\nthreads for the dump: " << trellfit::thread_budget() << " ("
            << trellfit::kThreadBudgetVariable << " sets it)" << std::endl;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
