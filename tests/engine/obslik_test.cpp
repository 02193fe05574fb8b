#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_math.h>

#include "fixtures.h"

using fixtures::build_model;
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

TEST(GaussLik, DensityAtOnePointAndInputsUntouched) {
  // One column x against N(mean, cov): the density with 1e-6 added to its
  // normaliser, so below the bare density, and mean, cov and x only read.
  struct row {
    const char *what;
    std::vector<double> mean, cov, x;
    double expected, bare, tolerance;
  };
  // The inverse comes from an SVD: where x is off the mean, a few ulps of the
  // quadratic form, 1e-14 of the density's size.
  constexpr double kViaInverse = 1e-14;
  const row rows[] = {
      {"1-d unit, at the mean",
       {0},
       {1},
       {0},
       1.0 / (std::sqrt(kTwoPi) + 1e-6),
       1.0 / std::sqrt(kTwoPi),
       kFewUlps},
      {"2-d unit, at the mean",
       {0, 0},
       {1, 0, 0, 1},
       {0, 0},
       1.0 / (kTwoPi + 1e-6),
       1.0 / kTwoPi,
       kFewUlps},
      // diag(4, 1), x - mean = (2, 1): q = 1 + 1 = 2, |det| = 4.
      {"diag(4, 1), off the mean",
       {1, -1},
       {4, 0, 0, 1},
       {3, 0},
       std::exp(-1.0) / (std::sqrt(4.0) * kTwoPi + 1e-6),
       std::exp(-1.0) / (std::sqrt(4.0) * kTwoPi),
       kViaInverse},
      // [[0,1],[1,0]] has det -1: its absolute value enters.
      {"negative determinant, at the mean",
       {0.5, 0.5},
       {0, 1, 1, 0},
       {0.5, 0.5},
       1.0 / (kTwoPi + 1e-6),
       1.0 / kTwoPi,
       kFewUlps},
  };
  for (const row &r : rows) {
    std::vector<double> mean_v = r.mean, cov_v = r.cov, x_v = r.x, out_v(1);
    const size_t d = r.mean.size();
    gsl_vector_view mean = gsl_vector_view_array(mean_v.data(), d);
    gsl_matrix_view cov = gsl_matrix_view_array(cov_v.data(), d, d);
    gsl_matrix_view x = gsl_matrix_view_array(x_v.data(), d, 1);
    gsl_vector_view out = gsl_vector_view_array(out_v.data(), 1);
    gauss_lik(&mean.vector, &cov.matrix, &x.matrix, &out.vector);
    EXPECT_NEAR(out_v[0], r.expected, r.tolerance) << r.what;
    EXPECT_LT(out_v[0], r.bare) << r.what;
    EXPECT_EQ(mean_v, r.mean) << r.what;
    EXPECT_EQ(cov_v, r.cov) << r.what;
    EXPECT_EQ(x_v, r.x) << r.what;
  }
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
  auto model = build_model({{{2, 2, IM_CONTINUOUS}},
                            {},
                            {},
                            {},
                            {{0, 0, 5, 5}},
                            {{0, 0, {1, 0, 0, 1}}, {0, 1, {2, 0, 0, 2}}}});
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
  auto model = build_model({{{3, 2, IM_DISCRETE}, {2, 1, IM_CONTINUOUS}},
                            {},
                            {},
                            {},
                            {std::vector<double>(6, 0.5), {0, 1}},
                            {{1, fixtures::every_state, {1.0}}}});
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

namespace {

// gauss_lik on a d-dimensional N(0, v I) at three columns: the mean, the
// mean plus sqrt(v) in every component (q = d), and a missing column.
struct three_columns {
  double at_mean, one_sd, missing;
};

three_columns gauss_lik_diagonal(size_t d, double v) {
  gsl_vector *mean = gsl_vector_calloc(d);
  gsl_matrix *cov = gsl_matrix_calloc(d, d);
  for (size_t a = 0; a < d; ++a) gsl_matrix_set(cov, a, a, v);
  gsl_matrix *x = gsl_matrix_calloc(d, 3);
  const double offset = std::sqrt(v);
  for (size_t a = 0; a < d; ++a) gsl_matrix_set(x, a, 1, offset);
  gsl_matrix_set(x, 0, 2, NAN);
  gsl_vector *out = gsl_vector_alloc(3);
  gauss_lik(mean, cov, x, out);
  const three_columns r{gsl_vector_get(out, 0), gsl_vector_get(out, 1), gsl_vector_get(out, 2)};
  gsl_vector_free(mean);
  gsl_matrix_free(cov);
  gsl_matrix_free(x);
  gsl_vector_free(out);
  return r;
}

// The scale factor with the arithmetic of the formula as written.
double scale_as_written(size_t d, double v) {
  gsl_matrix *lu = gsl_matrix_calloc(d, d);
  for (size_t a = 0; a < d; ++a) gsl_matrix_set(lu, a, a, v);
  gsl_permutation *p = gsl_permutation_alloc(d);
  int sign = 0;
  gsl_linalg_LU_decomp(lu, p, &sign);
  const double det = gsl_linalg_LU_det(lu, sign);
  gsl_matrix_free(lu);
  gsl_permutation_free(p);
  return 1.0 / (std::sqrt(std::fabs(det) * gsl_pow_int(kTwoPi, static_cast<int>(d))) + 1e-6);
}

}  // namespace

TEST(GaussLik, FiniteNormaliserKeepsItsArithmeticBitForBit) {
  // Wherever sqrt(|det| (2 pi)^d) is a finite double the scale factor is
  // the formula's own, to the last bit: at the mean exp(0) = 1 leaves it
  // bare, and a missing column is 1e-6 times it.  Rows: small d; d = 300;
  // d = 386, the largest with (2 pi)^d finite; a determinant of 1e300; one
  // that underflows to 0 where the guard swamps the true normaliser anyway.
  struct row {
    size_t d;
    double v;
  };
  for (const row &r : {row{1, 1.0}, row{300, 1.0}, row{386, 1.0}, row{5, 1e60}, row{300, 0.01}}) {
    const double c = scale_as_written(r.d, r.v);
    ASSERT_TRUE(std::isfinite(c) && c > 0.0) << r.d;
    const three_columns got = gauss_lik_diagonal(r.d, r.v);
    EXPECT_EQ(got.at_mean, c) << r.d << " " << r.v;
    EXPECT_EQ(got.missing, 1e-6 * c) << r.d << " " << r.v;
  }
}

TEST(GaussLik, NormaliserOutOfRangeGoesThroughLogarithms) {
  // Rows where the formula as written gives 0 or NaN though the density is
  // a double: (2 pi)^d overflows (d = 387, 400); the determinant overflows
  // (1e360); the determinant underflows to a subnormal while the normaliser
  // is about 0.01; the determinant underflows and (2 pi)^d overflows (0 x
  // inf).  Reference in long double, where every intermediate is in range.
  struct row {
    size_t d;
    double v;
    bool lost_as_written;  // the formula as written gives 0 or NaN
  };
  for (const row &r : {row{387, 1.0, true}, row{400, 1.0, true}, row{6, 1e60, true},
                       row{386, 0.1555, false}, row{400, 0.1, true}}) {
    const double written = scale_as_written(r.d, r.v);
    EXPECT_TRUE(!r.lost_as_written || written == 0.0 || std::isnan(written)) << r.d;
    const long double d = static_cast<long double>(r.d), v = static_cast<long double>(r.v);
    const long double c = 1.0L / (std::pow(static_cast<long double>(kTwoPi) * v, d / 2) + 1e-6L);
    const long double offset = std::sqrt(r.v);  // the double gauss_lik_diagonal adds
    const long double q = d * offset * offset / v;
    const three_columns got = gauss_lik_diagonal(r.d, r.v);
    // The exponent, a few hundred at most, is formed to about 1e-14 of its
    // size; exp turns that absolute error into a relative one below 1e-11.
    constexpr long double kRelative = 1e-11L;
    EXPECT_NEAR(got.at_mean / c, 1.0L, kRelative) << r.d << " " << r.v;
    EXPECT_NEAR(got.one_sd / (c * std::exp(-0.5L * q)), 1.0L, kRelative) << r.d << " " << r.v;
    EXPECT_NEAR(got.missing / (1e-6L * c), 1.0L, kRelative) << r.d << " " << r.v;
  }
}

TEST(GaussLik, ExactlySingularCovarianceOfAnyDimension) {
  // diag(1, ..., 1, 0) factorises with an exact zero last pivot: |det| = 0,
  // so c = 1 / 1e-6 and a missing column gets 1e-6 c = 1, also where
  // (2 pi)^d overflows and 0 x inf would be NaN.  An observed column meets
  // no finite inverse and is NaN.
  for (size_t d : {2u, 400u}) {
    gsl_vector *mean = gsl_vector_calloc(d);
    gsl_matrix *cov = gsl_matrix_calloc(d, d);
    for (size_t a = 0; a + 1 < d; ++a) gsl_matrix_set(cov, a, a, 1.0);
    gsl_matrix *x = gsl_matrix_calloc(d, 2);
    gsl_matrix_set(x, 0, 1, NAN);
    gsl_vector *out = gsl_vector_alloc(2);
    gauss_lik(mean, cov, x, out);
    EXPECT_TRUE(std::isnan(gsl_vector_get(out, 0))) << d;
    EXPECT_NEAR(gsl_vector_get(out, 1), 1.0, kFewUlps) << d;
    gsl_vector_free(mean);
    gsl_matrix_free(cov);
    gsl_matrix_free(x);
    gsl_vector_free(out);
  }
}

// Off the mean, every dimension's density is exp(-0.5 q) c with
// q = sum_a x_a (sum_b P(a,b) x_b), x centred and P = pinv_svd(C), each sum
// taken in index order: to the bit, for correlated covariances of the small
// dimensions and of larger ones.
TEST(GaussLik, DensityKeepsItsArithmeticBitForBitInEveryDimension) {
  for (size_t d : {1, 2, 3, 4, 5, 9}) {
    SCOPED_TRACE(d);
    const size_t L = 7;
    gsl_vector *mean = gsl_vector_alloc(d);
    gsl_matrix *cov = gsl_matrix_alloc(d, d), *precision = gsl_matrix_alloc(d, d);
    gsl_matrix *x = gsl_matrix_alloc(d, L);
    for (size_t a = 0; a < d; ++a) {
      gsl_vector_set(mean, a, 0.3 * static_cast<double>(a) - 0.7);
      for (size_t b = 0; b < d; ++b)
        gsl_matrix_set(
            cov, a, b,
            a == b ? 1.5 + 0.1 * static_cast<double>(a) : 0.2 / (1.0 + static_cast<double>(a + b)));
      for (size_t t = 0; t < L; ++t)
        gsl_matrix_set(x, a, t, std::sin(static_cast<double>(3 * t + a + 1)));
    }
    gsl_matrix_set(x, d - 1, 4, NAN);
    gsl_vector *out = gsl_vector_alloc(L);
    ASSERT_EQ(gauss_lik(mean, cov, x, out), IM_SUCCESS);
    ASSERT_EQ(pinv_svd(cov, precision), IM_SUCCESS);
    gsl_matrix *lu = gsl_matrix_alloc(d, d);
    gsl_matrix_memcpy(lu, cov);
    gsl_permutation *p = gsl_permutation_alloc(d);
    int sign = 0;
    gsl_linalg_LU_decomp(lu, p, &sign);
    const double c = 1.0 / (std::sqrt(std::fabs(gsl_linalg_LU_det(lu, sign)) *
                                      gsl_pow_int(kTwoPi, static_cast<int>(d))) +
                            1e-6);
    for (size_t t = 0; t < L; ++t) {
      if (t == 4) {
        EXPECT_EQ(gsl_vector_get(out, t), 1e-6 * c);
        continue;
      }
      std::vector<double> centred(d);
      for (size_t a = 0; a < d; ++a) centred[a] = gsl_matrix_get(x, a, t) - gsl_vector_get(mean, a);
      double q = 0.0;
      for (size_t a = 0; a < d; ++a) {
        double y = 0.0;
        for (size_t b = 0; b < d; ++b) y += gsl_matrix_get(precision, a, b) * centred[b];
        q += centred[a] * y;
      }
      EXPECT_EQ(gsl_vector_get(out, t), std::exp(-0.5 * q) * c) << t;
    }
    gsl_permutation_free(p);
    gsl_matrix_free(lu);
    gsl_vector_free(out);
    gsl_matrix_free(x);
    gsl_matrix_free(precision);
    gsl_matrix_free(cov);
    gsl_vector_free(mean);
  }
}
