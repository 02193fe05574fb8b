/*
 * Checks how im_mstep turns accumulated statistics into new parameters. The smaller tests write
 * trans_stats, Pi_stats, B_stats, occupancy and cov_stats by hand and work out the result,
 * including the tiny terms added to divisors; the last two gather statistics with the E-step. A, T
 * and B are divided by guarded sums, while the priors are plain shares. The expected chain weights
 * depend on the build configuration, so those tests branch on kCompressed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "configuration.h"
#include "fixtures.h"

using fixtures::chain;
using fixtures::make_model;
using fixtures::make_random_model;
using fixtures::model_ptr;

namespace {

// Factor inside the logarithm when chain weights are compressed: a block with total count g then
// contributes log1p(g * kCompression) instead of g.
constexpr double kCompression = 4.43656365691809;
// Added to each diagonal entry of a new covariance. It is the single-precision 0.01 widened to
// double, so writing 0.01 here would break the exact comparisons.
constexpr double kRidge = 0.009999999776482582;
constexpr bool kCompressed = trellfit::compress_chain_weights;

// Fills every parameter with a value the M-step must not read.
void poison_parameters(influence_model *model) {
  gsl_matrix_set_all(model->A, 123.0);
  gsl_matrix_set_all(model->T, -7.0);
  gsl_matrix_set_all(model->influence, 55.0);
  gsl_vector_set_all(model->Pi, 9.0);
  for (size_t i = 0; i < model->n_states->size; ++i) gsl_matrix_set_all(model->B[i], 3.0);
}

// One state and one output per chain make every block of trans_stats a single count, so T can be
// worked out by hand. Pi_stats is filled with ones because the priors are divided by their plain
// sum, with no guard against zero.
model_ptr single_state_chains(int N) {
  std::vector<chain> chains(static_cast<size_t>(N), chain{1, 1, IM_DISCRETE});
  model_ptr model = make_model(chains);
  gsl_vector_set_all(model->Pi_stats, 1.0);
  for (int i = 0; i < N; ++i) gsl_matrix_set_all(model->B_stats[i], 1.0);
  return model;
}

}  // namespace

TEST(MStep, ChainWeightsOfTwoSingleStateChains) {
  auto model = single_state_chains(2);
  // Row-major, and T is normalised down its columns: column 0 holds counts 3 and 1, column 1 holds
  // 1 and 1. T[0] and T[2] therefore share one divisor, T[1] and T[3] the other.
  const double counts[4] = {3, 1, 1, 1};
  for (int k = 0; k < 4; ++k) gsl_matrix_set(model->trans_stats, k / 2, k % 2, counts[k]);
  poison_parameters(model.get());
  im_mstep(model.get());
  double T[4];
  im_get_T(model.get(), T);
  if (kCompressed) {
    // Compression pulls the weights together: a is about 2.661 and b about 1.693, so T[0] comes to
    // about 0.611 where the raw counts would give 0.75.
    const double a = std::log1p(3 * kCompression), b = std::log1p(kCompression);
    EXPECT_DOUBLE_EQ(T[0], a / (a + b + 1e-10));
    EXPECT_DOUBLE_EQ(T[2], b / (a + b + 1e-10));
    EXPECT_DOUBLE_EQ(T[1], b / (2 * b + 1e-10));
    EXPECT_DOUBLE_EQ(T[3], T[1]);
    EXPECT_LT(T[1], 0.5);
  } else {
    // Each column falls short of (0.75, 0.25) and (0.5, 0.5) by s / (s + 1e-10).
    EXPECT_DOUBLE_EQ(T[0], 3.0 / (4.0 + 1e-10));
    EXPECT_DOUBLE_EQ(T[2], 1.0 / (4.0 + 1e-10));
    EXPECT_DOUBLE_EQ(T[1], 1.0 / (2.0 + 1e-10));
    EXPECT_DOUBLE_EQ(T[3], 1.0 / (2.0 + 1e-10));
    EXPECT_LT(T[0], 0.75);
  }
  // influence is rebuilt from the new A (x / (x + 1e-10) here) and T.
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(gsl_matrix_get(model->A, k / 2, k % 2), counts[k] / (counts[k] + 1e-10));
    EXPECT_EQ(gsl_matrix_get(model->influence, k / 2, k % 2),
              T[k] * gsl_matrix_get(model->A, k / 2, k % 2));
  }
}

TEST(MStep, OneChainWeightFallsShortOfOne) {
  auto model = make_model({{2, 1, IM_DISCRETE}});
  const double counts[4] = {1, 0.5, 2, 0.5};  // sum 4
  for (int k = 0; k < 4; ++k) gsl_matrix_set(model->trans_stats, k / 2, k % 2, counts[k]);
  gsl_vector_set_all(model->Pi_stats, 1.0);
  im_mstep(model.get());
  // The weight is formed from the total of the whole 2 x 2 block, 1 + 0.5 + 2 + 0.5 = 4, not from
  // its separate entries.
  const double g = kCompressed ? std::log1p(4.0 * kCompression) : 4.0;
  EXPECT_DOUBLE_EQ(gsl_matrix_get(model->T, 0, 0), g / (g + 1e-10));
  // For g = 4 the shortfall is about 2.5e-11, small but far above double rounding, so the result
  // really differs from 1.
  EXPECT_NE(gsl_matrix_get(model->T, 0, 0), 1.0);
}

TEST(MStep, ZeroCountsStayZeroNeverNaN) {
  // Chain 1 receives nothing: column 1 of T and its influence blocks stay
  // zero; a zero row of a trans_stats block gives a zero row of A; a
  // discrete state with no symbol counts gets a zero row of B.
  auto model = make_model({{2, 2, IM_DISCRETE}, {1, 2, IM_DISCRETE}});
  gsl_matrix_set_zero(model->trans_stats);
  gsl_matrix_set(model->trans_stats, 0, 0, 2.0);
  // Row 2 is chain 1's only state and column 1 is chain 0's second state, so this count lies in
  // block (1, 0). Column 2, the one belonging to chain 1, stays empty, and its divisor is the
  // guard alone: 0 / 1e-10 = 0.
  gsl_matrix_set(model->trans_stats, 2, 1, 1.0);
  gsl_matrix_set(model->B_stats[0], 0, 1, 4.0);
  gsl_vector_set_all(model->Pi_stats, 1.0);
  im_mstep(model.get());
  EXPECT_EQ(gsl_matrix_get(model->T, 0, 1), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->T, 1, 1), 0.0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(gsl_matrix_get(model->influence, r, 2), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->A, 1, 0), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->A, 1, 1), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->B[0], 1, 0), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->B[0], 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(gsl_matrix_get(model->B[0], 0, 1), 4.0 / (4.0 + 1e-10));
}

TEST(MStep, TheGuardIsAddedNotAFloor) {
  auto model = make_model({{1, 2, IM_DISCRETE}});
  // The row sums to 1e-10, the same size as the guard. Adding the guard gives 0.125 + 0.375 = 0.5,
  // whereas taking the larger of sum and guard would give 1.
  gsl_matrix_set(model->B_stats[0], 0, 0, 0.25e-10);
  gsl_matrix_set(model->B_stats[0], 0, 1, 0.75e-10);
  gsl_matrix_set(model->trans_stats, 0, 0, 1.0);
  gsl_vector_set_all(model->Pi_stats, 1.0);
  im_mstep(model.get());
  EXPECT_DOUBLE_EQ(gsl_matrix_get(model->B[0], 0, 0) + gsl_matrix_get(model->B[0], 0, 1), 0.5);
}

TEST(MStep, GaussianOfAStateSeenAtTwoAndFour) {
  auto model = make_model({{2, 1, IM_CONTINUOUS}});
  gsl_matrix_set(model->trans_stats, 0, 0, 1.0);
  gsl_vector_set_all(model->Pi_stats, 1.0);
  // Observations 2 and 4 give occupancy 2, sum 6 and sum of squares 4 + 16 = 20. Without the guard
  // the mean would be 3 and the variance 20 / 2 - 9 = 1.
  gsl_vector_set(model->occupancy, 0, 2.0);
  gsl_matrix_set(model->B_stats[0], 0, 0, 6.0);
  gsl_matrix_set(model->cov_stats[0][0], 0, 0, 20.0);
  // With zero occupancy and zero sums the divisor is just 1e-6, so the mean becomes 0 and the
  // covariance is left with the ridge alone.
  gsl_vector_set(model->occupancy, 1, 0.0);  // state 1: never seen
  im_mstep(model.get());
  const double mean = 6.0 * (1.0 / (2.0 + 1e-6));
  EXPECT_DOUBLE_EQ(gsl_matrix_get(model->B[0], 0, 0), mean);
  EXPECT_LT(mean, 3.0);
  EXPECT_DOUBLE_EQ(gsl_matrix_get(model->cov[0][0], 0, 0),
                   20.0 * (1.0 / (2.0 + 1e-6)) - mean * mean + kRidge);
  // The guard lowers the second moment by about 5e-6 but the squared mean by about 9e-6, so the
  // variance ends near 1.010004, slightly above 1 plus the ridge.
  EXPECT_GT(gsl_matrix_get(model->cov[0][0], 0, 0), 1.01);
  EXPECT_EQ(gsl_matrix_get(model->B[0], 1, 0), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->cov[0][1], 0, 0), kRidge);
}

TEST(MStep, RidgeIsTheSinglePrecisionHundredth) {
  auto model = make_model({{1, 2, IM_CONTINUOUS}});
  gsl_matrix_set(model->trans_stats, 0, 0, 1.0);
  gsl_vector_set_all(model->Pi_stats, 1.0);
  gsl_vector_set(model->occupancy, 0, 0.0);
  im_mstep(model.get());
  EXPECT_EQ(gsl_matrix_get(model->cov[0][0], 0, 0), static_cast<double>(0.01f));
  EXPECT_EQ(gsl_matrix_get(model->cov[0][0], 1, 1), static_cast<double>(0.01f));
  // The two values differ by about 2.2e-10, so a ridge written as a double literal would be caught
  // here.
  EXPECT_NE(gsl_matrix_get(model->cov[0][0], 0, 0), 0.01);
  EXPECT_EQ(gsl_matrix_get(model->cov[0][0], 0, 1), 0.0);
}

TEST(MStep, PriorsAreExactShares) {
  auto model = make_model({{2, 1, IM_DISCRETE}, {1, 1, IM_DISCRETE}});
  gsl_matrix_set_all(model->trans_stats, 1.0);
  // Each chain's slice is normalised by itself: 2 and 6 give 0.25 and 0.75, and the lone 0.5 gives
  // 1. Exact equality holds only because no guard is added to the sum.
  gsl_vector_set(model->Pi_stats, 0, 2.0);
  gsl_vector_set(model->Pi_stats, 1, 6.0);
  gsl_vector_set(model->Pi_stats, 2, 0.5);
  im_mstep(model.get());
  double Pi[3];
  im_get_Pi(model.get(), Pi);
  EXPECT_EQ(Pi[0], 0.25);
  EXPECT_EQ(Pi[1], 0.75);
  EXPECT_EQ(Pi[2], 1.0);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(gsl_vector_get(model->Pi_stats, s), Pi[s]);
}

TEST(MStep, ReadsOnlyTheStatisticsAndKeepsAllButPiStats) {
  const std::vector<chain> chains = {{2, 3, IM_CONTINUOUS}, {3, 4, IM_DISCRETE}};
  auto model = make_random_model(chains, 17);
  auto seq = fixtures::make_random_sequence(model.get(), chains, 30, 18);
  im_clear_stats(model.get());
  im_estep(model.get(), seq.get());
  // Two states plus three make trans_stats 5 x 5, hence 25 values.
  std::vector<double> before_trans(model->trans_stats->data, model->trans_stats->data + 25);
  const double cov_stat = gsl_matrix_get(model->cov_stats[0][1], 2, 0);
  const double b_stat = gsl_matrix_get(model->B_stats[1], 2, 3);
  const double occ = gsl_vector_get(model->occupancy, 1);

  // The twin receives the same statistics but poisoned old parameters, so any old value that
  // leaked into the M-step would make the two results differ. Only chain 0 has cov_stats to copy,
  // since chain 1 is discrete.
  model_ptr twin = make_model(chains);
  gsl_matrix_memcpy(twin->trans_stats, model->trans_stats);
  gsl_vector_memcpy(twin->Pi_stats, model->Pi_stats);
  gsl_vector_memcpy(twin->occupancy, model->occupancy);
  for (int i = 0; i < 2; ++i) gsl_matrix_memcpy(twin->B_stats[i], model->B_stats[i]);
  for (int s = 0; s < 2; ++s) gsl_matrix_memcpy(twin->cov_stats[0][s], model->cov_stats[0][s]);
  poison_parameters(twin.get());

  im_mstep(model.get());
  im_mstep(twin.get());
  EXPECT_EQ(std::vector<double>(model->trans_stats->data, model->trans_stats->data + 25),
            before_trans);
  EXPECT_EQ(gsl_matrix_get(model->cov_stats[0][1], 2, 0), cov_stat);
  EXPECT_EQ(gsl_matrix_get(model->B_stats[1], 2, 3), b_stat);
  EXPECT_EQ(gsl_vector_get(model->occupancy, 1), occ);
  // Pi_stats alone is overwritten: it leaves holding the new priors.
  for (size_t s = 0; s < 5; ++s)
    EXPECT_EQ(gsl_vector_get(model->Pi_stats, s), gsl_vector_get(model->Pi, s));
  // Same statistics, different old parameters: the same new parameters.
  EXPECT_EQ(std::vector<double>(model->influence->data, model->influence->data + 25),
            std::vector<double>(twin->influence->data, twin->influence->data + 25));
  // Influence is built from A and T, so comparing all 25 entries above covers both; the covariance
  // and B are sampled at one entry each.
  EXPECT_EQ(gsl_matrix_get(model->cov[0][1], 1, 2), gsl_matrix_get(twin->cov[0][1], 1, 2));
  EXPECT_EQ(gsl_matrix_get(model->B[1], 2, 3), gsl_matrix_get(twin->B[1], 2, 3));
  // Each chain's slice of the priors sums to one up to rounding.
  EXPECT_NEAR(gsl_vector_get(model->Pi, 0) + gsl_vector_get(model->Pi, 1), 1.0, 1e-15);
}

TEST(EmLoop, LikelihoodOfAFullBackwardFitNeverDecreases) {
  // Plain EM (configuration A) on a discrete-only model cannot lower the
  // log-likelihood beyond the 1e-10 guards; the other configurations are
  // not EM in the strict sense and are only required to stay finite.
  const std::vector<chain> chains = {{3, 4, IM_DISCRETE}, {2, 3, IM_DISCRETE}};
  auto model = make_random_model(chains, 5);
  auto seq = fixtures::make_random_sequence(model.get(), chains, 200, 6);
  // Gives the first iteration no lower bound; the comparison starts with the second.
  double previous = -INFINITY;
  for (int iteration = 0; iteration < 15; ++iteration) {
    // im_mstep leaves the old counts in place and the new priors in Pi_stats, so the statistics
    // must be cleared before the next E-step.
    im_clear_stats(model.get());
    im_estep(model.get(), seq.get());
    // Taken before im_mstep replaces the parameters, so it belongs to the model the E-step just
    // used. Comparing it with the previous value measures the effect of one M-step.
    const double ll = im_loglik(model.get(), seq.get());
    ASSERT_TRUE(std::isfinite(ll)) << iteration;
    if (fixtures::backward_is_full() && iteration > 0) {
      EXPECT_GE(ll, previous - 1e-6) << iteration;
    }
    previous = ll;
    im_mstep(model.get());
  }
}
