/*
 * Checks the model as a data record: how im_new lays out several chains in one stacked state
 * space, what it allocates and clears, and how parameters pass through the setters and getters.
 * Setting A or T does not form influence; im_update_influence does that, so the influence tests
 * call it after both setters. Most expected values are binary fractions or plain copies, which is
 * why exact comparison is used rather than a tolerance.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"

using fixtures::chain;
using fixtures::make_model;

namespace {

std::vector<double> matrix_values(const gsl_matrix *m) {
  std::vector<double> v;
  for (size_t r = 0; r < m->size1; ++r)
    for (size_t c = 0; c < m->size2; ++c) v.push_back(gsl_matrix_get(m, r, c));
  return v;
}

}  // namespace

TEST(ModelRecord, StackedOffsetsAndChainMask) {
  // Chains of 2, 3 and 1 states take rows 0-1, 2-4 and 5 of the stacked matrices, so the offsets
  // are the running sums 0, 2 and 5. The mask is 1 where row and column belong to the same chain.
  auto model = make_model({{2, 2, IM_DISCRETE}, {3, 2, IM_DISCRETE}, {1, 2, IM_DISCRETE}});
  EXPECT_EQ(gsl_vector_get(model->state_offset, 0), 0.0);
  EXPECT_EQ(gsl_vector_get(model->state_offset, 1), 2.0);
  EXPECT_EQ(gsl_vector_get(model->state_offset, 2), 5.0);
  ASSERT_EQ(model->chain_mask->size1, 6u);
  const int chain_of[6] = {0, 0, 1, 1, 1, 2};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(gsl_matrix_get(model->chain_mask, r, c), chain_of[r] == chain_of[c] ? 1.0 : 0.0)
          << r << "," << c;
}

TEST(ModelRecord, OneChainInfluenceIsScaledA) {
  auto model = make_model({{3, 2, IM_DISCRETE}});
  EXPECT_EQ(model->chain_mask->size1, 3u);
  for (double v : matrix_values(model->chain_mask)) EXPECT_EQ(v, 1.0);
  const double A[9] = {0.1, 0.2, 0.7, 0.3, 0.3, 0.4, 0.5, 0.25, 0.25};
  // With one chain T is 1 x 1, so the address of a scalar serves as the array. Scaling by 0.5 is
  // exact in binary, which permits EXPECT_EQ below.
  const double T = 0.5;
  im_set_A(model.get(), 0, 0, A);
  im_set_T(model.get(), &T);
  im_update_influence(model.get());
  double influence[9];
  im_get_influence(model.get(), influence);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(influence[k], 0.5 * A[k]);
}

TEST(ModelRecord, StatisticsStartCleared) {
  auto model = make_model({{2, 3, IM_CONTINUOUS}, {2, 4, IM_DISCRETE}});
  for (double v : matrix_values(model->trans_stats)) EXPECT_EQ(v, 0.0);
  for (size_t s = 0; s < model->Pi_stats->size; ++s)
    EXPECT_EQ(gsl_vector_get(model->Pi_stats, s), 0.0);
  for (int i = 0; i < 2; ++i)
    for (double v : matrix_values(model->B_stats[i])) EXPECT_EQ(v, 0.0);
  // Only chain 0 is looked at here: chain 1 is discrete, and cov_stats is null for such a chain.
  for (int s = 0; s < 2; ++s)
    for (double v : matrix_values(model->cov_stats[0][s])) EXPECT_EQ(v, 0.0);
}

TEST(ModelRecord, CovarianceStorageOnlyForCodeC) {
  struct row {
    double code;
    bool has_covariances;
  };
  // The third code, 67.0, is neither IM_CONTINUOUS (99) nor IM_DISCRETE (100). It must get no
  // covariances, so storage depends on an exact match with the continuous code and not on being
  // different from discrete.
  for (const row &r : {row{IM_CONTINUOUS, true}, row{IM_DISCRETE, false}, row{67.0, false}}) {
    auto model = make_model({{3, 2, r.code}});
    SCOPED_TRACE(r.code);
    if (!r.has_covariances) {
      EXPECT_EQ(model->cov[0], nullptr);
      EXPECT_EQ(model->cov_stats[0], nullptr);
      continue;
    }
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(model->cov[0][s]->size1, 2u);
      EXPECT_EQ(model->cov[0][s]->size2, 2u);
      EXPECT_EQ(model->cov_stats[0][s]->size1, 2u);
    }
  }
}

TEST(ModelRecord, SetAOneBlockLeavesTheOthersAndInfluence) {
  auto model = make_model({{2, 2, IM_DISCRETE}, {3, 2, IM_DISCRETE}});
  // The fill values make a stray write visible: any entry outside the block, or any change to
  // influence, would no longer read -1 or -2.
  gsl_matrix_set_all(model->A, -1.0);
  gsl_matrix_set_all(model->influence, -2.0);
  const double block[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3, rows of chain 0
  im_set_A(model.get(), 0, 1, block);
  double back[6];
  im_get_A(model.get(), 0, 1, back);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(back[k], block[k]);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const bool in_block = r < 2 && c >= 2;
      // Chain 1 starts at column 2, so stacked entry (1, 3) is block entry (1, 1), at index 1 * 3
      // + 3 - 2 = 4, which holds 5.
      EXPECT_EQ(gsl_matrix_get(model->A, r, c), in_block ? block[r * 3 + c - 2] : -1.0);
      EXPECT_EQ(gsl_matrix_get(model->influence, r, c), -2.0);
    }
}

TEST(ModelRecord, InfluenceBlocksAreWeightedNotRenormalised) {
  auto model = make_model({{2, 2, IM_DISCRETE}, {1, 2, IM_DISCRETE}});
  gsl_matrix_set_all(model->A, 0.5);
  const double T[4] = {0.0, 2.0, 1.0, 0.25};
  im_set_T(model.get(), T);
  im_update_influence(model.get());
  double influence[9];
  im_get_influence(model.get(), influence);
  // Block (i, j) is T(i, j) times the A block: the top right entries are 2 * 0.5 = 1 and the
  // corner is 0.25 * 0.5 = 0.125. The last column then sums to 2.125, which shows that nothing is
  // rescaled afterwards.
  const double expected[9] = {0, 0, 1.0, 0, 0, 1.0, 0.5, 0.5, 0.125};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(influence[k], expected[k]) << k;
}

TEST(ModelRecord, ParametersRoundTripThroughAccessors) {
  auto model = make_model({{2, 2, IM_CONTINUOUS}, {1, 3, IM_DISCRETE}});
  const double Pi[3] = {0.25, 0.75, 1.0}, T[4] = {0.1, 0.2, 0.3, 0.4};
  const double B0[4] = {1, 2, 3, 4}, B1[3] = {0.2, 0.3, 0.5}, cov[4] = {2, 0.5, 0.5, 1};
  im_set_Pi(model.get(), Pi);
  im_set_T(model.get(), T);
  im_set_B(model.get(), 0, B0);
  im_set_B(model.get(), 1, B1);
  im_set_cov(model.get(), 0, 1, cov);
  // Sized for the largest array read back, four values; the three-value getters leave the last
  // element stale, so those comparisons stop at out + 3.
  double out[4];
  im_get_Pi(model.get(), out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(Pi, Pi + 3));
  im_get_T(model.get(), out);
  EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>(T, T + 4));
  EXPECT_EQ(gsl_matrix_get(model->T, 0, 1), 0.2);  // row-major: (0,1) at index 1
  im_get_B(model.get(), 0, out);
  EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>(B0, B0 + 4));
  im_get_B(model.get(), 1, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(B1, B1 + 3));
  im_get_cov(model.get(), 0, 1, out);
  EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>(cov, cov + 4));
  double counts[2];
  im_get_n_states(model.get(), counts);
  EXPECT_EQ(counts[0], 2.0);
  im_get_m_outputs(model.get(), counts);
  EXPECT_EQ(counts[1], 3.0);
  im_get_o_type(model.get(), counts);
  EXPECT_EQ(counts[0], 99.0);
  EXPECT_EQ(counts[1], 100.0);
  EXPECT_EQ(im_nchains(model.get()), 2u);
}
