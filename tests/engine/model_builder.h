// A model from a small description of its chains and parameters, for the
// engine tests and the benchmarks.  Needs only trellfit.h.
#ifndef TRELLFIT_TEST_MODEL_BUILDER_H
#define TRELLFIT_TEST_MODEL_BUILDER_H

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "trellfit.h"

namespace fixtures {

struct model_deleter {
  void operator()(influence_model *m) const { im_free(m); }
};
using model_ptr = std::unique_ptr<influence_model, model_deleter>;

struct chain {
  int states;
  int outputs;
  double code;
};

// A model with its layout and nothing set.
inline model_ptr make_model(const std::vector<chain> &chains) {
  std::vector<double> n, m, c;
  for (const chain &ch : chains) {
    n.push_back(ch.states);
    m.push_back(ch.outputs);
    c.push_back(ch.code);
  }
  return model_ptr(im_new(static_cast<int>(chains.size()), n.data(), m.data(), c.data()));
}

// Block (i, j) of A, row-major n_i x n_j.
struct a_block {
  int i, j;
  std::vector<double> values;
};

// Covariance of state s of chain i (code c), row-major m_i x m_i;
// s = every_state gives it to all the chain's states.
constexpr int every_state = -1;
struct cov_block {
  int i, s;
  std::vector<double> values;
};

// Every member but chains may be left empty: what is not given stays as
// im_new leaves it.  The arrays are the setters' own (trellfit.h).
struct model_recipe {
  std::vector<chain> chains;
  std::vector<a_block> A;
  std::vector<double> T;               // N x N
  std::vector<double> Pi;              // S, the chains' slices one after another
  std::vector<std::vector<double>> B;  // per chain, n_i x m_i; empty: unset
  std::vector<cov_block> cov;
};

// The model of recipe, with influence formed when T is given (reading A: give
// every block then).  A wrong array size throws instead of reading past it.
inline model_ptr build_model(const model_recipe &recipe) {
  const auto check = [](bool fits, const std::string &what) {
    if (!fits) throw std::invalid_argument("build_model: wrong size of " + what);
  };
  const int N = static_cast<int>(recipe.chains.size());
  const auto chain_at = [&](int i) -> const chain & {
    check(i >= 0 && i < N, "a chain index");
    return recipe.chains[static_cast<size_t>(i)];
  };
  size_t S = 0;
  for (const chain &ch : recipe.chains) S += static_cast<size_t>(ch.states);
  model_ptr model = make_model(recipe.chains);
  for (const a_block &a : recipe.A) {
    check(a.values.size() == static_cast<size_t>(chain_at(a.i).states * chain_at(a.j).states),
          "an A block");
    im_set_A(model.get(), a.i, a.j, a.values.data());
  }
  if (!recipe.T.empty()) {
    check(recipe.T.size() == static_cast<size_t>(N * N), "T");
    im_set_T(model.get(), recipe.T.data());
  }
  if (!recipe.Pi.empty()) {
    check(recipe.Pi.size() == S, "Pi");
    im_set_Pi(model.get(), recipe.Pi.data());
  }
  check(recipe.B.size() <= static_cast<size_t>(N), "B");
  for (int i = 0; i < static_cast<int>(recipe.B.size()); ++i) {
    const std::vector<double> &b = recipe.B[static_cast<size_t>(i)];
    if (b.empty()) continue;
    check(b.size() == static_cast<size_t>(chain_at(i).states * chain_at(i).outputs), "B");
    im_set_B(model.get(), i, b.data());
  }
  for (const cov_block &c : recipe.cov) {
    const chain &ch = chain_at(c.i);
    check(ch.code == IM_CONTINUOUS &&
              c.values.size() == static_cast<size_t>(ch.outputs * ch.outputs) &&
              c.s >= every_state && c.s < ch.states,
          "a covariance");
    for (int s = 0; s < ch.states; ++s)
      if (c.s == every_state || c.s == s) im_set_cov(model.get(), c.i, s, c.values.data());
  }
  if (!recipe.T.empty()) im_update_influence(model.get());
  return model;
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

}  // namespace fixtures

#endif
