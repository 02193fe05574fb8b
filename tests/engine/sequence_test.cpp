/*
 * Builds small models through the fixtures, creates sequences from them and checks where the
 * imseq_ accessors read and write. Each sequence stacks its chains' observation rows in one
 * matrix, with one column per step, and marks values not given as NaN. The tests set entries
 * through one route and read them back through another, accessor or raw matrix, so a wrong row,
 * column or offset shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"

using fixtures::chain;
using fixtures::make_model;
using fixtures::sequence_ptr;

TEST(SequenceRecord, ObservationLayout) {
  struct row {
    std::vector<chain> chains;
    std::vector<double> obs_dim, obs_offset;
    size_t R;
  };
  // A continuous chain takes as many rows as its second number, any other code here takes one, and
  // each offset is the sum of the dimensions before it. In the first case 3, 1 and 2 rows give
  // offsets 0, 3 and 4 and R = 6.
  const std::vector<row> table = {
      {{{2, 3, IM_CONTINUOUS}, {2, 4, IM_DISCRETE}, {2, 2, IM_CONTINUOUS}},
       {3, 1, 2},
       {0, 3, 4},
       6},
      {{{2, 3, IM_DISCRETE}, {2, 4, IM_CONTINUOUS}}, {1, 4}, {0, 1}, 5},
      {{{2, 3, IM_DISCRETE}, {3, 5, IM_DISCRETE}, {1, 2, IM_DISCRETE}}, {1, 1, 1}, {0, 1, 2}, 3},
      {{{2, 1, IM_CONTINUOUS}}, {1}, {0}, 1},
      {{{2, 7, 67.0}}, {1}, {0}, 1},
  };
  for (const row &r : table) {
    auto model = make_model(r.chains);
    sequence_ptr seq(imseq_new(model.get(), 4));
    const size_t N = r.chains.size();
    // Must hold before the next call, since dims has room for exactly N values.
    ASSERT_EQ(imseq_nchains(seq.get()), N);
    std::vector<double> dims(N);
    imseq_get_obs_dim(seq.get(), dims.data());
    EXPECT_EQ(dims, r.obs_dim);
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(gsl_vector_get(seq->obs_offset, i), r.obs_offset[i]);
    EXPECT_EQ(seq->obs->size1, r.R);
  }
}

TEST(SequenceRecord, SetObsWritesOnlyItsChainRows) {
  auto model = make_model({{2, 3, IM_CONTINUOUS}, {2, 4, IM_DISCRETE}, {2, 2, IM_CONTINUOUS}});
  sequence_ptr seq(imseq_new(model.get(), 3));
  const double symbol = 2.0, pair[2] = {1.5, NAN};
  imseq_set_obs(seq.get(), 1, 1, &symbol);
  imseq_set_obs(seq.get(), 2, 2, pair);
  // Chain 1 owns row 3 and chain 2 rows 4 and 5. The NaN stored at row 5, step 2 falls under the
  // last branch, like the untouched entries.
  for (size_t r = 0; r < 6; ++r)
    for (size_t t = 0; t < 3; ++t) {
      const double v = gsl_matrix_get(seq->obs, r, t);
      if (r == 3 && t == 1)
        EXPECT_EQ(v, 2.0);
      else if (r == 4 && t == 2)
        EXPECT_EQ(v, 1.5);
      else
        EXPECT_TRUE(std::isnan(v)) << r << "," << t;
    }
  double back[2];
  imseq_get_obs(seq.get(), 2, 2, back);
  EXPECT_EQ(back[0], 1.5);
  EXPECT_TRUE(std::isnan(back[1]));
}

TEST(SequenceRecord, NewSequenceHasNothingGiven) {
  auto model = make_model({{2, 3, IM_CONTINUOUS}, {3, 4, IM_DISCRETE}});
  sequence_ptr seq(imseq_new(model.get(), 5));
  for (int i = 0; i < 2; ++i)
    for (int t = 0; t < 5; ++t) {
      // Zeros rather than NaN, so a getter that wrote nothing would fail the checks.
      double state = 0, obs[3] = {0, 0, 0};
      imseq_get_state(seq.get(), i, t, &state);
      EXPECT_TRUE(std::isnan(state));
      imseq_get_obs(seq.get(), i, t, obs);
      // Chain 0 has three outputs, but the discrete chain fills only obs[0].
      for (int k = 0; k < (i == 0 ? 3 : 1); ++k) EXPECT_TRUE(std::isnan(obs[k]));
    }
}

TEST(SequenceRecord, StatesPassUnchanged) {
  auto model = make_model({{3, 2, IM_DISCRETE}});
  sequence_ptr seq(imseq_new(model.get(), 2));
  imseq_set_state(seq.get(), 0, 1, 2.0);
  double v = 0;
  imseq_get_state(seq.get(), 0, 1, &v);
  EXPECT_EQ(v, 2.0);
}

TEST(SequenceRecord, GammaSliceOfOneChain) {
  auto model = make_model({{2, 2, IM_DISCRETE}, {3, 2, IM_DISCRETE}});
  sequence_ptr seq(imseq_new(model.get(), 2));
  // Rows of gamma are steps and columns are states of all chains in turn. Chain 1 follows the two
  // states of chain 0, so its slice is columns 2 to 4, holding 12, 13 and 14.
  for (size_t s = 0; s < 5; ++s) gsl_matrix_set(seq->gamma, 1, s, 10.0 + s);
  double g[3];
  imseq_get_gamma(seq.get(), 1, 1, g);
  EXPECT_EQ(g[0], 12.0);
  EXPECT_EQ(g[1], 13.0);
  EXPECT_EQ(g[2], 14.0);
}

TEST(SequenceRecord, LayoutOutlivesTheModel) {
  auto model = make_model({{2, 3, IM_CONTINUOUS}, {4, 5, IM_DISCRETE}});
  sequence_ptr seq(imseq_new(model.get(), 1));
  // Releases the model first, so the getters below must answer from what the sequence itself
  // holds.
  model.reset();
  double v[2];
  imseq_get_n_states(seq.get(), v);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], 4.0);
  imseq_get_obs_dim(seq.get(), v);
  EXPECT_EQ(v[0], 3.0);
  EXPECT_EQ(v[1], 1.0);
  imseq_get_o_type(seq.get(), v);
  EXPECT_EQ(v[0], 99.0);
  EXPECT_EQ(v[1], 100.0);
  // One step: tables by step have one row, tables by state one column.
  EXPECT_EQ(seq->alpha->size1, 1u);
  EXPECT_EQ(seq->beta->size2, 1u);
  EXPECT_EQ(seq->obslik->size2, 1u);
  EXPECT_EQ(seq->states->size2, 1u);
}
