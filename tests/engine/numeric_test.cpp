#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <gsl/gsl_linalg.h>

#include "trellfit.h"

namespace {

// Products of a pseudo-inverse with small, well-conditioned matrices
// (condition number below 10): an SVD and two products lose a few dozen
// ulps at most, far below this.
constexpr double kInverseTolerance = 1e-12;

struct matrix {
  size_t rows, cols;
  std::vector<double> v;
  gsl_matrix_view view() { return gsl_matrix_view_array(v.data(), rows, cols); }
};

matrix pinv(matrix a) {
  matrix result{a.cols, a.rows, std::vector<double>(a.rows * a.cols, -1.0)};
  gsl_matrix_view in = a.view(), out = result.view();
  pinv_svd(&in.matrix, &out.matrix);
  return result;
}

void expect_near(const matrix &actual, const std::vector<double> &expected) {
  ASSERT_EQ(actual.v.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(actual.v[k], expected[k], kInverseTolerance) << k;
}

matrix product(const matrix &a, const matrix &b) {
  matrix c{a.rows, b.cols, std::vector<double>(a.rows * b.cols, 0.0)};
  for (size_t i = 0; i < a.rows; ++i)
    for (size_t j = 0; j < b.cols; ++j)
      for (size_t k = 0; k < a.cols; ++k)
        c.v[i * b.cols + j] += a.v[i * a.cols + k] * b.v[k * b.cols + j];
  return c;
}

}  // namespace

TEST(NormalizeRows, ZeroRowStaysZeroAndSignsStay) {
  double m[4] = {0.0, 0.0, 1.0, -3.0};
  gsl_matrix_view view = gsl_matrix_view_array(m, 2, 2);
  EXPECT_EQ(normalize_rows(&view.matrix), 0);
  EXPECT_EQ(m[0], 0.0);
  EXPECT_EQ(m[1], 0.0);
  // One reciprocal and one product per entry: within 2 ulps of the values.
  const double factor = 1.0 / (4.0 + 1e-10);
  EXPECT_DOUBLE_EQ(m[2], factor);
  EXPECT_DOUBLE_EQ(m[3], -3.0 * factor);
  EXPECT_LT(std::fabs(m[2]) + std::fabs(m[3]), 1.0);
}

TEST(PseudoInverse, OfNonsingularSquareIsInverse) {
  const matrix a{3, 3, {2, 1, 0, 0, 1, 3, 1, 0, 1}};
  const matrix p = pinv(a);
  expect_near(product(p, a), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  expect_near(product(a, p), {1, 0, 0, 0, 1, 0, 0, 0, 1});
}

TEST(PseudoInverse, TallAndWideMatchMoorePenrose) {
  // A = [1 0; 0 1; 1 1]: (A'A)^-1 A' = [2 -1 1; -1 2 1] / 3, and the wide A'
  // has the transpose of that.
  const matrix tall{3, 2, {1, 0, 0, 1, 1, 1}};
  const std::vector<double> tall_pinv = {2.0 / 3, -1.0 / 3, 1.0 / 3, -1.0 / 3, 2.0 / 3, 1.0 / 3};
  const matrix p = pinv(tall);
  expect_near(p, tall_pinv);
  expect_near(product(p, tall), {1, 0, 0, 1});

  const matrix wide{2, 3, {1, 0, 1, 0, 1, 1}};
  const matrix q = pinv(wide);
  expect_near(q, {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3, 1.0 / 3, 1.0 / 3});
  expect_near(product(wide, q), {1, 0, 0, 1});
}

TEST(PseudoInverse, WithoutFinitePseudoInverseIsAllNaN) {
  struct row {
    const char *what;
    matrix a;
  };
  const row rows[] = {
      {"zero matrix", {2, 2, {0, 0, 0, 0}}},
      {"zero column", {3, 2, {1, 0, 2, 0, 3, 0}}},
      {"rank one, wide", {2, 3, {1, 2, 3, 0, 0, 0}}},
      {"infinite entry", {2, 2, {1, INFINITY, 0, 1}}},
      {"NaN entry", {2, 2, {1, 0, NAN, 1}}},
  };
  for (const row &r : rows) {
    const matrix p = pinv(r.a);
    for (double x : p.v) EXPECT_TRUE(std::isnan(x)) << r.what;
  }
}

TEST(PseudoInverse, ResultOfWrongShapeIsAllNaN) {
  matrix a{2, 2, {1, 0, 0, 1}};
  std::vector<double> out(3, 0.0);
  gsl_matrix_view in = a.view();
  gsl_matrix_view result = gsl_matrix_view_array(out.data(), 1, 3);
  EXPECT_EQ(pinv_svd(&in.matrix, &result.matrix), 0);
  for (double x : out) EXPECT_TRUE(std::isnan(x));
}

// Finite matrices on which a plain GSL SVD fails to converge and aborts the
// process through the default error handler.
matrix badly_scaled(size_t n, double magnitude) {
  matrix a{n, n, std::vector<double>(n * n)};
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= n; ++j)
      a.v[(i - 1) * n + j - 1] =
          magnitude * (i == j ? 2.0 : static_cast<double>((i + j) % 3) * 0.3 - 0.4);
  return a;
}

TEST(PseudoInverse, ExtremeMagnitudesDecompose) {
  for (double magnitude : {1e154, 1e200, 1e300}) {
    const matrix huge = badly_scaled(5, magnitude), unit = badly_scaled(5, 1.0);
    const matrix p_huge = pinv(huge), p_unit = pinv(unit);
    // pinv(c A) = pinv(A) / c, up to the rounding of the two decompositions.
    for (size_t k = 0; k < 25; ++k)
      EXPECT_NEAR(p_huge.v[k] * magnitude, p_unit.v[k], kInverseTolerance) << magnitude << " " << k;
  }
  // One normal entry among subnormal ones: singular in double precision, so
  // there is no finite pseudo-inverse, but the decomposition must finish.
  matrix mixed{8, 8, std::vector<double>(64)};
  for (size_t k = 0; k < 64; ++k) mixed.v[k] = 1e-321 * static_cast<double>(1 + (k * 7919) % 7);
  mixed.v[0] = 1.0;
  for (double x : pinv(mixed).v) EXPECT_TRUE(std::isnan(x));
}

TEST(SampleGaussianExtremes, HugeCovarianceDecomposes) {
  // C = 1e200 A, A = badly_scaled(5, 1) symmetric and diagonally dominant.
  // With z_j = x_j / 1e100 the two draws give q = sum_j z_j' A^-1 z_j, a
  // chi-square of 10 degrees of freedom: below 0.1 with probability about
  // 3e-9, above 100 about 1e-16.  A draw that is NaN, zero or off by a
  // factor of the covariance's scale lands far outside.
  constexpr double kScale = 1e200, kSpread = 1e100;
  matrix cov = badly_scaled(5, kScale), unit = badly_scaled(5, 1.0);
  std::vector<double> mean_v(5, 0.0), out_v(10);
  gsl_vector_view mean = gsl_vector_view_array(mean_v.data(), 5);
  gsl_matrix_view cov_view = cov.view(), out = gsl_matrix_view_array(out_v.data(), 5, 2);
  ASSERT_EQ(sample_gaussian(2, &mean.vector, &cov_view.matrix, &out.matrix), 0);
  for (double x : out_v) ASSERT_TRUE(std::isfinite(x));

  gsl_matrix_view a = unit.view();
  ASSERT_EQ(gsl_linalg_cholesky_decomp1(&a.matrix), 0);
  double q = 0;
  for (size_t j = 0; j < 2; ++j) {
    std::vector<double> z(5), solved(5);
    for (size_t k = 0; k < 5; ++k) z[k] = out_v[k * 2 + j] / kSpread;
    gsl_vector_view zv = gsl_vector_view_array(z.data(), 5),
                    sv = gsl_vector_view_array(solved.data(), 5);
    gsl_linalg_cholesky_solve(&a.matrix, &zv.vector, &sv.vector);
    for (size_t k = 0; k < 5; ++k) q += z[k] * solved[k];
  }
  EXPECT_GT(q, 0.1);
  EXPECT_LT(q, 100.0);
}
