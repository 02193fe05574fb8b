// The benchmarks' problem: a random model of the given chains and a sequence
// of L steps, a share `missing` of its observations missing and a share
// `known` of its hidden states given.  One seed, so every run and every
// benchmark times the same problem.
#ifndef TRELLFIT_BENCH_RANDOM_PROBLEM_H
#define TRELLFIT_BENCH_RANDOM_PROBLEM_H

#include <cmath>
#include <random>
#include <vector>

#include "model_builder.h"
#include "trellfit.h"

namespace bench {

using fixtures::chain;

struct problem {
  influence_model *model = nullptr;
  im_sequence *seq = nullptr;
  problem() = default;
  problem(const problem &) = delete;
  problem &operator=(const problem &) = delete;
  ~problem() {
    imseq_free(seq);
    im_free(model);
  }
};

// Row-stochastic A, T and Pi slices; Gaussian means of spread 2 and unit
// covariances.  g carries on into the sequence's draws.
inline fixtures::model_ptr random_model(std::mt19937 &rng, std::normal_distribution<double> &g,
                                        const std::vector<chain> &chains) {
  const int N = static_cast<int>(chains.size());
  auto stochastic = [&](int rows, int cols) {
    return fixtures::random_stochastic(rng, rows, cols);
  };
  fixtures::model_recipe recipe{chains, {}, {}, {}, {}, {}};
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      recipe.A.push_back({i, j, stochastic(chains[i].states, chains[j].states)});
  recipe.T = stochastic(N, N);
  for (const chain &ch : chains) {
    std::vector<double> slice = stochastic(1, ch.states);
    recipe.Pi.insert(recipe.Pi.end(), slice.begin(), slice.end());
  }
  for (int i = 0; i < N; ++i) {
    const chain &ch = chains[i];
    if (ch.code == IM_CONTINUOUS) {
      std::vector<double> means(static_cast<size_t>(ch.states * ch.outputs));
      for (double &v : means) v = 2 * g(rng);
      recipe.B.push_back(means);
      std::vector<double> cov(static_cast<size_t>(ch.outputs * ch.outputs), 0.0);
      for (int a = 0; a < ch.outputs; ++a) cov[a * ch.outputs + a] = 1.0;
      recipe.cov.push_back({i, fixtures::every_state, cov});
    } else {
      recipe.B.push_back(stochastic(ch.states, ch.outputs));
    }
  }
  return fixtures::build_model(recipe);
}

inline void build(problem &p, const std::vector<chain> &chains, int L, double missing,
                  double known) {
  std::mt19937 rng(1);
  std::normal_distribution<double> g;
  p.model = random_model(rng, g, chains).release();
  const int N = static_cast<int>(chains.size());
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

}  // namespace bench

#endif
