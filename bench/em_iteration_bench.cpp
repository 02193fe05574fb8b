// One EM iteration (clear, E-step, log-likelihood, M-step) on two sizes:
//   single: one discrete chain, 32 states, 10 symbols, L = 100,000
//   mixed:  8 chains of 5 states (four discrete with 6 symbols, four
//           Gaussian with 3 dimensions), L = 20,000, 10% of the
//           observations missing, 5% of the hidden states known.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "trellfit.h"

namespace {

struct chain {
  int states, outputs;
  double code;
};

struct problem {
  influence_model *model = nullptr;
  im_sequence *seq = nullptr;
  ~problem() {
    imseq_free(seq);
    im_free(model);
  }
};

std::vector<double> stochastic(std::mt19937 &rng, int rows, int cols) {
  std::uniform_real_distribution<double> u(0.1, 1.0);
  std::vector<double> a(static_cast<size_t>(rows * cols));
  for (int r = 0; r < rows; ++r) {
    double sum = 0;
    for (int c = 0; c < cols; ++c) sum += a[r * cols + c] = u(rng);
    for (int c = 0; c < cols; ++c) a[r * cols + c] /= sum;
  }
  return a;
}

void build(problem &p, const std::vector<chain> &chains, int L, double missing, double known) {
  std::mt19937 rng(1);
  std::vector<double> n, m, c;
  for (const chain &ch : chains) {
    n.push_back(ch.states);
    m.push_back(ch.outputs);
    c.push_back(ch.code);
  }
  const int N = static_cast<int>(chains.size());
  p.model = im_new(N, n.data(), m.data(), c.data());
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      im_set_A(p.model, i, j, stochastic(rng, chains[i].states, chains[j].states).data());
  std::vector<double> T = stochastic(rng, N, N);
  im_set_T(p.model, T.data());
  std::vector<double> Pi;
  for (const chain &ch : chains) {
    std::vector<double> slice = stochastic(rng, 1, ch.states);
    Pi.insert(Pi.end(), slice.begin(), slice.end());
  }
  im_set_Pi(p.model, Pi.data());
  std::normal_distribution<double> g;
  for (int i = 0; i < N; ++i) {
    const chain &ch = chains[i];
    if (ch.code == IM_CONTINUOUS) {
      std::vector<double> means(static_cast<size_t>(ch.states * ch.outputs));
      for (double &v : means) v = 2 * g(rng);
      im_set_B(p.model, i, means.data());
      std::vector<double> cov(static_cast<size_t>(ch.outputs * ch.outputs), 0.0);
      for (int a = 0; a < ch.outputs; ++a) cov[a * ch.outputs + a] = 1.0;
      for (int s = 0; s < ch.states; ++s) im_set_cov(p.model, i, s, cov.data());
    } else {
      im_set_B(p.model, i, stochastic(rng, ch.states, ch.outputs).data());
    }
  }
  im_update_influence(p.model);

  p.seq = imseq_new(p.model, L);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < N; ++i) {
    const chain &ch = chains[i];
    std::vector<double> x(static_cast<size_t>(ch.outputs));
    for (int t = 0; t < L; ++t) {
      const bool is_missing = u(rng) < missing;
      if (ch.code == IM_CONTINUOUS) {
        for (double &v : x) v = is_missing ? NAN : 2 * g(rng);
      } else {
        x[0] = is_missing ? NAN : std::uniform_int_distribution<int>(0, ch.outputs - 1)(rng);
      }
      imseq_set_obs(p.seq, i, t, x.data());
      if (u(rng) < known)
        imseq_set_state(p.seq, i, t, std::uniform_int_distribution<int>(0, ch.states - 1)(rng));
    }
  }
}

void run(benchmark::State &state, const std::vector<chain> &chains, int L, double missing, double known) {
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
