// Matrices the module lets through as covariances, on which GSL's SVD used
// to stop converging and call its error handler, which aborts the host
// process.  While each test runs, a recording handler stands in for the
// default one, so a report fails the test instead of ending it.
#include <gtest/gtest.h>

#include <gsl/gsl_errno.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "trellfit.h"

namespace {

std::vector<std::string> &gsl_reports() {
  static std::vector<std::string> reports;
  return reports;
}

void record_gsl_error(const char *reason, const char *file, int line, int) {
  gsl_reports().push_back(std::string(reason) + " (" + file + ":" + std::to_string(line) + ")");
}

class NoGslError : public ::testing::Test {
 protected:
  void SetUp() override {
    gsl_reports().clear();
    previous_ = gsl_set_error_handler(&record_gsl_error);
  }
  void TearDown() override { gsl_set_error_handler(previous_); }

 private:
  gsl_error_handler_t *previous_ = nullptr;
};

// A 6 x 6 symmetric matrix found by a random sweep: every entry 0 or
// between 1e-60 and 1e60 in magnitude, as the gateway accepts them, with
// zero rows and a zero diagonal entry under a tiny off-diagonal one.
std::vector<double> zero_diagonal_covariance() {
  std::vector<double> c(36, 0.0);
  auto set = [&c](int r, int k, double v) { c[r * 6 + k] = c[k * 6 + r] = v; };
  set(0, 1, -2.3712778997553206e-25);
  set(0, 3, 2.5565612939389504e+26);
  set(1, 1, -1.003739958188449e+34);
  set(1, 2, 2.1806965355636736e-38);
  set(2, 5, 2.1138731927746995e-38);
  set(3, 3, 1.0606044129748323e+56);
  return c;
}

}  // namespace

TEST_F(NoGslError, ZeroDiagonalCovarianceOfWideRange) {
  std::vector<double> cov = zero_diagonal_covariance();
  std::vector<double> mean(6, 0.0), x(6, 1.0), out(1, -1.0);
  gsl_matrix_view C = gsl_matrix_view_array(cov.data(), 6, 6);
  gsl_vector_view m = gsl_vector_view_array(mean.data(), 6);
  gsl_matrix_view X = gsl_matrix_view_array(x.data(), 6, 1);
  gsl_vector_view o = gsl_vector_view_array(out.data(), 1);
  gauss_lik(&m.vector, &C.matrix, &X.matrix, &o.vector);
  EXPECT_TRUE(gsl_reports().empty()) << gsl_reports().front();
  // Two zero rows make it singular: no finite pseudo-inverse, hence NaN.
  EXPECT_TRUE(std::isnan(out[0]));
}

// Random square matrices of sizes 1 to 6 in three families: symmetric with
// zeros and magnitudes 1e-60 to 1e60 (what the gateway accepts), any
// finite double magnitude, and re-estimated covariances (a weighted
// scatter of observations within 1e30 whose components differ in scale by
// up to 1e180, plus the ridge).  None may reach the error handler.
TEST_F(NoGslError, RandomExtremeMatricesDecompose) {
  std::mt19937_64 rng(20261221);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  auto sign = [&rng]() { return rng() % 2 ? 1.0 : -1.0; };
  constexpr int kPerFamily = 20000;
  for (int family = 0; family < 3; ++family)
    for (int k = 0; k < kPerFamily; ++k) {
      const size_t d = 1 + rng() % 6;
      std::vector<double> a(d * d, 0.0), p(d * d);
      if (family == 0) {
        for (size_t r = 0; r < d; ++r)
          for (size_t c = r; c < d; ++c)
            if (rng() % 5 >= 2)
              a[r * d + c] = a[c * d + r] = sign() * std::pow(10.0, 120 * unit(rng) - 60);
      } else if (family == 1) {
        for (double &v : a) v = sign() * std::pow(10.0, 628 * unit(rng) - 320);
      } else {
        const size_t L = 1 + rng() % 8;
        std::vector<double> scale(d), mean(d, 0.0), w(L);
        for (double &s : scale) s = rng() % 3 == 0 ? 0.0 : std::pow(10.0, 180 * unit(rng) - 150);
        double total = 1e-6;
        for (double &x : w) total += x = unit(rng);
        std::vector<double> obs(L * d);
        for (size_t t = 0; t < L; ++t)
          for (size_t i = 0; i < d; ++i) {
            obs[t * d + i] = std::fmax(-1e30, std::fmin(1e30, normal(rng) * scale[i]));
            mean[i] += w[t] * obs[t * d + i] / total;
          }
        for (size_t i = 0; i < d; ++i)
          for (size_t j = 0; j < d; ++j) {
            double s = 0.0;
            for (size_t t = 0; t < L; ++t) s += w[t] * obs[t * d + i] * obs[t * d + j];
            a[i * d + j] = s / total - mean[i] * mean[j] + (i == j ? 0.009999999776482582 : 0.0);
          }
      }
      gsl_matrix_view A = gsl_matrix_view_array(a.data(), d, d);
      gsl_matrix_view P = gsl_matrix_view_array(p.data(), d, d);
      pinv_svd(&A.matrix, &P.matrix);
      ASSERT_TRUE(gsl_reports().empty())
          << "family " << family << ", case " << k << ": " << gsl_reports().front();
    }
}

// Covariances whose components differ in scale by far more than the
// precision of a double, as a fit of observations in different units
// re-estimates them: rescaling by the largest entry alone made their small
// entries vanish, so they had no pseudo-inverse and every likelihood was
// NaN.  Each has an exact inverse; balanced by powers of two both are well
// conditioned (condition below 10), so a few ulps of error at most, well
// inside a relative 1e-12.
TEST_F(NoGslError, ScalesFarApartKeepTheirInverse) {
  struct inverse_case {
    std::vector<double> matrix, inverse;
  };
  const std::vector<inverse_case> table = {
      {{1e40, 0, 0, 1}, {1e-40, 0, 0, 1}},
      {{1e60, 0, 0, 0.01}, {1e-60, 0, 0, 100}},
      // det = 1e58: inverse [0.02, -1e29; -1e29, 1e60] / 1e58.
      {{1e60, 1e29, 1e29, 0.02}, {2e-60, -1e-29, -1e-29, 100}},
  };
  for (const inverse_case &c : table) {
    std::vector<double> a = c.matrix, p(4, -1.0);
    gsl_matrix_view A = gsl_matrix_view_array(a.data(), 2, 2);
    gsl_matrix_view P = gsl_matrix_view_array(p.data(), 2, 2);
    pinv_svd(&A.matrix, &P.matrix);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(p[k], c.inverse[k], 1e-12 * std::fabs(c.inverse[k]))
          << c.matrix[0] << " entry " << k;
  }
  EXPECT_TRUE(gsl_reports().empty());
}
