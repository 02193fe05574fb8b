// One discrete chain with T = 1 is an ordinary HMM: its log-likelihood must
// equal that of a plain scaled forward pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fixtures.h"

TEST(HmmCrossCheck, SingleChainLogLikelihoodEqualsScaledForward) {
  const int S = 5, M = 4, L = 500;
  std::mt19937 rng(42);
  const std::vector<double> Pi = fixtures::random_stochastic(rng, 1, S),
                            A = fixtures::random_stochastic(rng, S, S),
                            B = fixtures::random_stochastic(rng, S, M);
  std::vector<int> obs(L);
  for (int &o : obs) o = std::uniform_int_distribution<int>(0, M - 1)(rng);

  // Plain HMM: alpha_t(j) = sum_i alpha_{t-1}(i) A(i,j) B(j,o_t), scaled.
  std::vector<double> a(S), next(S);
  double reference = 0;
  for (int t = 0; t < L; ++t) {
    double c = 0;
    for (int j = 0; j < S; ++j) {
      double p = 0;
      if (t == 0)
        p = Pi[j];
      else
        for (int i = 0; i < S; ++i) p += a[i] * A[i * S + j];
      next[j] = p * B[j * M + obs[t]];
      c += next[j];
    }
    for (int j = 0; j < S; ++j) a[j] = next[j] / c;
    reference += std::log(c);
  }

  auto model = fixtures::build_model({{{S, M, IM_DISCRETE}}, {{0, 0, A}}, {1.0}, Pi, {B}, {}});
  fixtures::sequence_ptr seq(imseq_new(model.get(), L));
  for (int t = 0; t < L; ++t) {
    const double symbol = obs[t];
    imseq_set_obs(seq.get(), 0, t, &symbol);
  }
  im_clear_stats(model.get());
  im_estep(model.get(), seq.get());
  // 500 log terms, each carrying a few ulps from a reordered sum.
  EXPECT_NEAR(im_loglik(model.get(), seq.get()), reference, 1e-12 * std::fabs(reference));
}
