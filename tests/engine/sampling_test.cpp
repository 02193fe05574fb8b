#include <gtest/gtest.h>

#include <gsl/gsl_rng.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "fixtures.h"

using fixtures::build_model;
using fixtures::make_model;
using fixtures::model_ptr;
using fixtures::sequence_ptr;

/*
 * Distribution checks compare a sample statistic with its expected value
 * within kStandardErrors standard errors of that statistic.  Five standard
 * errors leave a chance below 1e-6 per comparison (normal approximation) of
 * failing a correct sampler, while every fault they guard against moves the
 * statistic by tens of standard errors.
 */
namespace {

constexpr double kStandardErrors = 5.0;

double mean_of(const std::vector<double> &x) {
  double s = 0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

double covariance_of(const std::vector<double> &x, const std::vector<double> &y) {
  const double mx = mean_of(x), my = mean_of(y);
  double s = 0;
  for (size_t k = 0; k < x.size(); ++k) s += (x[k] - mx) * (y[k] - my);
  return s / static_cast<double>(x.size() - 1);
}

// Restores what the tests change in GSL's process-wide state.
struct rng_environment_guard {
  ~rng_environment_guard() {
    unsetenv("GSL_RNG_TYPE");
    gsl_rng_default = gsl_rng_mt19937;
  }
};

// A generator type that records the seed it holds when it is first drawn
// from, so a test can see the seeds of the generators the sampler creates.
std::vector<unsigned long> recorded_seeds;
struct recording_state {
  std::uint64_t x;
  unsigned long seed;
  bool drawn;
};
void recording_set(void *state, unsigned long seed) {
  auto *s = static_cast<recording_state *>(state);
  s->x = 0x9E3779B97F4A7C15ull * (seed + 1);
  s->seed = seed;
  s->drawn = false;
}
unsigned long recording_get(void *state) {
  auto *s = static_cast<recording_state *>(state);
  if (!s->drawn) recorded_seeds.push_back(s->seed);
  s->drawn = true;
  s->x ^= s->x << 13;
  s->x ^= s->x >> 7;
  s->x ^= s->x << 17;
  return static_cast<unsigned long>(s->x >> 32);
}
double recording_get_double(void *state) {
  return static_cast<double>(recording_get(state)) / 4294967296.0;
}
const gsl_rng_type recording_type = {
    "recording",   0xffffffffUL,        0, sizeof(recording_state), recording_set,
    recording_get, recording_get_double};

// sample_gaussian into a d x count matrix.
std::vector<double> gaussian(int count, std::vector<double> mean, std::vector<double> cov) {
  const size_t d = mean.size();
  std::vector<double> out(d * static_cast<size_t>(count));
  gsl_vector_view m = gsl_vector_view_array(mean.data(), d);
  gsl_matrix_view c = gsl_matrix_view_array(cov.data(), d, d);
  gsl_matrix_view o = gsl_matrix_view_array(out.data(), d, static_cast<size_t>(count));
  EXPECT_EQ(sample_gaussian(count, &m.vector, &c.matrix, &o.matrix), 0);
  return out;
}

std::vector<double> row_of(const gsl_matrix *m, size_t r) {
  std::vector<double> v(m->size2);
  for (size_t c = 0; c < m->size2; ++c) v[c] = gsl_matrix_get(m, r, c);
  return v;
}

bool same_or_both_nan(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

TEST(SampleGaussian, MeanAndCovarianceAreTheGivenOnes) {
  // Guards the draws' scale and centre: drawing 2g - 1 for a standard normal
  // g would shift the mean by -U diag(sqrt(s)) 1 and scale the covariance by
  // 4, both far outside these tolerances.
  constexpr int n = 20000;
  const std::vector<double> mean = {1.0, -2.0}, cov = {4.0, 1.2, 1.2, 1.0};
  const std::vector<double> out = gaussian(n, mean, cov);
  const std::vector<double> x(out.begin(), out.begin() + n), y(out.begin() + n, out.end());
  EXPECT_NEAR(mean_of(x), mean[0], kStandardErrors * std::sqrt(cov[0] / n));
  EXPECT_NEAR(mean_of(y), mean[1], kStandardErrors * std::sqrt(cov[3] / n));
  // Standard error of a sample covariance entry (a, b) of a normal vector:
  // sqrt((C_aa C_bb + C_ab^2) / n).
  auto se = [&](double aa, double bb, double ab) {
    return kStandardErrors * std::sqrt((aa * bb + ab * ab) / n);
  };
  EXPECT_NEAR(covariance_of(x, x), cov[0], se(cov[0], cov[0], cov[0]));
  EXPECT_NEAR(covariance_of(y, y), cov[3], se(cov[3], cov[3], cov[3]));
  EXPECT_NEAR(covariance_of(x, y), cov[1], se(cov[0], cov[3], cov[1]));
}

TEST(SampleGaussian, ZeroCovarianceGivesTheMean) {
  const std::vector<double> out = gaussian(4, {3.0, -1.5}, {0, 0, 0, 0});
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(out[j], 3.0);
    EXPECT_EQ(out[4 + j], -1.5);
  }
}

TEST(SampleGaussian, UnusableArgumentsGiveNaN) {
  struct row {
    const char *what;
    int count;
    size_t d, columns;
    std::vector<double> cov;
  };
  const row rows[] = {
      {"NaN covariance", 3, 2, 3, {1, 0, 0, NAN}},
      {"infinite covariance", 3, 2, 3, {INFINITY, 0, 0, 1}},
      {"count differs from the columns", 2, 2, 3, {1, 0, 0, 1}},
      {"count of 0", 0, 2, 3, {1, 0, 0, 1}},
  };
  for (const row &r : rows) {
    std::vector<double> mean(r.d, 0.0), cov = r.cov, out(r.d * r.columns, 0.0);
    gsl_vector_view m = gsl_vector_view_array(mean.data(), r.d);
    gsl_matrix_view c = gsl_matrix_view_array(cov.data(), r.d, r.d);
    gsl_matrix_view o = gsl_matrix_view_array(out.data(), r.d, r.columns);
    EXPECT_EQ(sample_gaussian(r.count, &m.vector, &c.matrix, &o.matrix), 0);
    for (double v : out) EXPECT_TRUE(std::isnan(v)) << r.what;
  }
}

TEST(SampleGaussian, EveryGeneratorGetsItsOwnSeedFromTheDefaultType) {
  // Many calls within one clock tick: with the clock alone as seed they all
  // drew the same stream.  sample_gaussian takes the type in force and does
  // not run GSL's set-up, so GSL_RNG_TYPE does not reach it.
  rng_environment_guard guard;
  setenv("GSL_RNG_TYPE", "taus2", 1);
  gsl_rng_default = &recording_type;
  recorded_seeds.clear();
  constexpr int calls = 200;
  for (int k = 0; k < calls; ++k) gaussian(2, {0.0}, {1.0});
  EXPECT_EQ(gsl_rng_default, &recording_type);
  ASSERT_EQ(recorded_seeds.size(), static_cast<size_t>(calls));
  EXPECT_EQ(std::set<unsigned long>(recorded_seeds.begin(), recorded_seeds.end()).size(),
            static_cast<size_t>(calls));
}

TEST(SampleGaussian, SuccessiveCallsDrawDifferentSamples) {
  std::set<std::vector<double>> samples;
  constexpr int calls = 200;
  for (int k = 0; k < calls; ++k) samples.insert(gaussian(3, {0.0}, {1.0}));
  EXPECT_EQ(samples.size(), static_cast<size_t>(calls));
}

namespace {

// Three chains with deterministic paths and outputs:
//   chain 0, discrete, 3 states, 2 symbols: starts in 2, steps a -> a + 1 mod 3;
//   chain 1, discrete, 3 states, 4 symbols: starts in 0, then copies chain 0's
//     previous state through T(0, 1) = 1, A{0,1} = I;
//   chain 2, code 67, 1 state: its obs row must keep its contents.
// Every row of B holds a single nonzero entry.
model_ptr deterministic_model() {
  const std::vector<double> cyclic = {0, 1, 0, 0, 0, 1, 1, 0, 0},
                            identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<double> uniform3(9, 1.0), ones(3, 1.0);
  return build_model({{{3, 2, IM_DISCRETE}, {3, 4, IM_DISCRETE}, {1, 1, 67.0}},
                      {{0, 0, cyclic},
                       {0, 1, identity},
                       {1, 0, uniform3},
                       {1, 1, uniform3},
                       {0, 2, ones},
                       {1, 2, ones},
                       {2, 0, ones},
                       {2, 1, ones},
                       {2, 2, {1}}},
                      {1, 1, 0, 0, 0, 0, 0, 0, 1},
                      {0, 0, 1, 1, 0, 0, 1},
                      {{0, 1, 1, 0, 0, 1}, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}, {1}},
                      {}});
}

}  // namespace

TEST(ImSample, SingleNonzeroWeightsAreAlwaysTaken) {
  auto model = deterministic_model();
  constexpr int L = 7;
  const double chain0[L] = {2, 0, 1, 2, 0, 1, 2}, chain1[L] = {0, 2, 0, 1, 2, 0, 1};
  const double symbol_of0[3] = {1, 0, 1}, symbol_of1[3] = {3, 0, 2};
  for (int repeat = 0; repeat < 20; ++repeat) {
    sequence_ptr seq(imseq_new(model.get(), L));
    gsl_matrix_set_all(seq->states, 7.0);
    gsl_matrix_set_all(seq->obs, 42.0);
    EXPECT_EQ(im_sample(model.get(), seq.get()), 0);
    for (int t = 0; t < L; ++t) {
      EXPECT_EQ(gsl_matrix_get(seq->states, 0, t), chain0[t]) << t;
      EXPECT_EQ(gsl_matrix_get(seq->states, 1, t), chain1[t]) << t;
      EXPECT_EQ(gsl_matrix_get(seq->states, 2, t), 0.0) << t;
      EXPECT_EQ(gsl_matrix_get(seq->obs, 0, t), symbol_of0[static_cast<int>(chain0[t])]) << t;
      EXPECT_EQ(gsl_matrix_get(seq->obs, 1, t), symbol_of1[static_cast<int>(chain1[t])]) << t;
      EXPECT_EQ(gsl_matrix_get(seq->obs, 2, t), 42.0) << t;
    }
  }
}

TEST(ImSample, InitialStatesFollowPiAndUseNothingElse) {
  // L = 1 with a NaN influence: only Pi is read.
  auto model = make_model({{3, 1, IM_DISCRETE}, {2, 1, IM_DISCRETE}});
  const double Pi[5] = {0.2, 0.5, 0.3, 0.7, 0.3};
  im_set_Pi(model.get(), Pi);
  const double B0[3] = {1, 1, 1}, B1[2] = {1, 1};
  im_set_B(model.get(), 0, B0);
  im_set_B(model.get(), 1, B1);
  gsl_matrix_set_all(model->influence, NAN);
  constexpr int draws = 4000;
  std::vector<int> counts(5, 0);
  const int offset[2] = {0, 3};
  for (int k = 0; k < draws; ++k) {
    sequence_ptr seq(imseq_new(model.get(), 1));
    im_sample(model.get(), seq.get());
    for (int i = 0; i < 2; ++i) {
      const double s = gsl_matrix_get(seq->states, i, 0);
      ASSERT_FALSE(std::isnan(s));
      ++counts[offset[i] + static_cast<int>(s)];
    }
  }
  for (int s = 0; s < 5; ++s) {
    const double p = Pi[s];
    EXPECT_NEAR(counts[s] / static_cast<double>(draws), p,
                kStandardErrors * std::sqrt(p * (1 - p) / draws))
        << s;
  }
}

TEST(ImSample, SymbolsFollowTheRowOfB) {
  // Two states and three symbols; the path stays in state 0.
  const std::vector<double> B = {0.2, 0.3, 0.5, 1, 0, 0};
  auto model = build_model({{{2, 3, IM_DISCRETE}}, {{0, 0, {1, 0, 1, 0}}}, {1}, {1, 0}, {B}, {}});
  constexpr int L = 6000;
  sequence_ptr seq(imseq_new(model.get(), L));
  im_sample(model.get(), seq.get());
  std::vector<int> counts(3, 0);
  for (int t = 0; t < L; ++t) ++counts[static_cast<int>(gsl_matrix_get(seq->obs, 0, t))];
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(counts[k] / static_cast<double>(L), B[k],
                kStandardErrors * std::sqrt(B[k] * (1 - B[k]) / L))
        << k;
}

namespace {

// One continuous chain of two outputs that alternates between its two states.
model_ptr alternating_gaussian_model(const double means[4], const double cov[4]) {
  return build_model({{{2, 2, IM_CONTINUOUS}},
                      {{0, 0, {0, 1, 1, 0}}},
                      {1},
                      {1, 0},
                      {{means, means + 4}},
                      {{0, fixtures::every_state, {cov, cov + 4}}}});
}

}  // namespace

TEST(ImSample, EveryContinuousStepGetsItsStatesColumn) {
  const double means[4] = {10, -10, 20, -20}, zero[4] = {0, 0, 0, 0};
  auto model = alternating_gaussian_model(means, zero);
  sequence_ptr seq(imseq_new(model.get(), 5));
  im_sample(model.get(), seq.get());
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(gsl_matrix_get(seq->states, 0, t), t % 2);
    EXPECT_EQ(gsl_matrix_get(seq->obs, 0, t), means[2 * (t % 2)]) << t;
    EXPECT_EQ(gsl_matrix_get(seq->obs, 1, t), means[2 * (t % 2) + 1]) << t;
  }
}

TEST(ImSample, StatesGetIndependentStandardNoise) {
  // Unit covariance, zero means, many short sequences: the j-th visits of
  // state 0 and state 1 came from one stream when the generators of one call
  // shared the clock seed (correlation 1), and the 2g - 1 draws had mean -1
  // and variance 4.
  const double means[4] = {0, 0, 0, 0}, unit[4] = {1, 0, 0, 1};
  auto model = alternating_gaussian_model(means, unit);
  constexpr int L = 40, calls = 100, n = calls * L / 2;
  std::vector<double> even, odd;
  for (int k = 0; k < calls; ++k) {
    sequence_ptr seq(imseq_new(model.get(), L));
    im_sample(model.get(), seq.get());
    const std::vector<double> x = row_of(seq->obs, 0);
    for (int t = 0; t < L; ++t) (t % 2 ? odd : even).push_back(x[t]);
  }
  const double tolerance_mean = kStandardErrors / std::sqrt(n);
  const double tolerance_variance = kStandardErrors * std::sqrt(2.0 / n);
  for (const std::vector<double> *s : {&even, &odd}) {
    EXPECT_NEAR(mean_of(*s), 0.0, tolerance_mean);
    EXPECT_NEAR(covariance_of(*s, *s), 1.0, tolerance_variance);
  }
  // The sample correlation of independent pairs has standard error 1/sqrt(n).
  EXPECT_NEAR(covariance_of(even, odd), 0.0, tolerance_mean);
}

TEST(ImSample, SuccessiveCallsDrawDifferentPaths) {
  auto model = build_model(
      {{{2, 2, IM_DISCRETE}}, {{0, 0, {0.5, 0.5, 0.5, 0.5}}}, {1}, {0.5, 0.5}, {{1, 0, 0, 1}}, {}});
  // Two fair 64-step paths coincide with probability 2^-64 unless their
  // generators repeat one stream.
  sequence_ptr first(imseq_new(model.get(), 64)), second(imseq_new(model.get(), 64));
  im_sample(model.get(), first.get());
  im_sample(model.get(), second.get());
  EXPECT_NE(row_of(first->states, 0), row_of(second->states, 0));
}

TEST(ImSample, EnvironmentSelectsTheGeneratorTypeOfLaterDraws) {
  rng_environment_guard guard;
  auto model = deterministic_model();
  sequence_ptr seq(imseq_new(model.get(), 2));
  setenv("GSL_RNG_TYPE", "taus2", 1);
  im_sample(model.get(), seq.get());
  EXPECT_EQ(gsl_rng_default, gsl_rng_taus2);
  unsetenv("GSL_RNG_TYPE");
  im_sample(model.get(), seq.get());
  EXPECT_EQ(gsl_rng_default, gsl_rng_mt19937);
}

TEST(ImSample, UnknownGeneratorTypeDrawsNothing) {
  // GSL's set-up would call its error handler; instead nothing is drawn, the
  // type in force stays, and everything im_sample writes is NaN.
  rng_environment_guard guard;
  auto model = deterministic_model();
  sequence_ptr seq(imseq_new(model.get(), 3));
  gsl_matrix_set_all(seq->obs, 42.0);
  setenv("GSL_RNG_TYPE", "no-such-generator", 1);
  EXPECT_EQ(im_sample(model.get(), seq.get()), 0);
  EXPECT_EQ(gsl_rng_default, gsl_rng_mt19937);
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(gsl_matrix_get(seq->states, i, t)));
    EXPECT_TRUE(std::isnan(gsl_matrix_get(seq->obs, 0, t)));
    EXPECT_TRUE(std::isnan(gsl_matrix_get(seq->obs, 1, t)));
    EXPECT_EQ(gsl_matrix_get(seq->obs, 2, t), 42.0);
  }
}

TEST(ImSample, WeightsThatAdmitNoDrawGiveNaN) {
  // One chain of two states over three steps.  A state that cannot be drawn
  // is NaN and feeds nothing forward; its step's output is NaN as well.
  struct row {
    const char *what;
    double code;
    std::vector<double> Pi, A, B;
    std::vector<double> states, first_obs_row;
  };
  const double nan = NAN;
  const row rows[] = {
      {"zero Pi",
       IM_DISCRETE,
       {0, 0},
       {1, 0, 0, 1},
       {1, 0, 0, 1},
       {nan, nan, nan},
       {nan, nan, nan}},
      {"negative Pi",
       IM_DISCRETE,
       {-0.5, 1.5},
       {1, 0, 0, 1},
       {1, 0, 0, 1},
       {nan, nan, nan},
       {nan, nan, nan}},
      {"NaN Pi",
       IM_DISCRETE,
       {nan, 1},
       {1, 0, 0, 1},
       {1, 0, 0, 1},
       {nan, nan, nan},
       {nan, nan, nan}},
      {"zero predictive",
       IM_DISCRETE,
       {1, 0},
       {0, 0, 0, 1},
       {1, 0, 0, 1},
       {0, nan, nan},
       {0, nan, nan}},
      {"zero row of B", IM_DISCRETE, {0, 1}, {0, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 1}, {nan, 0, nan}},
      {"infinite row of B",
       IM_DISCRETE,
       {1, 0},
       {1, 0, 0, 1},
       {INFINITY, 1, 0, 1},
       {0, 0, 0},
       {nan, nan, nan}},
      {"continuous, zero Pi",
       IM_CONTINUOUS,
       {0, 0},
       {1, 0, 0, 1},
       {5, 6},
       {nan, nan, nan},
       {nan, nan, nan}},
      {"continuous, zero predictive",
       IM_CONTINUOUS,
       {1, 0},
       {0, 0, 0, 1},
       {5, 6},
       {0, nan, nan},
       {5, nan, nan}},
  };
  for (const row &r : rows) {
    std::vector<fixtures::cov_block> cov;
    if (r.code == IM_CONTINUOUS) cov.push_back({0, fixtures::every_state, {0}});
    const fixtures::chain ch = {2, r.code == IM_CONTINUOUS ? 1 : 2, r.code};
    auto model = build_model({{ch}, {{0, 0, r.A}}, {1}, r.Pi, {r.B}, cov});
    sequence_ptr seq(imseq_new(model.get(), 3));
    EXPECT_EQ(im_sample(model.get(), seq.get()), 0);
    for (int t = 0; t < 3; ++t) {
      EXPECT_TRUE(same_or_both_nan(gsl_matrix_get(seq->states, 0, t), r.states[t]))
          << r.what << " t=" << t;
      EXPECT_TRUE(same_or_both_nan(gsl_matrix_get(seq->obs, 0, t), r.first_obs_row[t]))
          << r.what << " t=" << t;
    }
  }
}
