#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"

using fixtures::make_model;
using fixtures::sequence_ptr;

namespace {

// Values built by one division and one sqrt: a few ulps of 1.
constexpr double kFewUlps = 1e-15;
constexpr double kTwoPi = 6.283185307179586;

double lik(const im_sequence *seq, size_t s, size_t t) { return gsl_matrix_get(seq->obslik, s, t); }

}  // namespace

TEST(ObservationLikelihood, DiscreteLookupMissingAndTruncation) {
  auto model = make_model({{2, 3, IM_DISCRETE}});
  const double B[6] = {0.1, 0.2, 0.7, 0.6, 0.3, 0.1};
  im_set_B(model.get(), 0, B);
  sequence_ptr seq(imseq_new(model.get(), 3));
  const double symbols[3] = {2.9, NAN, 0.0};
  for (int t = 0; t < 3; ++t) imseq_set_obs(seq.get(), 0, t, &symbols[t]);
  im_obslik(model.get(), seq.get());
  EXPECT_EQ(lik(seq.get(), 0, 0), 0.7);
  EXPECT_EQ(lik(seq.get(), 1, 0), 0.1);
  EXPECT_EQ(lik(seq.get(), 0, 1), 1e-6);
  EXPECT_EQ(lik(seq.get(), 1, 1), 1e-6);
  EXPECT_EQ(lik(seq.get(), 0, 2), 0.1);
  EXPECT_EQ(lik(seq.get(), 1, 2), 0.6);
}

TEST(ObservationLikelihood, OtherCodesAreDiscrete) {
  for (double code : {100.0, 67.0, 0.0}) {
    auto model = make_model({{2, 2, code}});
    const double B[4] = {0.25, 0.75, 0.5, 0.5};
    im_set_B(model.get(), 0, B);
    sequence_ptr seq(imseq_new(model.get(), 1));
    const double symbol = 1.0;
    imseq_set_obs(seq.get(), 0, 0, &symbol);
    im_obslik(model.get(), seq.get());
    EXPECT_EQ(lik(seq.get(), 0, 0), 0.75) << code;
    EXPECT_EQ(lik(seq.get(), 1, 0), 0.5) << code;
  }
}

TEST(GaussLik, NormalisersInOneAndTwoDimensions) {
  struct row {
    size_t d;
    double expected;
  };
  for (const row &r : {row{1, 1.0 / (std::sqrt(kTwoPi) + 1e-6)}, row{2, 1.0 / (kTwoPi + 1e-6)}}) {
    gsl_vector *mean = gsl_vector_calloc(r.d);
    gsl_matrix *cov = gsl_matrix_alloc(r.d, r.d);
    gsl_matrix_set_identity(cov);
    gsl_matrix *x = gsl_matrix_calloc(r.d, 1);
    gsl_vector *out = gsl_vector_alloc(1);
    gauss_lik(mean, cov, x, out);
    EXPECT_NEAR(gsl_vector_get(out, 0), r.expected, kFewUlps) << r.d;
    EXPECT_LT(gsl_vector_get(out, 0), 1.0 / std::pow(std::sqrt(kTwoPi), static_cast<double>(r.d)));
    gsl_vector_free(mean);
    gsl_matrix_free(cov);
    gsl_matrix_free(x);
    gsl_vector_free(out);
  }
}

TEST(GaussLik, DensityAwayFromTheMeanAndInputsUntouched) {
  // 2-d, covariance diag(4, 1), x - mean = (2, 1): q = 1 + 1 = 2, |det| = 4.
  double mean_v[2] = {1.0, -1.0}, cov_v[4] = {4, 0, 0, 1}, x_v[2] = {3.0, 0.0};
  gsl_vector_view mean = gsl_vector_view_array(mean_v, 2);
  gsl_matrix_view cov = gsl_matrix_view_array(cov_v, 2, 2);
  gsl_matrix_view x = gsl_matrix_view_array(x_v, 2, 1);
  double out_v[1];
  gsl_vector_view out = gsl_vector_view_array(out_v, 1);
  gauss_lik(&mean.vector, &cov.matrix, &x.matrix, &out.vector);
  // The inverse comes from an SVD: allow a few ulps of the quadratic form.
  EXPECT_NEAR(out_v[0], std::exp(-1.0) / (std::sqrt(4.0) * kTwoPi + 1e-6), 1e-14);
  EXPECT_EQ(mean_v[0], 1.0);
  EXPECT_EQ(mean_v[1], -1.0);
  EXPECT_EQ(cov_v[0], 4.0);
  EXPECT_EQ(cov_v[3], 1.0);
  EXPECT_EQ(x_v[0], 3.0);
  EXPECT_EQ(x_v[1], 0.0);
}

TEST(GaussLik, NegativeDeterminantUsesItsAbsoluteValue) {
  // [[0,1],[1,0]] has det -1; with x = mean the density is 1 / (2 pi + 1e-6).
  double mean_v[2] = {0.5, 0.5}, cov_v[4] = {0, 1, 1, 0}, x_v[2] = {0.5, 0.5}, out_v[1];
  gsl_vector_view mean = gsl_vector_view_array(mean_v, 2);
  gsl_matrix_view cov = gsl_matrix_view_array(cov_v, 2, 2);
  gsl_matrix_view x = gsl_matrix_view_array(x_v, 2, 1);
  gsl_vector_view out = gsl_vector_view_array(out_v, 1);
  gauss_lik(&mean.vector, &cov.matrix, &x.matrix, &out.vector);
  EXPECT_NEAR(out_v[0], 1.0 / (kTwoPi + 1e-6), kFewUlps);
}

TEST(GaussLik, NonFiniteCovarianceGivesNaN) {
  double mean_v[1] = {0}, cov_v[1] = {NAN}, x_v[2] = {0, NAN}, out_v[2];
  gsl_vector_view mean = gsl_vector_view_array(mean_v, 1);
  gsl_matrix_view cov = gsl_matrix_view_array(cov_v, 1, 1);
  gsl_matrix_view x = gsl_matrix_view_array(x_v, 1, 2);
  gsl_vector_view out = gsl_vector_view_array(out_v, 2);
  gauss_lik(&mean.vector, &cov.matrix, &x.matrix, &out.vector);
  EXPECT_TRUE(std::isnan(out_v[0]));
  EXPECT_TRUE(std::isnan(out_v[1]));
}

TEST(ObservationLikelihood, ColumnWithOneNaNIsMissingAsAWhole) {
  // Two states of a 2-d chain with determinants 1 and 4: the missing column
  // gives each 1e-6 / (its normaliser + 1e-6), whatever the means.
  auto model = make_model({{2, 2, IM_CONTINUOUS}});
  const double means[4] = {0, 0, 5, 5}, unit[4] = {1, 0, 0, 1}, wide[4] = {2, 0, 0, 2};
  im_set_B(model.get(), 0, means);
  im_set_cov(model.get(), 0, 0, unit);
  im_set_cov(model.get(), 0, 1, wide);
  sequence_ptr seq(imseq_new(model.get(), 1));
  const double x[2] = {0.3, NAN};
  imseq_set_obs(seq.get(), 0, 0, x);
  im_obslik(model.get(), seq.get());
  EXPECT_NEAR(lik(seq.get(), 0, 0), 1e-6 / (kTwoPi + 1e-6), 1e-6 * kFewUlps);
  EXPECT_NEAR(lik(seq.get(), 1, 0), 1e-6 / (2.0 * kTwoPi + 1e-6), 1e-6 * kFewUlps);
}

TEST(ObservationLikelihood, KnownStateOverridesObservation) {
  // Chain 0 discrete, chain 1 continuous 1-d; the known state wins whether
  // the observation is present, missing or wildly unlikely.
  auto model = make_model({{3, 2, IM_DISCRETE}, {2, 1, IM_CONTINUOUS}});
  const double B0[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, means[2] = {0, 1}, var = 1.0;
  im_set_B(model.get(), 0, B0);
  im_set_B(model.get(), 1, means);
  im_set_cov(model.get(), 1, 0, &var);
  im_set_cov(model.get(), 1, 1, &var);
  sequence_ptr seq(imseq_new(model.get(), 3));
  const double present = 1.0, far = 1e6;
  imseq_set_obs(seq.get(), 0, 0, &present);
  imseq_set_obs(seq.get(), 1, 2, &far);
  for (int t = 0; t < 3; ++t) imseq_set_state(seq.get(), 0, t, 2.0);
  imseq_set_state(seq.get(), 1, 2, 1.7);  // truncates to state 1
  im_obslik(model.get(), seq.get());
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(lik(seq.get(), 0, t), 0.0);
    EXPECT_EQ(lik(seq.get(), 1, t), 0.0);
    EXPECT_EQ(lik(seq.get(), 2, t), 1.0);
  }
  EXPECT_EQ(lik(seq.get(), 3, 2), 0.0);
  EXPECT_EQ(lik(seq.get(), 4, 2), 1.0);
  EXPECT_NE(lik(seq.get(), 4, 1), 1.0);  // step 1 of chain 1 not given: a density
}
