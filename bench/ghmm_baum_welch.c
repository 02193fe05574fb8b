/* GHMM's Baum-Welch on a random discrete hidden Markov model, timed: the
 * other side of bench/compare_ghmm.sh.
 *
 *   ghmm_baum_welch S M L K SEED
 *
 * Draws a fully connected model of S states and M symbols, a sequence of
 * length L from it, and a second random model to start from; runs K
 * Baum-Welch steps from there and prints, one "name value" a line, the
 * log-likelihood under the starting model and the seconds per step.
 *
 * ghmm_dmodel_baum_welch runs to convergence, so the fixed count comes from
 * ghmm_dmodel_baum_welch_nstep with a likelihood tolerance of 0; that call
 * also ends with one forward pass of the final model, which is timed alone
 * too so that it can be taken out. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <ghmm/foba.h>
#include <ghmm/ghmm.h>
#include <ghmm/model.h>
#include <ghmm/reestimate.h>
#include <ghmm/sequence.h>

/* Debian's libghmm.so.1 binds at load time to three ATLAS symbols that no
   packaged LAPACK provides.  Only GHMM's multivariate Gaussian code calls
   them, never the discrete models used here; these stand-ins let the
   library load. */
int clapack_dgetrf(void) { abort(); }
int clapack_dgetri(void) { abort(); }
int clapack_dpotrf(void) { abort(); }

static uint64_t rng;

/* splitmix64, as a double uniform in (0, 1). */
static double random_unit(void) {
  uint64_t z = (rng += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return ((double)(z >> 11) + 0.5) / 9007199254740992.0;
}

static void random_distribution(double *p, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += (p[i] = random_unit());
  for (int i = 0; i < n; ++i) p[i] /= sum;
}

static int draw(const double *p, int n) {
  double u = random_unit(), cumulative = 0;
  for (int i = 0; i < n - 1; ++i)
    if (u < (cumulative += p[i])) return i;
  return n - 1;
}

static ghmm_dmodel *random_model(int S, int M) {
  int *degree = malloc(S * sizeof *degree);
  double *pi = malloc(S * sizeof *pi);
  for (int i = 0; i < S; ++i) degree[i] = S;
  ghmm_dmodel *model = ghmm_dmodel_calloc(M, S, GHMM_kDiscreteHMM, degree, degree);
  model->prior = -1;
  random_distribution(pi, S);
  for (int i = 0; i < S; ++i) {
    ghmm_dstate *state = &model->s[i];
    state->pi = pi[i];
    state->out_states = state->in_states = S;
    random_distribution(state->out_a, S);
    random_distribution(state->b, M);
    for (int j = 0; j < S; ++j) state->out_id[j] = state->in_id[j] = j;
  }
  /* in_a of state i holds the column i of the transition matrix. */
  for (int i = 0; i < S; ++i)
    for (int j = 0; j < S; ++j) model->s[i].in_a[j] = model->s[j].out_a[i];
  free(degree);
  free(pi);
  return model;
}

static double seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s S M L K SEED\n", argv[0]);
    return 2;
  }
  int S = atoi(argv[1]), M = atoi(argv[2]), L = atoi(argv[3]), K = atoi(argv[4]);
  if (S < 1 || M < 1 || L < 1 || K < 1) {
    fprintf(stderr, "S, M, L and K must be positive\n");
    return 2;
  }
  rng = strtoull(argv[5], NULL, 10);

  ghmm_dmodel *truth = random_model(S, M);
  int *symbols = malloc(L * sizeof *symbols);
  double u = random_unit(), cumulative = 0;
  int q = 0;
  while (q < S - 1 && u >= (cumulative += truth->s[q].pi)) ++q;
  for (int t = 0; t < L; ++t) {
    symbols[t] = draw(truth->s[q].b, M);
    q = draw(truth->s[q].out_a, S);
  }
  ghmm_dmodel *model = random_model(S, M);
  if (ghmm_dmodel_check(model)) {
    fprintf(stderr, "GHMM refuses the starting model\n");
    return 1;
  }

  ghmm_dseq *sequence = ghmm_dseq_calloc(1);
  sequence->seq[0] = symbols; /* the sequence frees it */
  sequence->seq_len[0] = L;
  sequence->total_w = 1;

  double logp_start, logp_end;
  double start = seconds();
  if (ghmm_dmodel_logp(model, symbols, L, &logp_start)) {
    fprintf(stderr, "forward pass failed\n");
    return 1;
  }
  double forward = seconds() - start;

  start = seconds();
  if (ghmm_dmodel_baum_welch_nstep(model, sequence, K, 0.0)) {
    fprintf(stderr, "Baum-Welch failed (the likelihood fell)\n");
    return 1;
  }
  double total = seconds() - start;

  start = seconds();
  ghmm_dmodel_logp(model, symbols, L, &logp_end);
  double again = seconds() - start;
  if (again < forward) forward = again;

  printf("S=%d M=%d L=%d K=%d seed=%s\n", S, M, L, K, argv[5]);
  printf("logp_start %.17g\n", logp_start);
  printf("logp_end %.17g\n", logp_end);
  printf("forward_pass_seconds %.6f\n", forward);
  printf("bw_seconds_per_iter %.6f\n", total / K);
  printf("bw_seconds_per_iter_without_last_forward %.6f\n", (total - forward) / K);

  ghmm_dseq_free(&sequence);
  ghmm_dmodel_free(&model);
  ghmm_dmodel_free(&truth);
  return 0;
}
