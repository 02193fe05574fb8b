#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"

using fixtures::make_model;
using fixtures::sequence_ptr;

TEST(DecodeStates, MostProbableStatePerChainAndStep) {
  // Chain 0 has three states, chain 1 two; gamma is written directly.
  auto model = make_model({{3, 2, IM_DISCRETE}, {2, 2, IM_DISCRETE}});
  struct row {
    int chain, t;
    std::vector<double> posteriors;
    double expected;
  };
  const row rows[] = {
      {0, 0, {0.2, 0.5, 0.3}, 1.0},
      {1, 0, {0.5, 0.5}, 0.0},  // lowest index among equal maxima
      {0, 1, {0.2, NAN, 0.3}, NAN},
      {1, 1, {0.1, 0.9}, 1.0},  // the other chain at the same step decodes
      {0, 2, {0.1, 0.1, 0.8}, 2.0},
      {1, 2, {NAN, NAN}, NAN},
  };
  sequence_ptr seq(imseq_new(model.get(), 3));
  const int offset[2] = {0, 3};
  for (const row &r : rows)
    for (size_t k = 0; k < r.posteriors.size(); ++k)
      gsl_matrix_set(seq->gamma, r.t, offset[r.chain] + k, r.posteriors[k]);
  imseq_set_state(seq.get(), 0, 2, 0.0);  // a given state is overwritten

  EXPECT_EQ(imseq_decode_states(model.get(), seq.get()), 0);
  for (const row &r : rows) {
    double state = -1.0;
    imseq_get_state(seq.get(), r.chain, r.t, &state);
    if (std::isnan(r.expected))
      EXPECT_TRUE(std::isnan(state)) << r.chain << "," << r.t;
    else
      EXPECT_EQ(state, r.expected) << r.chain << "," << r.t;
  }
}
