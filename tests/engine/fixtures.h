// Small builders for engine tests: models and sequences owned by RAII.
#ifndef TRELLFIT_TEST_FIXTURES_H
#define TRELLFIT_TEST_FIXTURES_H

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "trellfit.h"

namespace fixtures {

struct model_deleter {
  void operator()(influence_model *m) const { im_free(m); }
};
struct sequence_deleter {
  void operator()(im_sequence *s) const { imseq_free(s); }
};
using model_ptr = std::unique_ptr<influence_model, model_deleter>;
using sequence_ptr = std::unique_ptr<im_sequence, sequence_deleter>;

struct chain {
  int states;
  int outputs;
  double code;
};

inline model_ptr make_model(const std::vector<chain> &chains) {
  std::vector<double> n, m, c;
  for (const chain &ch : chains) {
    n.push_back(ch.states);
    m.push_back(ch.outputs);
    c.push_back(ch.code);
  }
  return model_ptr(im_new(static_cast<int>(chains.size()), n.data(), m.data(), c.data()));
}

// A rows x cols row-major matrix whose rows are random distributions with
// no entry below about 0.1 / cols.
inline std::vector<double> random_stochastic(std::mt19937 &rng, int rows, int cols) {
  std::uniform_real_distribution<double> u(0.1, 1.0);
  std::vector<double> a(static_cast<size_t>(rows * cols));
  for (int r = 0; r < rows; ++r) {
    double sum = 0;
    for (int c = 0; c < cols; ++c) sum += a[r * cols + c] = u(rng);
    for (int c = 0; c < cols; ++c) a[r * cols + c] /= sum;
  }
  return a;
}

// Random row-stochastic parameters, T columns summing to one, and
// covariances that are well conditioned; influence is built.
inline model_ptr make_random_model(const std::vector<chain> &chains, unsigned seed) {
  model_ptr model = make_model(chains);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.1, 1.0);
  const int N = static_cast<int>(chains.size());
  auto stochastic = [&](int rows, int cols) { return random_stochastic(rng, rows, cols); };
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      im_set_A(model.get(), i, j, stochastic(chains[i].states, chains[j].states).data());
  std::vector<double> T = stochastic(N, N), Tt(T.size());
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) Tt[j * N + i] = T[i * N + j];
  im_set_T(model.get(), Tt.data());
  std::vector<double> Pi;
  for (int i = 0; i < N; ++i) {
    std::vector<double> p = stochastic(1, chains[i].states);
    Pi.insert(Pi.end(), p.begin(), p.end());
  }
  im_set_Pi(model.get(), Pi.data());
  for (int i = 0; i < N; ++i) {
    const int n = chains[i].states, m = chains[i].outputs;
    if (chains[i].code == IM_CONTINUOUS) {
      std::vector<double> means(static_cast<size_t>(n * m));
      for (int k = 0; k < n * m; ++k) means[k] = 4.0 * u(rng) - 2.0;
      im_set_B(model.get(), i, means.data());
      for (int s = 0; s < n; ++s) {
        std::vector<double> cov(static_cast<size_t>(m * m), 0.0);
        for (int a = 0; a < m; ++a) {
          cov[a * m + a] = 0.5 + u(rng);
          for (int b = 0; b < a; ++b) cov[a * m + b] = cov[b * m + a] = 0.1 * (u(rng) - 0.5);
        }
        im_set_cov(model.get(), i, s, cov.data());
      }
    } else {
      im_set_B(model.get(), i, stochastic(n, m).data());
    }
  }
  im_update_influence(model.get());
  return model;
}

// Observations drawn uniformly (not from the model): symbols in range,
// Gaussian values in [-3, 3].
inline sequence_ptr make_random_sequence(const influence_model *model, const std::vector<chain> &chains,
                                         int L, unsigned seed) {
  sequence_ptr seq(imseq_new(model, L));
  std::mt19937 rng(seed);
  for (int i = 0; i < static_cast<int>(chains.size()); ++i)
    for (int t = 0; t < L; ++t) {
      std::vector<double> x(static_cast<size_t>(chains[i].outputs));
      if (chains[i].code == IM_CONTINUOUS) {
        for (double &v : x) v = std::uniform_real_distribution<double>(-3, 3)(rng);
      } else {
        x[0] = std::uniform_int_distribution<int>(0, chains[i].outputs - 1)(rng);
      }
      imseq_set_obs(seq.get(), i, t, x.data());
    }
  return seq;
}

}  // namespace fixtures

#endif
