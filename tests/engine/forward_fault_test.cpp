/*
 * Feeds the engine small models whose numbers break the forward pass in a known way, then checks
 * the cause, step, chain and state that im_find_forward_fault reports. The observations go in
 * first, im_estep runs over them, and the fault search then reads the same model and sequence. A
 * table covers a single discrete chain, separate tests cover an outlier and the order among
 * chains, and random models check that healthy input reports nothing.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "fixtures.h"

using fixtures::build_model;
using fixtures::make_random_model;
using fixtures::make_random_sequence;
using fixtures::sequence_ptr;

namespace {

// One discrete chain of two states and two symbols, run through one E-step.
struct discrete_case {
  const char *label;
  std::vector<double> Pi, A, B;  // A and B row-major 2 x 2
  std::vector<double> symbols;   // 0-based
  // Needs one entry per symbol, since run() indexes both by the same step.
  std::vector<double> known;     // 0-based states, NaN where not given
  // Expected result: step is 0-based and -1 without a fault; state is -1 where no single state is
  // to blame.
  int cause, step, state;
};

// Runs one case from model to fault report. It uses EXPECT and not ASSERT because fatal assertions
// need a function returning void.
im_forward_fault run(const discrete_case &c) {
  auto model = build_model({{{2, 2, IM_DISCRETE}}, {{0, 0, c.A}}, {1.0}, c.Pi, {c.B}, {}});
  const int L = static_cast<int>(c.symbols.size());
  sequence_ptr seq(imseq_new(model.get(), L));
  for (int t = 0; t < L; ++t) {
    imseq_set_obs(seq.get(), 0, t, &c.symbols[t]);
    imseq_set_state(seq.get(), 0, t, c.known[t]);
  }
  im_clear_stats(model.get());
  im_estep(model.get(), seq.get());
  im_forward_fault fault;
  EXPECT_EQ(im_find_forward_fault(model.get(), seq.get(), &fault), 0);
  // A step of -1 would become a huge index once cast to size_t.
  if (fault.step >= 0) {
    const double total = gsl_matrix_get(seq->scale, static_cast<size_t>(fault.step), 0);
    // The reported total must equal the stored scale exactly. NaN compares unequal to itself, so a
    // pair of NaNs is accepted separately.
    EXPECT_TRUE(fault.total == total || (std::isnan(fault.total) && std::isnan(total))) << c.label;
  }
  return fault;
}

}  // namespace

TEST(ForwardFault, EachCauseOfADiscreteChain) {
  // With stay, a chain whose prior is {1, 0} remains in state 0, so state 1 has prediction zero at
  // every step.
  const std::vector<double> stay = {1, 0, 0, 1}, mix = {0.5, 0.5, 0.5, 0.5};
  // With exact, state s emits only symbol s, so symbol 1 needs the state that stay leaves
  // unreachable.
  const std::vector<double> exact = {1, 0, 0, 1}, even = {0.5, 0.5, 0.5, 0.5};
  const double x = NAN;
  // The last cases differ in how the total goes wrong. Underflow has nonzero factors whose product
  // 1e-200 * 1e-200 = 1e-400 rounds to zero; the negative prior gives 0.25 - 0.25 = 0; overflow
  // adds two finite DBL_MAX terms to infinity. A NaN in A[0][1] spares step 0, which uses the
  // prior, and reaches state 1 at step 1.
  const discrete_case cases[] = {
      {"finite throughout", {0.5, 0.5}, mix, even, {0, 1, 0}, {x, x, x}, IM_FAULT_NONE, -1, -1},
      {"known state never reached",
       {1, 0},
       stay,
       even,
       {0, 0, 0},
       {x, x, 1},
       IM_FAULT_UNPREDICTED_STATE,
       2,
       1},
      {"symbol only an unreachable state emits",
       {1, 0},
       stay,
       exact,
       {0, 1, 0},
       {x, x, x},
       IM_FAULT_UNPREDICTED_OBSERVATION,
       1,
       -1},
      {"symbol no state emits",
       {0.5, 0.5},
       mix,
       {1, 0, 1, 0},
       {0, 1},
       {x, x},
       IM_FAULT_ZERO_LIKELIHOOD,
       1,
       -1},
      {"prior times likelihood below the smallest double",
       {1e-200, 1e-200},
       mix,
       {1e-200, 1, 1e-200, 1},
       {0},
       {x},
       IM_FAULT_UNDERFLOW,
       0,
       -1},
      {"NaN prior", {0.5, NAN}, mix, even, {0, 1}, {x, x}, IM_FAULT_PREDICTION_NOT_FINITE, 0, 1},
      {"NaN transition",
       {0.5, 0.5},
       {0.5, NAN, 0.5, 0.5},
       even,
       {0, 1},
       {x, x},
       IM_FAULT_PREDICTION_NOT_FINITE,
       1,
       1},
      {"negative prior cancelling", {0.5, -0.5}, mix, even, {0}, {x}, IM_FAULT_NEGATIVE, 0, -1},
      {"priors beyond the largest double",
       {DBL_MAX, DBL_MAX},
       mix,
       {1, 1, 1, 1},
       {0},
       {x},
       IM_FAULT_OVERFLOW,
       0,
       -1},
  };
  for (const discrete_case &c : cases) {
    const im_forward_fault fault = run(c);
    EXPECT_EQ(fault.cause, c.cause) << c.label;
    EXPECT_EQ(fault.step, c.step) << c.label;
    // There is one chain, so a fault can only name chain 0.
    EXPECT_EQ(fault.chain, c.step < 0 ? -1 : 0) << c.label;
    EXPECT_EQ(fault.state, c.state) << c.label;
  }
}

TEST(ForwardFault, OutlierEveryStateGivesZero) {
  // States at 0 and 10 with variance 0.01: 5.5 lies 45 and 55 standard
  // deviations away, where exp(-q/2) is below the smallest double.
  auto model = build_model({{{2, 1, IM_CONTINUOUS}},
                            {{0, 0, {0.9, 0.1, 0.1, 0.9}}},
                            {1.0},
                            {0.5, 0.5},
                            {{0, 10}},
                            {{0, fixtures::every_state, {0.01}}}});
  // Only index 2 is an outlier. For the nearer state q = 45 * 45 = 2025, and exp(-1012.5) is far
  // below the smallest double, about exp(-744).
  const double readings[5] = {0.01, 9.98, 5.5, 10.02, 0.0};
  sequence_ptr seq(imseq_new(model.get(), 5));
  for (int t = 0; t < 5; ++t) imseq_set_obs(seq.get(), 0, t, &readings[t]);
  im_estep(model.get(), seq.get());
  im_forward_fault fault;
  im_find_forward_fault(model.get(), seq.get(), &fault);
  EXPECT_EQ(fault.cause, IM_FAULT_ZERO_LIKELIHOOD);
  EXPECT_EQ(fault.step, 2);
  EXPECT_EQ(fault.chain, 0);
  EXPECT_EQ(fault.total, 0.0);
  // One impossible reading is enough to lose the likelihood of the whole sequence.
  EXPECT_TRUE(std::isnan(im_loglik(model.get(), seq.get())));
}

TEST(ForwardFault, FirstStepThenFirstChainAndNaNLikelihood) {
  // Chain 1 (continuous, a NaN variance for its state 1) breaks at step 0;
  // chain 0 (discrete) has a symbol no state emits at step 1.  Step 0 comes
  // first even though chain 1 comes after chain 0.
  const std::vector<double> half(4, 0.5);
  // The four halves serve as each 2 x 2 transition matrix, as T with columns summing to one, and
  // as the priors of both chains laid end to end.
  auto model = build_model({{{2, 2, IM_DISCRETE}, {2, 1, IM_CONTINUOUS}},
                            {{0, 0, half}, {0, 1, half}, {1, 0, half}, {1, 1, half}},
                            half,
                            half,
                            {{1, 0, 1, 0}, {0, 1}},
                            {{1, 0, {1.0}}, {1, 1, {NAN}}}});
  sequence_ptr seq(imseq_new(model.get(), 2));
  const double symbols[2] = {0, 1}, reading = 0.5;
  for (int t = 0; t < 2; ++t) {
    imseq_set_obs(seq.get(), 0, t, &symbols[t]);
    imseq_set_obs(seq.get(), 1, t, &reading);
  }
  im_estep(model.get(), seq.get());
  im_forward_fault fault;
  im_find_forward_fault(model.get(), seq.get(), &fault);
  EXPECT_EQ(fault.cause, IM_FAULT_LIKELIHOOD_NOT_FINITE);
  EXPECT_EQ(fault.step, 0);
  EXPECT_EQ(fault.chain, 1);
  // State 0 has variance 1 and a finite likelihood, so the NaN must be traced to state 1.
  EXPECT_EQ(fault.state, 1);
  EXPECT_TRUE(std::isnan(fault.total));
}

TEST(ForwardFault, NoneOnRandomModels) {
  // One chain of each kind, so both discrete and Gaussian likelihoods are exercised.
  const std::vector<fixtures::chain> chains = {{3, 4, IM_DISCRETE}, {2, 2, IM_CONTINUOUS}};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    auto model = make_random_model(chains, seed);
    auto seq = make_random_sequence(model.get(), chains, 40, seed);
    im_estep(model.get(), seq.get());
    // A seed without a finite likelihood ends the test here, since expecting no fault would then
    // make no sense.
    ASSERT_TRUE(std::isfinite(im_loglik(model.get(), seq.get())));
    im_forward_fault fault;
    im_find_forward_fault(model.get(), seq.get(), &fault);
    EXPECT_EQ(fault.cause, IM_FAULT_NONE) << seed;
    EXPECT_EQ(fault.step, -1) << seed;
    EXPECT_EQ(fault.chain, -1) << seed;
  }
}
