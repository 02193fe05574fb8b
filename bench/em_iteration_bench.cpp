// One EM iteration (clear, E-step, log-likelihood, M-step) on two sizes:
//   single: one discrete chain, 32 states, 10 symbols, L = 100,000
//   mixed:  8 chains of 5 states (four discrete with 6 symbols, four
//           Gaussian with 3 dimensions), L = 20,000, 10% of the
//           observations missing, 5% of the hidden states known.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "random_problem.h"
#include "trellfit.h"

namespace {

using bench::build;
using bench::chain;
using bench::problem;

void run(benchmark::State &state, const std::vector<chain> &chains, int L, double missing,
         double known) {
  problem p;
  build(p, chains, L, missing, known);
  double ll = 0;
  for (auto _ : state) {
    im_clear_stats(p.model);
    im_estep(p.model, p.seq);
    ll = im_loglik(p.model, p.seq);
    im_mstep(p.model);
    benchmark::DoNotOptimize(ll);
  }
  state.counters["loglik"] = ll;
}

void BM_em_iteration_single_chain(benchmark::State &state) {
  run(state, {{32, 10, IM_DISCRETE}}, 100000, 0.0, 0.0);
}

void BM_em_iteration_mixed_chains(benchmark::State &state) {
  std::vector<chain> chains;
  for (int i = 0; i < 4; ++i) chains.push_back({5, 6, IM_DISCRETE});
  for (int i = 0; i < 4; ++i) chains.push_back({5, 3, IM_CONTINUOUS});
  run(state, chains, 20000, 0.10, 0.05);
}

}  // namespace

BENCHMARK(BM_em_iteration_single_chain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_em_iteration_mixed_chains)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
