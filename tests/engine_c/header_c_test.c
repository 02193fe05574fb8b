/*
 * The engine's interface from C: this file is compiled as C99 with
 * -pedantic and warnings as errors, so that trellfit.h stays a C header.
 * One fit step on two chains of one state each, whose posteriors are 1 at
 * every step: the log-likelihood is the sum of the logarithms of the
 * observation likelihoods, and the M-step's symbol probabilities are the
 * symbol counts, normalised.
 */
#include <math.h>
#include <stdio.h>

#include "trellfit.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Within a relative 1e-12: a few roundings of sums of six logarithms. */
static int close_to(double x, double expected) {
  return fabs(x - expected) <= 1e-12 * fabs(expected);
}

int main(void) {
  /* Chain 0: discrete, 1 state, 2 symbols.  Chain 1: continuous, 1 state,
     one dimension. */
  const double n_states[2] = {1, 1}, m_outputs[2] = {2, 1};
  const double o_type[2] = {IM_DISCRETE, IM_CONTINUOUS};
  const double one[1] = {1}, T[4] = {0.5, 0.5, 0.5, 0.5}, Pi[2] = {1, 1};
  const double B0[2] = {0.25, 0.75}, mean[1] = {0}, variance[1] = {1};
  const double symbols[3] = {1, 0, 1}, values[3] = {0, NAN, 1};
  const double c = 1.0 / (sqrt(6.283185307179586) + 1e-6);
  double expected, B_new[2], dims[2];
  influence_model *model;
  im_sequence *seq;
  int t, i, j;

  check(im_working_bytes(2, n_states, m_outputs, o_type, 3) > 0.0, "im_working_bytes");
  model = im_new(2, n_states, m_outputs, o_type);
  check(model != NULL, "im_new");
  if (model == NULL) return 1;
  check(im_nchains(model) == 2u, "im_nchains");
  for (i = 0; i < 2; ++i)
    for (j = 0; j < 2; ++j) check(im_set_A(model, i, j, one) == IM_SUCCESS, "im_set_A");
  check(im_set_T(model, T) == IM_SUCCESS, "im_set_T");
  check(im_set_Pi(model, Pi) == IM_SUCCESS, "im_set_Pi");
  check(im_set_B(model, 0, B0) == IM_SUCCESS, "im_set_B 0");
  check(im_set_B(model, 1, mean) == IM_SUCCESS, "im_set_B 1");
  check(im_set_cov(model, 1, 0, variance) == IM_SUCCESS, "im_set_cov");
  check(im_update_influence(model) == IM_SUCCESS, "im_update_influence");

  seq = imseq_new(model, 3);
  check(seq != NULL, "imseq_new");
  if (seq == NULL) {
    im_free(model);
    return 1;
  }
  check(imseq_get_obs_dim(seq, dims) == IM_SUCCESS && dims[0] == 1.0 && dims[1] == 1.0,
        "imseq_get_obs_dim");
  for (t = 0; t < 3; ++t) {
    check(imseq_set_obs(seq, 0, t, &symbols[t]) == IM_SUCCESS, "imseq_set_obs 0");
    check(imseq_set_obs(seq, 1, t, &values[t]) == IM_SUCCESS, "imseq_set_obs 1");
  }

  check(im_clear_stats(model) == IM_SUCCESS, "im_clear_stats");
  check(im_estep(model, seq) == IM_SUCCESS, "im_estep");
  /* Symbols 1, 0, 1; values 0, missing, 1 under N(0, 1). */
  expected = log(0.75) + log(0.25) + log(0.75) + log(c) + log(1e-6 * c) + log(exp(-0.5) * c);
  check(close_to(im_loglik(model, seq), expected), "im_loglik");

  check(im_mstep(model) == IM_SUCCESS, "im_mstep");
  check(im_get_B(model, 0, B_new) == IM_SUCCESS, "im_get_B");
  check(close_to(B_new[0], 1.0 / (3.0 + 1e-10)) && close_to(B_new[1], 2.0 / (3.0 + 1e-10)),
        "re-estimated symbol probabilities");

  imseq_free(seq);
  im_free(model);
  return failures == 0 ? 0 : 1;
}
