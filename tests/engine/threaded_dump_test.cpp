// The dump formatted by worker threads: the same bytes and the same
// consultations of the interrupt check as on the calling thread alone, for
// any thread count, table size and block size; the thread budget.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocation.h"
#include "fixtures.h"
#include "text_output.h"
#include "worker_threads.h"

using fixtures::chain;
using fixtures::make_model;
using fixtures::model_ptr;
using fixtures::sequence_ptr;

namespace {

// Budget and tuning for one scope, restored on the way out.
struct threading_scope {
  // Scopes must not nest: the destructor goes back to the defaults, not to the values in force
  // before. The 0 passed there lifts the override rather than asking for no threads.
  threading_scope(size_t threads, size_t block_bytes) {
    trellfit::set_thread_budget_override(threads);
    trellfit::set_parallel_dump_tuning({0, block_bytes});
  }
  ~threading_scope() {
    trellfit::set_thread_budget_override(0);
    trellfit::set_parallel_dump_tuning(trellfit::default_parallel_dump_tuning());
  }
};

// Keeps the text beside the status, because a dump that was stopped has still written a prefix
// worth comparing.
struct dump_result {
  std::string text;
  int status;
};

dump_result dump_of(const im_sequence *seq) {
  char *data = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&data, &size);
  const int status = imseq_print_fb(stream, seq);
  std::fclose(stream);
  dump_result result{std::string(data, size), status};
  std::free(data);
  return result;
}

dump_result dump_with(const im_sequence *seq, size_t threads, size_t block_bytes) {
  threading_scope scope(threads, block_bytes);
  return dump_of(seq);
}

// Mostly probabilities, with the values whose text is unusual: negative,
// ten or more, too long for a block's buffer, NaN and infinite.
void fill_randomly(im_sequence *seq, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  gsl_matrix *const tables[] = {seq->obslik, seq->alpha, seq->scale, seq->beta, seq->gamma};
  for (gsl_matrix *m : tables)
    for (size_t r = 0; r < m->size1; ++r)
      for (size_t c = 0; c < m->size2; ++c) {
        // Both draws are made before the choice. About 1% of the values become NaN, 0.5% minus
        // infinity, 0.5% range up to 1e300, 3% are negated and 5% range up to 10,000.
        const double u = unit(random);
        double v = unit(random);
        if (u < 0.01)
          v = std::nan("");
        else if (u < 0.015)
          v = -std::numeric_limits<double>::infinity();
        else if (u < 0.02)
          v = 1e300 * v;
        else if (u < 0.05)
          v = -v;
        else if (u < 0.10)
          v *= 1e4;
        gsl_matrix_set(m, r, c, v);
      }
}

// A view of steps first..first + steps - 1, strided as a window's is.
struct window_view {
  // seq points at this object's own matrix views, so a copied object would still refer to the
  // views of the old one. The storage belongs to whole, which must outlive this object.
  gsl_matrix_view obslik, alpha, scale, beta, gamma;
  im_sequence seq;
  window_view(const im_sequence *whole, size_t first, size_t steps) : seq(*whole) {
    const size_t S = whole->alpha->size2;
    obslik = gsl_matrix_submatrix(whole->obslik, 0, first, S, steps);
    alpha = gsl_matrix_submatrix(whole->alpha, first, 0, steps, S);
    scale = gsl_matrix_submatrix(whole->scale, first, 0, steps, S);
    beta = gsl_matrix_submatrix(whole->beta, 0, first, S, steps);
    gamma = gsl_matrix_submatrix(whole->gamma, first, 0, steps, S);
    seq.obslik = &obslik.matrix;
    seq.alpha = &alpha.matrix;
    seq.scale = &scale.matrix;
    seq.beta = &beta.matrix;
    seq.gamma = &gamma.matrix;
  }
};

struct size_case {
  const char *label;
  std::vector<chain> chains;
  int steps;
};

const std::vector<size_case> &sizes() {
  // The order matters: the view test picks the forty-state case by index 4.
  static const std::vector<size_case> cases = {
      {"one state, one step", {{1, 2, IM_DISCRETE}}, 1},
      {"two states, one step", {{2, 2, IM_DISCRETE}}, 1},
      {"one state, many steps", {{1, 2, IM_DISCRETE}}, 3000},
      {"five states over two chains", {{2, 2, IM_DISCRETE}, {3, 2, IM_CONTINUOUS}}, 7},
      {"forty states", {{40, 4, IM_DISCRETE}}, 257},
      {"eight chains of five",
       {{5, 6, IM_DISCRETE},
        {5, 3, IM_CONTINUOUS},
        {5, 6, IM_DISCRETE},
        {5, 3, IM_CONTINUOUS},
        {5, 6, IM_DISCRETE},
        {5, 3, IM_CONTINUOUS},
        {5, 6, IM_DISCRETE},
        {5, 3, IM_CONTINUOUS}},
       1000},
  };
  return cases;
}

// One line a block, a few lines a block, and the default block size.
const size_t kBlockSizes[] = {1, 700, trellfit::default_parallel_dump_tuning().block_bytes};
// Tens of lines a block of the long sequence below: many blocks per table.
constexpr size_t kSmallBlock = size_t{1} << 14;
const size_t kThreadCounts[] = {2, 3, 8};

TEST(ThreadedDump, EqualsTheSerialDumpForEverySizeThreadCountAndBlockSize) {
  for (const size_case &c : sizes()) {
    model_ptr model = make_model(c.chains);
    sequence_ptr seq(imseq_new(model.get(), c.steps));
    fill_randomly(seq.get(), 31 + static_cast<unsigned>(c.steps));
    const dump_result serial = dump_with(seq.get(), 1, kBlockSizes[0]);
    ASSERT_EQ(serial.status, IM_SUCCESS) << c.label;
    const dump_result unthreaded = dump_of(seq.get());  // default budget and tuning
    EXPECT_EQ(unthreaded.text, serial.text) << c.label;
    for (size_t threads : kThreadCounts)
      for (size_t block : kBlockSizes) {
        const dump_result threaded = dump_with(seq.get(), threads, block);
        EXPECT_EQ(threaded.status, IM_SUCCESS)
            << c.label << ", " << threads << " threads, block " << block;
        EXPECT_EQ(threaded.text, serial.text)
            << c.label << ", " << threads << " threads, block " << block;
      }
  }
}

TEST(ThreadedDump, AWindowsViewEqualsItsSerialDump) {
  const size_case &c = sizes()[4];
  model_ptr model = make_model(c.chains);
  sequence_ptr whole(imseq_new(model.get(), c.steps));
  fill_randomly(whole.get(), 5);
  // Of the 257 steps the view takes 247, steps 3 to 249, leaving 3 before and 7 after it, so it
  // touches neither end of the tables.
  const window_view view(whole.get(), 3, static_cast<size_t>(c.steps) - 10);
  const dump_result serial = dump_with(&view.seq, 1, kBlockSizes[0]);
  for (size_t threads : kThreadCounts)
    for (size_t block : kBlockSizes)
      EXPECT_EQ(dump_with(&view.seq, threads, block).text, serial.text)
          << threads << " threads, block " << block;
}

// ---- the interrupt check ----

thread_local long checks_seen = 0;
// Both counters are per thread: a check called from a worker would count on that worker's copy,
// and the calling thread's total would fall short. Matching totals thus show that the
// consultations stay on the calling thread.
thread_local long fire_at = 0;  // the call that asks to stop; 0: never

// Threads of this process, counted by the check while the dump runs.
std::atomic<long> most_threads{0};

// Linux lists one entry per live thread in this directory; the names that start with a dot are the
// directory's own links. The result is -1 when it cannot be opened.
long thread_count() {
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  long count = 0;
  while (const dirent *entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

int counting_check(void) {
  ++checks_seen;
  // Counted on the first consultation only, so workers must already be running by then to be seen.
  if (checks_seen == 1) most_threads = thread_count();
  // Fires on exactly one call; a dump that ignored the request would get 0 afterwards and run on
  // to its end.
  return checks_seen == fire_at ? 1 : 0;
}

// Resets the counters before installing the check, so calls are counted from the start of this
// scope. Leaving the scope removes the check, and later dumps run uncounted.
struct check_scope {
  explicit check_scope(long fire) {
    checks_seen = 0;
    fire_at = fire;
    most_threads = 0;
    im_set_interrupt_check(counting_check);
  }
  ~check_scope() { im_set_interrupt_check(nullptr); }
};

// Large enough that every table is consulted several times.
sequence_ptr make_long_sequence(const model_ptr &model) {
  // With the forty-state models used here this makes 20,000 * 40 * 5 = 4,000,000 values, at least
  // 36 million bytes of text.
  sequence_ptr seq(imseq_new(model.get(), 20000));
  fill_randomly(seq.get(), 77);
  return seq;
}

TEST(ThreadedDump, StopsWhereTheSerialDumpStopsAndCleanly) {
  model_ptr model = make_model({{40, 4, IM_DISCRETE}});
  sequence_ptr seq = make_long_sequence(model);
  const std::string whole = dump_with(seq.get(), 1, kBlockSizes[2]).text;
  long consultations = 0;
  {
    check_scope scope(0);
    EXPECT_EQ(dump_with(seq.get(), 3, kBlockSizes[2]).text, whole);
    consultations = checks_seen;
  }
  // Asks for an average of at least two consultations per table over the five tables, so the stop
  // points below are spread through the dump.
  ASSERT_GE(consultations, 5 * 2);
  // Stops at the first two calls, the middle one and the last two. With 10 calls, k would be 1, 2,
  // 5, 9 and 10.
  for (long k : {1L, 2L, consultations / 2, consultations - 1, consultations}) {
    dump_result serial, threaded;
    {
      check_scope scope(k);
      serial = dump_with(seq.get(), 1, kBlockSizes[2]);
      EXPECT_EQ(checks_seen, k);
    }
    for (size_t threads : kThreadCounts)
      for (size_t block : {kSmallBlock, kBlockSizes[2]}) {
        check_scope scope(k);
        threaded = dump_with(seq.get(), threads, block);
        EXPECT_EQ(threaded.status, IM_EINTR)
            << "check firing on call " << k << ", " << threads << " threads";
        EXPECT_EQ(checks_seen, k) << "check firing on call " << k << ", " << threads << " threads";
        EXPECT_EQ(threaded.text, serial.text)
            << "check firing on call " << k << ", " << threads << " threads";
      }
    // The stopped text must be a proper prefix of the whole: shorter, and equal up to its own
    // length.
    EXPECT_LT(serial.text.size(), whole.size());
    EXPECT_EQ(whole.compare(0, serial.text.size(), serial.text), 0);
    // Nothing left running: the next dump is whole.
    EXPECT_EQ(dump_with(seq.get(), 3, kSmallBlock).text, whole) << "after a stop on call " << k;
  }
}

// Threads seen while the dump runs, against those before it.
TEST(ThreadedDump, StartsThreadsOnlyWithinTheBudget) {
  model_ptr model = make_model({{40, 4, IM_DISCRETE}});
  sequence_ptr seq = make_long_sequence(model);
  const long before = thread_count();
  ASSERT_GT(before, 0);
  struct budget_case {
    size_t threads;
    long extra_at_most, extra_at_least;
  };
  // The calling thread counts towards the budget, so 3 allows two more. Equal bounds make the
  // check exact: a dump that starts too few threads fails as well.
  const budget_case cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}};
  for (const budget_case &b : cases) {
    check_scope scope(0);
    dump_with(seq.get(), b.threads, kBlockSizes[2]);
    EXPECT_LE(most_threads - before, b.extra_at_most) << b.threads << " threads";
    EXPECT_GE(most_threads - before, b.extra_at_least) << b.threads << " threads";
  }
}

// ---- refused memory ----

bool refuse_all(size_t, void *) { return false; }

// Refused counts the refusals after the first `allowed` allocations.
struct gate_state {
  long allowed, seen;
};
bool refuse_after(size_t, void *context) {
  auto *g = static_cast<gate_state *>(context);
  // With allowed at 2, the first two requests pass, and the third and all later ones are refused.
  return ++g->seen <= g->allowed;
}

TEST(ThreadedDump, RefusedBuffersLeaveTheDumpToTheCallingThread) {
  model_ptr model = make_model({{40, 4, IM_DISCRETE}});
  sequence_ptr seq = make_long_sequence(model);
  const std::string whole = dump_with(seq.get(), 1, kBlockSizes[2]).text;
  const long before = thread_count();
  {
    check_scope scope(0);
    // Installed only after the model, the sequence and the reference text exist, so that the
    // refusals fall on the dump alone.
    trellfit::set_allocation_gate(refuse_all, nullptr);
    const dump_result refused = dump_with(seq.get(), 3, kBlockSizes[2]);
    trellfit::set_allocation_gate(nullptr, nullptr);
    EXPECT_EQ(refused.text, whole);
    EXPECT_EQ(most_threads, before);
  }
  // Refusals at each allocation the threaded dump makes, one at a time.
  for (long allowed = 0; allowed < 8; ++allowed) {
    // The first refusal moves from the 1st request to the 8th, so a failure after some requests
    // were granted is tried too. The gate holds a pointer to this local, which is why it is
    // removed before the iteration ends.
    gate_state gate{allowed, 0};
    trellfit::set_allocation_gate(refuse_after, &gate);
    const dump_result result = dump_with(seq.get(), 3, kBlockSizes[2]);
    trellfit::set_allocation_gate(nullptr, nullptr);
    EXPECT_EQ(result.status, IM_SUCCESS) << allowed << " allowed";
    EXPECT_EQ(result.text, whole) << allowed << " allowed";
  }
}

// ---- the budget ----

TEST(ThreadBudget, ComesFromTheEnvironmentWhenItHoldsAPositiveInteger) {
  // The variable is cleared before the budget is read, so this is the fallback that rejected
  // values must give.
  const size_t hardware = [] {
    unsetenv(trellfit::kThreadBudgetVariable);
    return trellfit::thread_budget();
  }();
  EXPECT_GE(hardware, 1u);
  struct env_case {
    const char *value;
    size_t budget;
  };
  // Numbers above the limit, even one too long for a 64-bit integer, are capped and not rejected.
  // Zero, a minus sign, trailing letters or a leading blank give the fallback.
  const env_case cases[] = {{"1", 1},
                            {"3", 3},
                            {"8", 8},
                            {"256", 256},
                            {"257", trellfit::kMaxThreadBudget},
                            {"99999999999999999999999", trellfit::kMaxThreadBudget},
                            {"0", hardware},
                            {"", hardware},
                            {"-2", hardware},
                            {"4x", hardware},
                            {"x", hardware},
                            {" 3", hardware}};
  for (const env_case &c : cases) {
    setenv(trellfit::kThreadBudgetVariable, c.value, 1);
    EXPECT_EQ(trellfit::thread_budget(), c.budget) << "\"" << c.value << "\"";
  }
  unsetenv(trellfit::kThreadBudgetVariable);
}

TEST(WorkerThreads, RunsEveryIndexOnceAndJoins) {
  for (size_t count : {1, 2, 7}) {
    // One counter per index shows both a skipped and a repeated index. runs and body are declared
    // before threads, so they are destroyed after it.
    std::vector<std::atomic<int>> runs(count);
    auto body = [&](size_t k) { runs[k].fetch_add(1); };
    trellfit::worker_threads threads;
    ASSERT_EQ(threads.start(count, body), count);
    threads.join();
    EXPECT_EQ(threads.size(), 0u);
    for (size_t k = 0; k < count; ++k)
      EXPECT_EQ(runs[k].load(), 1) << "index " << k << " of " << count;
  }
}

TEST(WorkerThreads, AnExceptionEndsOnlyItsThreadAndARefusedArrayStartsNone) {
  // An exception that leaves a std::thread's function ends the process through std::terminate, so
  // it has to be caught inside the worker for this test to finish.
  auto throwing = [](size_t) { throw std::runtime_error("worker"); };
  {
    trellfit::worker_threads threads;
    EXPECT_EQ(threads.start(3, throwing), 3u);
  }  // joined by the destructor
  trellfit::set_allocation_gate(refuse_all, nullptr);
  trellfit::worker_threads threads;
  // start reports how many threads it began; 0 tells the caller that no index was taken on.
  EXPECT_EQ(threads.start(3, throwing), 0u);
  trellfit::set_allocation_gate(nullptr, nullptr);
}

}  // namespace
