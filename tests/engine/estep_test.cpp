/*
 * Checks im_estep against a plain second computation of the same quantities. A test builds a model
 * and a sequence with the fixtures, runs im_estep, which fills tables in the sequence and adds
 * statistics to the model, and then compares the results with reference_estep or with values
 * worked out by hand. reference_estep reads the obslik the engine has written, so it has to run
 * after im_estep and cannot tell whether the likelihoods themselves are right. backward_is_full
 * tells it whether this build has a full backward pass. Comparisons are exact where both sides do
 * the same arithmetic in the same order, and within a tolerance where the order may differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "configuration.h"
#include "fixtures.h"

using fixtures::backward_is_full;
using fixtures::build_model;
using fixtures::chain;
using fixtures::make_random_model;
using fixtures::make_random_sequence;
using fixtures::sequence_ptr;

namespace {

using table = std::vector<std::vector<double>>;  // [row][column]

// The result is a snapshot: a table taken before a second im_estep keeps the old values while the
// engine updates the matrix in place.
table copy_of(const gsl_matrix *m) {
  table out(m->size1, std::vector<double>(m->size2));
  for (size_t r = 0; r < m->size1; ++r)
    for (size_t c = 0; c < m->size2; ++c) out[r][c] = gsl_matrix_get(m, r, c);
  return out;
}

// The forward-backward recursions and two-slice sums written step by step,
// straight from their definitions, on the obslik the engine computed.
struct reference {
  // The layouts follow the engine's: alpha, scale and gamma are [step][state], beta is
  // [state][step], and trans is [from state][to state]. States of all chains share one index.
  table alpha, scale, beta, gamma, trans;
};

// Missing observations and given states get no special treatment here; their effect enters only
// through obslik. Without full_backward, beta stays at one, and gamma and trans then follow from
// the same formulas.
reference reference_estep(const influence_model *model, const im_sequence *seq,
                          bool full_backward) {
  const size_t L = seq->alpha->size1, S = seq->alpha->size2, N = model->n_states->size;
  const table lik = copy_of(seq->obslik), infl = copy_of(model->influence);
  // Maps the joint state index to its chain: chains of 3, 2 and 1 states give 0, 0, 0, 1, 1, 2.
  std::vector<size_t> chain_of(S);
  for (size_t c = 0; c < N; ++c)
    for (size_t k = 0; k < gsl_vector_get(model->n_states, c); ++k)
      chain_of[static_cast<size_t>(gsl_vector_get(model->state_offset, c)) + k] = c;
  reference r;
  r.alpha.assign(L, std::vector<double>(S));
  r.scale = r.alpha;
  r.gamma = r.alpha;
  // Ones are the start of the backward recursion at the last step and also the final result when
  // there is no backward pass.
  r.beta.assign(S, std::vector<double>(L, 1.0));
  r.trans.assign(S, std::vector<double>(S, 0.0));
  for (size_t t = 0; t < L; ++t) {
    for (size_t j = 0; j < S; ++j) {
      // The prediction sums over the states of all chains, not just the chain of j; this is where
      // the chains influence one another.
      double pred = 0;
      if (t == 0)
        pred = gsl_vector_get(model->Pi, j);
      else
        for (size_t i = 0; i < S; ++i) pred += infl[i][j] * r.alpha[t - 1][i];
      r.alpha[t][j] = pred * lik[j][t];
    }
    // The totals need the unnormalised alpha of the whole chain, so the division waits for a loop
    // of its own. Each state holds its chain's total: products 0.1 and 0.3 in a two-state chain
    // give scale 0.4 for both and alpha 0.25 and 0.75.
    for (size_t j = 0; j < S; ++j) {
      double total = 0;
      for (size_t i = 0; i < S; ++i)
        if (chain_of[i] == chain_of[j]) total += r.alpha[t][i];
      r.scale[t][j] = total;
    }
    for (size_t j = 0; j < S; ++j) r.alpha[t][j] /= r.scale[t][j];
  }
  // The test comes before the decrement, so the unsigned t never wraps inside the body. With L = 4
  // the body sees t = 2, 1, 0; with L = 1 it does not run, and the last column stays at one in
  // either case.
  if (full_backward)
    for (size_t t = L - 1; t-- > 0;)
      for (size_t i = 0; i < S; ++i) {
        double sum = 0;
        for (size_t j = 0; j < S; ++j)
          sum += infl[i][j] * r.beta[j][t + 1] * lik[j][t + 1] / r.scale[t + 1][j];
        r.beta[i][t] = sum;
      }
  for (size_t t = 0; t < L; ++t)
    for (size_t s = 0; s < S; ++s) r.gamma[t][s] = r.beta[s][t] * r.alpha[t][s];
  // L steps have L - 1 pairs. Writing the bound as t + 1 < L leaves the sums at zero for one step.
  for (size_t t = 0; t + 1 < L; ++t)
    for (size_t i = 0; i < S; ++i)
      for (size_t j = 0; j < S; ++j)
        r.trans[i][j] +=
            r.alpha[t][i] * infl[i][j] * (lik[j][t + 1] / r.scale[t + 1][j] * r.beta[j][t + 1]);
  return r;
}

// Relative agreement for sums of a few hundred products of well-scaled
// positive terms computed in another order: 1e-12 leaves room for about
// 1e4 ulps of accumulated rounding.
constexpr double kReorderedSums = 1e-12;

// The tolerance is absolute for small entries and relative for large ones: about 1e-12 around 0
// and 4e-11 for a count of 39. A NaN on either side fails, since EXPECT_NEAR needs a difference it
// can compare. The size check ends only this helper, not the calling test.
void expect_tables_near(const table &got, const table &want, const char *what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t r = 0; r < got.size(); ++r)
    for (size_t c = 0; c < got[r].size(); ++c)
      EXPECT_NEAR(got[r][c], want[r][c], kReorderedSums * (1.0 + std::fabs(want[r][c])))
          << what << "(" << r << "," << c << ")";
}

}  // namespace

TEST(EStep, MatchesTheStepByStepDefinition) {
  // The three chains take joint states 0 to 2, 3 to 4 and 5, which the literal indices further
  // down rely on.
  const std::vector<chain> chains = {
      {3, 4, IM_DISCRETE}, {2, 2, IM_CONTINUOUS}, {1, 2, IM_DISCRETE}};
  auto model = make_random_model(chains, 7);
  auto seq = make_random_sequence(model.get(), chains, 40, 11);
  // One gap of each kind: a discrete chain without its symbol, and a two-component vector with
  // only its second value missing. Together with the given state at step 12 they take the
  // recursions through steps with unusual likelihoods.
  const double missing_symbol = NAN, half_missing[2] = {0.5, NAN};
  imseq_set_obs(seq.get(), 0, 5, &missing_symbol);
  imseq_set_obs(seq.get(), 1, 9, half_missing);
  imseq_set_state(seq.get(), 0, 12, 1.0);

  im_estep(model.get(), seq.get());
  // The model has seen a single E-step since it was built, so trans_stats holds just this
  // sequence's sums and can be compared directly.
  const reference r = reference_estep(model.get(), seq.get(), backward_is_full());
  expect_tables_near(copy_of(seq->alpha), r.alpha, "alpha");
  expect_tables_near(copy_of(seq->scale), r.scale, "scale");
  expect_tables_near(copy_of(seq->beta), r.beta, "beta");
  expect_tables_near(copy_of(seq->gamma), r.gamma, "gamma");
  expect_tables_near(copy_of(model->trans_stats), r.trans, "trans_stats");

  // beta is all ones exactly when there is no backward pass.
  bool all_ones = true;
  for (const auto &row : copy_of(seq->beta))
    for (double v : row) all_ones = all_ones && v == 1.0;
  EXPECT_EQ(all_ones, !backward_is_full());

  double ll = 0;
  // Scale repeats a chain's total for each of its states, so one column per chain is enough: 0, 3
  // and 5 are the first states. Adding all six columns would count the first chain three times.
  for (size_t t = 0; t < r.scale.size(); ++t)
    ll += std::log(r.scale[t][0]) + std::log(r.scale[t][3]) + std::log(r.scale[t][5]);
  EXPECT_NEAR(im_loglik(model.get(), seq.get()), ll, kReorderedSums * std::fabs(ll));
  for (size_t s = 0; s < 6; ++s)
    EXPECT_EQ(gsl_vector_get(model->Pi_stats, s), gsl_matrix_get(seq->gamma, 0, s));
}

// With a single step there is no later step to pass back from and no pair to count. Beta is
// therefore one in either mode, gamma is alpha times one, which is exact, and the transition sums
// stay at zero.
TEST(EStep, OneStepIsTheSameInEveryConfiguration) {
  const std::vector<chain> chains = {{3, 4, IM_DISCRETE}, {2, 2, IM_CONTINUOUS}};
  auto model = make_random_model(chains, 3);
  auto seq = make_random_sequence(model.get(), chains, 1, 5);
  im_estep(model.get(), seq.get());
  for (size_t s = 0; s < 5; ++s) {
    EXPECT_EQ(gsl_matrix_get(seq->beta, s, 0), 1.0);
    EXPECT_EQ(gsl_matrix_get(seq->gamma, 0, s), gsl_matrix_get(seq->alpha, 0, s));
    for (size_t j = 0; j < 5; ++j) EXPECT_EQ(gsl_matrix_get(model->trans_stats, s, j), 0.0);
  }
}

// With one state the prediction is 1, so the scale equals the likelihood and alpha is a number
// divided by itself, exactly 1. Four steps have three pairs, each adding 1 to the transition
// count.
TEST(EStep, OneChainOfOneState) {
  auto model = build_model(
      {{{1, 1, IM_CONTINUOUS}}, {{0, 0, {1.0}}}, {1.0}, {1.0}, {{0.0}}, {{0, 0, {1.0}}}});
  const int L = 4;
  sequence_ptr seq(imseq_new(model.get(), L));
  double expected_ll = 0;
  for (int t = 0; t < L; ++t) {
    const double x = 0.5 * t;
    imseq_set_obs(seq.get(), 0, t, &x);
  }
  im_estep(model.get(), seq.get());
  for (int t = 0; t < L; ++t) {
    EXPECT_EQ(gsl_matrix_get(seq->alpha, t, 0), 1.0);
    EXPECT_EQ(gsl_matrix_get(seq->beta, 0, t), 1.0);
    EXPECT_EQ(gsl_matrix_get(seq->gamma, t, 0), 1.0);
    EXPECT_EQ(gsl_matrix_get(seq->scale, t, 0), gsl_matrix_get(seq->obslik, 0, t));
    expected_ll += std::log(gsl_matrix_get(seq->obslik, 0, t));
  }
  EXPECT_EQ(gsl_matrix_get(model->trans_stats, 0, 0), L - 1.0);
  EXPECT_EQ(gsl_vector_get(model->Pi_stats, 0), 1.0);
  EXPECT_DOUBLE_EQ(im_loglik(model.get(), seq.get()), expected_ll);
}

TEST(EStep, MissingObservationsAddNoOutputStatistics) {
  // Continuous 2-d chain missing one component at step 1, discrete chain
  // missing at step 2 and holding 2.7 (symbol 2) at step 0.
  const std::vector<chain> chains = {{2, 2, IM_CONTINUOUS}, {2, 3, IM_DISCRETE}};
  auto model = make_random_model(chains, 21);
  sequence_ptr seq(imseq_new(model.get(), 3));
  const double x0[2] = {1, 2}, x1[2] = {NAN, 5}, x2[2] = {-1, 0.5};
  const double s0 = 2.7, s1 = 0.0, s2 = NAN;
  imseq_set_obs(seq.get(), 0, 0, x0);
  imseq_set_obs(seq.get(), 0, 1, x1);
  imseq_set_obs(seq.get(), 0, 2, x2);
  imseq_set_obs(seq.get(), 1, 0, &s0);
  imseq_set_obs(seq.get(), 1, 1, &s1);
  imseq_set_obs(seq.get(), 1, 2, &s2);
  im_estep(model.get(), seq.get());
  // Gamma uses joint state indices, so the discrete chain's state s is found at 2 + s, behind the
  // two continuous states.
  auto g = [&](size_t t, size_t s) { return gsl_matrix_get(seq->gamma, t, s); };
  for (size_t s = 0; s < 2; ++s) {
    // Only steps 0 and 2 are observed for the continuous chain.
    EXPECT_DOUBLE_EQ(gsl_vector_get(model->occupancy, s), g(0, s) + g(2, s));
    EXPECT_DOUBLE_EQ(gsl_matrix_get(model->B_stats[0], s, 0), g(0, s) * 1 + g(2, s) * -1);
    EXPECT_DOUBLE_EQ(gsl_matrix_get(model->B_stats[0], s, 1), g(0, s) * 2 + g(2, s) * 0.5);
    // The second moments are taken about zero, with no mean subtracted: step 0 contributes 1 * 2 =
    // 2 and step 2 contributes -1 * 0.5 = -0.5, each weighted by gamma.
    EXPECT_DOUBLE_EQ(gsl_matrix_get(model->cov_stats[0][s], 0, 1), g(0, s) * 2 + g(2, s) * -0.5);
    EXPECT_DOUBLE_EQ(gsl_matrix_get(model->cov_stats[0][s], 1, 1), g(0, s) * 4 + g(2, s) * 0.25);
    // Discrete: step 0 counts as symbol 2, step 1 as symbol 0, step 2 nothing.
    EXPECT_EQ(gsl_matrix_get(model->B_stats[1], s, 2), g(0, 2 + s));
    EXPECT_EQ(gsl_matrix_get(model->B_stats[1], s, 0), g(1, 2 + s));
    EXPECT_EQ(gsl_matrix_get(model->B_stats[1], s, 1), 0.0);
  }
  // The partly missing steps still enter the transition counts, as the
  // step-by-step sums over every pair of steps have them.
  const reference r = reference_estep(model.get(), seq.get(), backward_is_full());
  expect_tables_near(copy_of(model->trans_stats), r.trans, "trans_stats");
}

// No parameter changes between the two calls, so the second finds the same posteriors and adds the
// same amounts again. Occupancy is the exception: it holds the last E-step alone.
TEST(EStep, TwoEStepsWithoutClearingAddUpExceptOccupancy) {
  const std::vector<chain> chains = {{2, 2, IM_CONTINUOUS}, {3, 3, IM_DISCRETE}};
  auto model = make_random_model(chains, 4);
  auto seq = make_random_sequence(model.get(), chains, 10, 8);
  im_estep(model.get(), seq.get());
  // These copies have to be taken before the second call, which adds to the same matrices.
  const table trans = copy_of(model->trans_stats), B0 = copy_of(model->B_stats[0]),
              B1 = copy_of(model->B_stats[1]), cov = copy_of(model->cov_stats[0][1]);
  const double pi = gsl_vector_get(model->Pi_stats, 3), occ = gsl_vector_get(model->occupancy, 1);
  im_estep(model.get(), seq.get());
  // Sums taken as a whole double exactly; per-step sums restarted from the
  // first total round differently, by a few ulps per step of 10.
  const double per_step = 1e-14;
  for (size_t r = 0; r < 5; ++r)
    for (size_t c = 0; c < 5; ++c)
      EXPECT_EQ(gsl_matrix_get(model->trans_stats, r, c), 2 * trans[r][c]);
  for (size_t r = 0; r < 2; ++r)
    for (size_t c = 0; c < 2; ++c) {
      EXPECT_NEAR(gsl_matrix_get(model->B_stats[0], r, c), 2 * B0[r][c],
                  per_step * std::fabs(B0[r][c]));
      EXPECT_NEAR(gsl_matrix_get(model->cov_stats[0][1], r, c), 2 * cov[r][c],
                  per_step * std::fabs(cov[r][c]));
    }
  EXPECT_NEAR(gsl_matrix_get(model->B_stats[1], 2, 1), 2 * B1[2][1], per_step * B1[2][1]);
  EXPECT_EQ(gsl_vector_get(model->Pi_stats, 3), 2 * pi);
  EXPECT_EQ(gsl_vector_get(model->occupancy, 1), occ);

  // Clearing zeroes the summed statistics but leaves occupancy as it was; code that reads
  // occupancy after a clear still sees the last E-step's values.
  im_clear_stats(model.get());
  EXPECT_EQ(gsl_vector_get(model->occupancy, 1), occ);
  EXPECT_EQ(gsl_matrix_get(model->trans_stats, 1, 2), 0.0);
  EXPECT_EQ(gsl_vector_get(model->Pi_stats, 3), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->cov_stats[0][1], 1, 1), 0.0);
  EXPECT_EQ(gsl_matrix_get(model->B_stats[1], 2, 1), 0.0);
}

// A given state leaves its chain's alpha with a single one at that state. The scale is then the
// probability the prediction gave that state, so a given state still counts in the log-likelihood.
TEST(EStep, KnownStateFixesTheForwardBlock) {
  const std::vector<chain> chains = {{3, 2, IM_DISCRETE}, {2, 2, IM_DISCRETE}};
  auto model = make_random_model(chains, 9);
  auto seq = make_random_sequence(model.get(), chains, 5, 2);
  imseq_set_state(seq.get(), 0, 3, 1.0);
  im_estep(model.get(), seq.get());
  // Predicted probability of state 1 of chain 0 at step 3.
  double predicted = 0;
  // The sum runs over all five states, since the other chain's alpha at step 2 contributes to this
  // prediction too.
  for (size_t i = 0; i < 5; ++i)
    predicted += gsl_matrix_get(model->influence, i, 1) * gsl_matrix_get(seq->alpha, 2, i);
  EXPECT_EQ(gsl_matrix_get(seq->alpha, 3, 0), 0.0);
  EXPECT_EQ(gsl_matrix_get(seq->alpha, 3, 1), 1.0);
  EXPECT_EQ(gsl_matrix_get(seq->alpha, 3, 2), 0.0);
  // A handful of products and sums: a few ulps.
  EXPECT_NEAR(gsl_matrix_get(seq->scale, 3, 0), predicted, 1e-15);
}

// At step 0 state 0 has prior 1 but likelihood 0, and state 1 has prior 0, so both products are 0
// and normalising divides 0 by 0. The NaN then passes through the predictions to step 2 and into
// the log-likelihood.
TEST(EStep, ZeroTotalGivesNaNNotAnError) {
  // The prior puts all weight on a state that cannot emit the first symbol.
  auto model = build_model({{{2, 2, IM_DISCRETE}},
                            {{0, 0, {0.5, 0.5, 0.5, 0.5}}},
                            {1.0},
                            {1, 0},
                            {{0, 1, 0.5, 0.5}},
                            {}});
  sequence_ptr seq(imseq_new(model.get(), 3));
  const double symbol = 0.0;
  for (int t = 0; t < 3; ++t) imseq_set_obs(seq.get(), 0, t, &symbol);
  im_estep(model.get(), seq.get());
  EXPECT_TRUE(std::isnan(gsl_matrix_get(seq->alpha, 0, 0)));
  EXPECT_TRUE(std::isnan(gsl_matrix_get(seq->alpha, 2, 1)));
  EXPECT_TRUE(std::isnan(im_loglik(model.get(), seq.get())));
}

// Long sequences: the recursions and the posteriors hold over every step,
// whatever the length, so that no boundary inside the passes shows.
TEST(EStep, LongSequencesMatchTheStepByStepDefinition) {
  const std::vector<chain> chains = {{4, 3, IM_DISCRETE}, {3, 2, IM_CONTINUOUS}};
  // The lengths fall on both sides of 64 and 128, with one much longer run. The model is rebuilt
  // from the same seed for each, while the sequence's seed is the length itself.
  for (int L : {63, 64, 65, 128, 129, 1000}) {
    SCOPED_TRACE(L);
    auto model = make_random_model(chains, 21);
    auto seq = make_random_sequence(model.get(), chains, L, static_cast<unsigned>(L));
    const double missing_symbol = NAN;
    imseq_set_obs(seq.get(), 0, L / 2, &missing_symbol);
    // The given state sits on the last step, where the backward recursion starts.
    imseq_set_state(seq.get(), 1, L - 1, 2.0);
    im_clear_stats(model.get());
    ASSERT_EQ(im_estep(model.get(), seq.get()), IM_SUCCESS);
    const reference r = reference_estep(model.get(), seq.get(), backward_is_full());
    expect_tables_near(copy_of(seq->alpha), r.alpha, "alpha");
    expect_tables_near(copy_of(seq->scale), r.scale, "scale");
    expect_tables_near(copy_of(seq->beta), r.beta, "beta");
    // gamma is beta * alpha of the engine's own tables, to the bit.
    for (int t = 0; t < L; ++t)
      for (size_t s = 0; s < seq->gamma->size2; ++s)
        ASSERT_EQ(gsl_matrix_get(seq->gamma, t, s),
                  gsl_matrix_get(seq->beta, s, t) * gsl_matrix_get(seq->alpha, t, s))
            << t << "," << s;
    expect_tables_near(copy_of(model->trans_stats), r.trans, "trans_stats");
  }
}

// Every output statistic is a sum over the steps in step order, so a sum
// formed the same way from the engine's gamma agrees to the bit.
TEST(EStep, OutputStatisticsAreSumsInStepOrder) {
  const std::vector<chain> chains = {{3, 4, IM_DISCRETE},
                                     {2, 1, IM_CONTINUOUS},
                                     {3, 3, IM_CONTINUOUS},
                                     {2, 5, IM_CONTINUOUS},
                                     {1, 2, IM_DISCRETE}};
  const int L = 300;
  auto model = make_random_model(chains, 5);
  auto seq = make_random_sequence(model.get(), chains, L, 6);
  // One NaN component makes the whole vector missing, so the 0.1 and 0.2 beside it must not reach
  // any sum.
  const double missing_symbol = NAN, missing_vector[3] = {0.1, NAN, 0.2};
  // The gaps in chain 2 come three steps after those in chain 0, at 10, 23 and so on up to 296, so
  // the two chains miss different steps.
  for (int t = 7; t < L; t += 13) {
    imseq_set_obs(seq.get(), 0, t, &missing_symbol);
    imseq_set_obs(seq.get(), 2, t + 3 < L ? t + 3 : t, missing_vector);
  }
  im_clear_stats(model.get());
  ASSERT_EQ(im_estep(model.get(), seq.get()), IM_SUCCESS);
  for (size_t c = 0; c < chains.size(); ++c) {
    SCOPED_TRACE(c);
    const size_t o = static_cast<size_t>(gsl_vector_get(model->state_offset, c));
    const size_t r = static_cast<size_t>(gsl_vector_get(seq->obs_offset, c));
    const size_t n = static_cast<size_t>(chains[c].states),
                 m = static_cast<size_t>(chains[c].outputs);
    if (chains[c].code == IM_CONTINUOUS) {
      // Flat arrays: outer keeps entry (a, b) of state s at (s * m + a) * m + b, so with m = 3, s
      // = 1, a = 2, b = 1 it is element 16.
      std::vector<double> occupancy(n, 0.0), sums(n * m, 0.0), outer(n * m * m, 0.0);
      for (int t = 0; t < L; ++t) {
        std::vector<double> x(m);
        bool observed = true;
        for (size_t a = 0; a < m; ++a) {
          x[a] = gsl_matrix_get(seq->obs, r + a, t);
          observed = observed && !std::isnan(x[a]);
        }
        if (!observed) continue;
        for (size_t s = 0; s < n; ++s) {
          const double g = gsl_matrix_get(seq->gamma, t, o + s);
          occupancy[s] += g;
          for (size_t a = 0; a < m; ++a) {
            sums[s * m + a] += g * x[a];
            // Keep the order of the factors: g * x[a] is rounded before x[b] comes in, and another
            // grouping could change the last bit and break the exact comparison below.
            for (size_t b = 0; b < m; ++b) outer[(s * m + a) * m + b] += g * x[a] * x[b];
          }
        }
      }
      for (size_t s = 0; s < n; ++s) {
        EXPECT_EQ(gsl_vector_get(model->occupancy, o + s), occupancy[s]) << s;
        for (size_t a = 0; a < m; ++a) {
          EXPECT_EQ(gsl_matrix_get(model->B_stats[c], s, a), sums[s * m + a]) << s << "," << a;
          for (size_t b = 0; b < m; ++b)
            EXPECT_EQ(gsl_matrix_get(model->cov_stats[c][s], a, b), outer[(s * m + a) * m + b])
                << s << "," << a << "," << b;
        }
      }
    } else {
      std::vector<double> counts(n * m, 0.0);
      for (int t = 0; t < L; ++t) {
        // The NaN test must come before the cast below, since converting NaN to an integer is
        // undefined. The cast drops any fraction, so 2.7 counts as symbol 2.
        const double v = gsl_matrix_get(seq->obs, r, t);
        if (std::isnan(v)) continue;
        for (size_t s = 0; s < n; ++s)
          counts[s * m + static_cast<size_t>(v)] += gsl_matrix_get(seq->gamma, t, o + s);
      }
      for (size_t s = 0; s < n; ++s)
        for (size_t k = 0; k < m; ++k)
          EXPECT_EQ(gsl_matrix_get(model->B_stats[c], s, k), counts[s * m + k]);
    }
  }
}
