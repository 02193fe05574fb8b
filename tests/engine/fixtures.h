// Small builders for engine tests: models and sequences owned by RAII.
#ifndef TRELLFIT_TEST_FIXTURES_H
#define TRELLFIT_TEST_FIXTURES_H

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "model_builder.h"
#include "trellfit.h"

namespace fixtures {

// Builds random models and observation sequences for engine tests and returns them in owning
// pointers, so an assertion that leaves a test early still frees them. A test passes one chain
// list to both builders, because the sequence is filled by the state and output counts the model
// was built with. Each builder seeds its own generator, so a seed reproduces its data, and adding
// or reordering draws changes what existing seeds give.
struct sequence_deleter {
  void operator()(im_sequence *s) const { imseq_free(s); }
};
using sequence_ptr = std::unique_ptr<im_sequence, sequence_deleter>;

// Random row-stochastic parameters, T columns summing to one, and
// covariances that are well conditioned; influence is built.
inline model_ptr make_random_model(const std::vector<chain> &chains, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.1, 1.0);
  const int N = static_cast<int>(chains.size());
  auto stochastic = [&](int rows, int cols) { return random_stochastic(rng, rows, cols); };
  model_recipe recipe{chains, {}, {}, {}, {}, {}};
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      recipe.A.push_back({i, j, stochastic(chains[i].states, chains[j].states)});
  // Rows sum to one here, so the copy is transposed to make columns do so: with N = 2, the entry
  // at index 1 moves to index 2.
  const std::vector<double> T = stochastic(N, N);
  recipe.T.resize(T.size());
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) recipe.T[j * N + i] = T[i * N + j];
  for (int i = 0; i < N; ++i) {
    std::vector<double> p = stochastic(1, chains[i].states);
    recipe.Pi.insert(recipe.Pi.end(), p.begin(), p.end());
  }
  for (int i = 0; i < N; ++i) {
    const int n = chains[i].states, m = chains[i].outputs;
    if (chains[i].code == IM_CONTINUOUS) {
      std::vector<double> means(static_cast<size_t>(n * m));
      // u lies in [0.1, 1), so means fall in [-1.6, 2).
      for (int k = 0; k < n * m; ++k) means[k] = 4.0 * u(rng) - 2.0;
      recipe.B.push_back(means);
      for (int s = 0; s < n; ++s) {
        std::vector<double> cov(static_cast<size_t>(m * m), 0.0);
        for (int a = 0; a < m; ++a) {
          cov[a * m + a] = 0.5 + u(rng);
          // Diagonals are at least 0.6 and off-diagonals at most 0.05 in magnitude, which keeps
          // small matrices diagonally dominant. Writing both triangles from one draw keeps them
          // symmetric.
          for (int b = 0; b < a; ++b) cov[a * m + b] = cov[b * m + a] = 0.1 * (u(rng) - 0.5);
        }
        recipe.cov.push_back({i, s, cov});
      }
    } else {
      recipe.B.push_back(stochastic(n, m));
    }
  }
  return build_model(recipe);
}

// Observations drawn uniformly (not from the model): symbols in range,
// Gaussian values in [-3, 3].
inline sequence_ptr make_random_sequence(const influence_model *model,
                                         const std::vector<chain> &chains, int L, unsigned seed) {
  sequence_ptr seq(imseq_new(model, L));
  std::mt19937 rng(seed);
  for (int i = 0; i < static_cast<int>(chains.size()); ++i)
    for (int t = 0; t < L; ++t) {
      std::vector<double> x(static_cast<size_t>(chains[i].outputs));
      if (chains[i].code == IM_CONTINUOUS) {
        for (double &v : x) v = std::uniform_real_distribution<double>(-3, 3)(rng);
      } else {
        // The upper bound is inclusive, hence the minus one for 0-based symbols.
        x[0] = std::uniform_int_distribution<int>(0, chains[i].outputs - 1)(rng);
      }
      imseq_set_obs(seq.get(), i, t, x.data());
    }
  return seq;
}

}  // namespace fixtures

#endif
