/*
 * trellfit engine: an influence model of N coupled hidden Markov chains,
 * one observed sequence laid out for it, and the EM steps between them.
 *
 * Plain C interface.  Every record is created by its _new function and
 * released by its _free function; vectors and matrices are GSL containers,
 * caller arrays are row-major doubles of exactly the size each operation
 * states (element (r, c) of an R x C array at r * C + c), copied and never
 * kept.  Counts, offsets, type codes, hidden states and symbols are held
 * as doubles and truncated toward zero wherever an integer is needed; NaN
 * marks a hidden state not given and a missing observation.  Hidden states
 * and symbols are 0-based.
 *
 * Sizes.  N chains; chain i has n_i = n_states[i] states, m_i =
 * m_outputs[i] outputs and occupies the stacked states o_i =
 * state_offset[i] to o_i + n_i - 1 of S = n_0 + ... + n_{N-1}; block (i, j)
 * of an S x S matrix is its n_i x n_j part at rows o_i, columns o_j.  A
 * sequence has L steps and R observation rows, chain i's d_i = obs_dim[i]
 * rows starting at r_i = obs_offset[i].  The operations read N as the
 * size of n_states, S as the size of Pi (of a sequence: the rows of
 * obslik) and L as the columns of states.
 *
 * Results.  Every int operation returns IM_SUCCESS (0) or one of the codes
 * below that its comment names; constructors return null instead.  No
 * operation tests its arguments beyond what its comment says: indices
 * outside their range and arrays that are too short are the caller's
 * fault, and some reach GSL's error handler through its range checks.
 *
 * Output-type codes (o_type, one per chain): c (99.0) and d (100.0) are
 * the two that the engine defines; each operation handles any other code
 * as follows.
 *
 *   im_new, im_working_bytes   no covariance storage: cov[i] and
 *                              cov_stats[i] are null, as for d
 *   imseq_new                  one observation row, as for d
 *   im_obslik, im_estep,       discrete: symbol lookup in B[i], symbol
 *   im_mstep, im_clear_stats   counts, rows of B[i] normalised
 *   im_sample                  hidden states drawn; the chain's obs row
 *                              left as it was (symbols are drawn for every
 *                              code whose integer part is 100)
 *   im_print                   a "cov[i]" heading and an empty line, no
 *                              matrices (only d has no heading)
 *   all other operations       the code is not read
 *
 * Threads: a record belongs to one thread at a time; the engine takes no
 * lock and keeps no state between calls other than the interrupt check of
 * each thread, GSL's default generator type (im_sample) and the counter
 * that seeds the samplers.
 */
#ifndef TRELLFIT_H
#define TRELLFIT_H

#include <stdio.h>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the operations.  A constructor returns null instead, after
   releasing whatever it had taken. */
#define IM_SUCCESS 0
#define IM_ENOMEM 1 /* scratch could not be had; the records are unchanged */

/* Output-type codes held in o_type (see the table above for any other). */
#define IM_CONTINUOUS 99.0 /* c: a Gaussian vector of m_i components */
#define IM_DISCRETE 100.0  /* d: one symbol in 0 .. m_i - 1 */

/* Status code of the operations that can stop before their end
   (im_estep, imseq_print_fb). */
#define IM_EINTR 2 /* the calling thread's interrupt check asked to stop */

/* A caller's answer to "stop now?": nonzero asks the running operation to
   stop.  It must be cheap, since it is consulted every few milliseconds of
   work, and must not longjmp or throw through the engine. */
typedef int (*im_interrupt_check)(void);

typedef struct influence_model {
  gsl_vector *n_states;     /* N: states of every chain */
  gsl_vector *state_offset; /* N: first stacked state of every chain */
  gsl_vector *m_outputs;    /* N: alphabet size or output dimension */
  gsl_vector *o_type;       /* N: type code of every chain */
  gsl_matrix *influence;    /* S x S: block (i,j) = T(i,j) * A{i,j} */
  gsl_matrix *A;            /* S x S: chain-to-chain transition blocks */
  gsl_matrix **B;           /* N matrices, n_i x m_i */
  gsl_matrix *T;            /* N x N chain weights */
  gsl_vector *Pi;           /* S: stacked initial distributions */
  gsl_matrix ***cov;        /* continuous chains: n_i matrices m_i x m_i */
  gsl_matrix *chain_mask;   /* S x S: ones on the diagonal blocks */
  gsl_matrix *trans_stats;  /* S x S expected transition counts */
  gsl_vector *Pi_stats;     /* S expected initial-state counts */
  gsl_vector *occupancy;    /* S summed posteriors, continuous chains */
  gsl_matrix **B_stats;     /* N matrices, n_i x m_i */
  gsl_matrix ***cov_stats;  /* shaped as cov */
} influence_model;

typedef struct im_sequence {
  gsl_vector *n_states;     /* N */
  gsl_vector *state_offset; /* N */
  gsl_vector *obs_dim;      /* N: observation rows of every chain */
  gsl_vector *obs_offset;   /* N: first observation row of every chain */
  gsl_vector *o_type;       /* N */
  gsl_matrix *states;       /* N x L known hidden states, NaN if not given */
  gsl_matrix *obs;          /* R x L observations, NaN if missing */
  gsl_matrix *alpha;        /* L x S scaled forward values */
  gsl_matrix *beta;         /* S x L scaled backward values */
  gsl_matrix *scale;        /* L x S per-chain forward totals */
  gsl_matrix *gamma;        /* L x S posteriors */
  gsl_matrix *obslik;       /* S x L observation likelihoods */
} im_sequence;

/* A window of `length` consecutive steps over a circular buffer `seq`;
   `view` shares the buffer's storage through `views`. */
typedef struct im_window {
  im_sequence *seq;
  im_sequence view;
  int start;
  int length;
  gsl_matrix_view views[7]; /* states, obs, alpha, beta, scale, gamma, obslik */
} im_window;

/* ---- memory ----
   Every allocation of the engine reports its failure: no operation calls
   GSL's allocators or error handler for memory, so a refused allocation
   never aborts the caller, and GSL's process-wide handler is never set.
   One allocation is outside this: the alias table of each discrete draw
   of im_sample, which GSL allocates itself.

   im_working_bytes gives the bytes that im_new and imseq_new allocate for
   this layout and L steps, plus the larger of the scratch of im_estep and
   of im_mstep: the peak of one fit.  A double, so that no layout wraps.
   It reads the three arrays of N doubles and allocates nothing. */
double im_working_bytes(int N, const double *n_states, const double *m_outputs,
                        const double *o_type, int L);

/* ---- model record ----
   im_new copies the three arrays of N doubles, sets state_offset and
   chain_mask, gives covariance storage to the chains coded c only and
   clears trans_stats, Pi_stats, B_stats and cov_stats.  It leaves A, T,
   Pi, B, cov, influence and occupancy unset: fill them through the setters
   and call im_update_influence before an E-step.  Null when memory runs
   out; N < 1 or a count that truncates to 0 does the same.  Counts must
   otherwise be whole numbers of at least 1.

   im_free releases the record and everything it holds.  im_nchains
   returns N.

   Getters and setters copy between a caller array and a member: n_states,
   m_outputs, o_type (N), Pi (S), T (N x N), block (i, j) of A (n_i x n_j,
   the other blocks untouched), B[i] (n_i x m_i), cov[i][s] (m_i x m_i,
   chain i coded c only: other chains have none and the call faults) and
   influence (S x S).  No setter touches influence: im_update_influence
   forms it, every block (i, j) := T(i, j) * A{i,j}, reading A, T and the
   state layout; nothing is normalised.  Indices are 0-based, chains in
   0 .. N - 1 and states in 0 .. n_i - 1.  All return IM_SUCCESS. */
influence_model *im_new(int N, const double *n_states, const double *m_outputs,
                        const double *o_type);
void im_free(influence_model *model);
unsigned im_nchains(const influence_model *model);
int im_get_n_states(const influence_model *model, double *out);
int im_get_m_outputs(const influence_model *model, double *out);
int im_get_o_type(const influence_model *model, double *out);
int im_set_Pi(influence_model *model, const double *in);
int im_get_Pi(const influence_model *model, double *out);
int im_set_T(influence_model *model, const double *in);
int im_get_T(const influence_model *model, double *out);
int im_set_A(influence_model *model, int i, int j, const double *in);
int im_get_A(const influence_model *model, int i, int j, double *out);
int im_set_B(influence_model *model, int i, const double *in);
int im_get_B(const influence_model *model, int i, double *out);
int im_set_cov(influence_model *model, int i, int s, const double *in);
int im_get_cov(const influence_model *model, int i, int s, double *out);
int im_update_influence(influence_model *model);
int im_get_influence(const influence_model *model, double *out);

/* ---- sequence record ----
   imseq_new lays out L steps for the model: copies of its n_states,
   state_offset and o_type, obs_dim = m_i for a chain coded c and 1 for any
   other, obs_offset the running sums of obs_dim; states (N x L) and obs
   (R x L) all NaN; alpha, scale, gamma (L x S) and beta, obslik (S x L)
   unset until an E-step.  It reads the model's layout (N and S as the
   sizes of n_states and Pi), keeps no pointer to the model (which may be
   freed first) and changes nothing in it.  Null when memory runs out; L < 1
   does the same.

   imseq_free releases the record and its twelve containers; never pass it
   a window's view.  imseq_nchains returns N.

   The accessors pass values unchanged, NaN included, and return
   IM_SUCCESS: the per-chain vectors (N), states(i, t) (one double), chain
   i's d_i rows of obs column t, and chain i's n_i entries of gamma row t
   (meaningful after an E-step).  0 <= i < N, 0 <= t < L. */
im_sequence *imseq_new(const influence_model *model, int L);
void imseq_free(im_sequence *seq);
unsigned imseq_nchains(const im_sequence *seq);
int imseq_get_n_states(const im_sequence *seq, double *out);
int imseq_get_obs_dim(const im_sequence *seq, double *out);
int imseq_get_o_type(const im_sequence *seq, double *out);
int imseq_get_state(const im_sequence *seq, int i, int t, double *out);
int imseq_set_state(im_sequence *seq, int i, int t, double value);
int imseq_get_obs(const im_sequence *seq, int i, int t, double *out);
int imseq_set_obs(im_sequence *seq, int i, int t, const double *in);
int imseq_get_gamma(const im_sequence *seq, int i, int t, double *out);

/* ---- observation likelihoods ----
   im_obslik writes every entry of obslik (S x L): row o_i + k, column t is
   the likelihood of chain i's observation at step t in its state k.  A
   chain coded c evaluates gauss_lik with row k of B[i] as the mean and
   cov[i][k]; any other chain copies column v of B[i] for the symbol v, or
   1e-6 where the symbol is NaN.  A known state (states(i, t) not NaN) then
   replaces the chain's block of column t by 1 at that state and 0
   elsewhere.  Reads the model's layout, o_type, B and cov and the
   sequence's states, obs and obs_offset; writes nothing else.  Symbols
   must lie in 0 .. m_i - 1 once truncated (nothing checks them).

   gauss_lik: output[t] := exp(-q_t / 2) / (sqrt((2 pi)^d |det C|) + 1e-6),
   q_t = (x_t - mean)' C^-1 (x_t - mean), for every column x_t of the
   d x L observations; a column with any NaN counts as missing and gets
   1e-6 / (the same normaliser).  A covariance with a non-finite entry
   gives NaN throughout.  The covariance must be d x d, the mean of d and
   the output of L entries, which it does not check.  Mean, covariance and
   observations are only read.

   Both return IM_ENOMEM, writing nothing, when their scratch cannot be had
   (the LU factors and the pseudo-inverse of each covariance). */
int im_obslik(const influence_model *model, im_sequence *seq);
int gauss_lik(const gsl_vector *mean, const gsl_matrix *covariance, const gsl_matrix *observations,
              gsl_vector *output);

/* ---- interrupting long operations ---- */
/* Sets the interrupt check of the calling thread, null for none (the
   default).  im_estep and imseq_print_fb consult it every few milliseconds
   of work and then return IM_EINTR; no other operation consults it.  The
   setting belongs to the thread: a caller sets it for the operations it
   runs and clears it afterwards. */
void im_set_interrupt_check(im_interrupt_check check);

/* ---- EM steps ----
   One iteration: im_clear_stats, im_estep, then the readers of the tables
   (im_loglik, imseq_print_fb, im_find_forward_fault), then im_mstep.

   im_estep and im_mstep take all their scratch before they write anything
   and return IM_ENOMEM, both records unchanged, when it cannot be had.

   im_clear_stats zeroes trans_stats, Pi_stats, B_stats and the cov_stats
   of chains coded c, and leaves occupancy as it is.  IM_SUCCESS. */
int im_clear_stats(influence_model *model);
/* im_estep computes the observation likelihoods itself (as im_obslik),
   then runs the scaled forward pass over influence, each chain's block of
   a row normalised by its own total; the backward pass that the build
   selects (beta all 1.0, and gamma = alpha, where it has none); and the
   posteriors gamma(t, s) = alpha(t, s) * beta(s, t), not normalised.  It
   overwrites obslik, beta (S x L), alpha, scale and gamma (L x S) of the
   sequence.  It adds to trans_stats, Pi_stats (row 0 of gamma), B_stats and
   cov_stats, but sets the blocks of occupancy of the chains coded c afresh;
   the blocks of other chains are not written.  A step with a NaN symbol, or
   any NaN component of a vector, adds nothing to its chain's B_stats,
   cov_stats and occupancy.  A forward total of 0 leaves NaN, which spreads
   through the tables and the statistics and is not reported: see
   im_find_forward_fault.
   Reads the model's Pi, influence, layout, o_type, B and cov and the
   sequence's states, obs, obs_offset and obs_dim; not chain_mask, A or T,
   so influence must be current (im_update_influence or the last im_mstep).
   The sequence must be laid out for this model (imseq_new, or a window's
   view), with symbols in range.
   IM_SUCCESS; IM_ENOMEM as above; or IM_EINTR when the interrupt check
   asked to stop: the sequence's tables and the model's statistics are then
   partial, fit for nothing but im_clear_stats and another E-step. */
int im_estep(influence_model *model, im_sequence *seq);
/* The sum over steps t and chains i of log scale(t, o_i): the
   log-likelihood of the sequence under the parameters of the last
   complete im_estep on it.  Reads only scale, the sequence's N and L and
   the model's state_offset; not finite when some total is 0 or not finite. */
double im_loglik(const influence_model *model, const im_sequence *seq);
/* Re-estimates T, A, influence, B, cov and Pi from the statistics alone
   (the old parameters are not read): T(i, j) from the sum of block (i, j)
   of trans_stats (log1p-compressed where the build says so), each column
   then normalised; every row of every block of A and, for chains not
   coded c, every row of B[i] normalised, 1 / (sum of |x| + 1e-10), so a
   zero row stays zero; influence rebuilt as im_update_influence does; for
   chains coded c the means and covariances from B_stats, cov_stats and
   occupancy (+ 1e-6), with a ridge of 0.01 in single precision on every
   diagonal; Pi as each chain's share of Pi_stats (chain_mask gives the
   totals; a zero total gives NaN).  Reads the statistics, chain_mask and
   the layout.  Overwrites Pi_stats with the new Pi; leaves trans_stats,
   B_stats, cov_stats and occupancy unchanged.
   IM_SUCCESS, or IM_ENOMEM as above. */
int im_mstep(influence_model *model);

/* ---- where a forward pass broke down ---- */

/* Why a forward total is 0, negative or not finite. */
typedef enum im_fault_cause {
  IM_FAULT_NONE = 0,                /* every total is finite and positive */
  IM_FAULT_ZERO_LIKELIHOOD,         /* every state gives the observation a likelihood of 0 */
  IM_FAULT_UNPREDICTED_STATE,       /* the known state `state` has predicted probability 0 */
  IM_FAULT_UNPREDICTED_OBSERVATION, /* every state whose likelihood is not 0 has predicted
                                       probability 0 */
  IM_FAULT_UNDERFLOW,               /* every predicted probability times its likelihood
                                       underflows to 0 */
  IM_FAULT_LIKELIHOOD_NOT_FINITE,   /* `state` has a NaN or infinite likelihood */
  IM_FAULT_PREDICTION_NOT_FINITE,   /* `state` has a NaN or infinite predicted probability
                                       (its prior at step 0) */
  IM_FAULT_NEGATIVE,                /* negative probabilities or likelihoods make the total 0
                                       or less */
  IM_FAULT_OVERFLOW                 /* the products or their sum exceed the largest double */
} im_fault_cause;

typedef struct im_forward_fault {
  int cause;    /* an im_fault_cause */
  int step;     /* 0-based step of the total, -1 when there is none */
  int chain;    /* its chain, -1 when there is none */
  int state;    /* 0-based state within the chain that the cause names, else -1 */
  double total; /* the total as the forward pass left it in scale */
} im_forward_fault;

/*
 * Finds the first forward total that is not finite and positive, in the
 * order the forward pass forms them (step by step, chain by chain within a
 * step), and says why it is so: the first total whose logarithm makes
 * im_loglik not finite.  The chain's predicted probabilities at that step
 * are formed again from Pi (step 0) or from influence and the previous row
 * of alpha, and set against its obslik and known state.  Reads what
 * im_estep left in the sequence (scale, alpha, obslik, states) and the
 * model's Pi, influence and state layout; writes only *fault.  Returns
 * IM_SUCCESS (also when there is no fault: cause IM_FAULT_NONE), or
 * IM_ENOMEM when the two arrays of n_i doubles it needs cannot be had:
 * step, chain and total are then set and cause is IM_FAULT_NONE.
 */
int im_find_forward_fault(const influence_model *model, const im_sequence *seq,
                          im_forward_fault *fault);

/* ---- text output ----
   The writers take the stream first, write with fixed printf formats,
   never open, flush or close it, and change neither record.  Write errors
   are left on the stream (ferror).  Loop bounds come from the containers
   written, so a window's view is written with its own length. */
/* The five tables of the last E-step: obslik, alpha, scale, beta, gamma,
   each a heading, one line per step (obslik and beta transposed) of S
   values in "%8.6f ", and an empty line.  Large tables are formatted by
   worker threads (at most the budget that TRELLFIT_THREADS or the
   machine's hardware threads give; 1 starts none) into buffers that the
   calling thread writes in order, so the bytes are those of one thread;
   workers touch neither the stream nor the interrupt check.  IM_SUCCESS,
   or IM_EINTR when the interrupt check asked to stop: the stream then
   holds only the start of the dump. */
int imseq_print_fb(FILE *stream, const im_sequence *seq);
/* A listing of the model's counts, Pi, influence, every B[i] and the
   covariances; see the type-code table above for chains not coded c.
   IM_SUCCESS. */
int im_print(FILE *stream, const influence_model *model);
/* One line per step: each chain's state ("%10.2f"), then every row of obs
   ("%10.6f"), as stored (0-based, NaN as printf writes it).  IM_SUCCESS. */
int imseq_print_data(FILE *stream, const im_sequence *seq);

/* ---- sampling ----
   Both return IM_ENOMEM, writing nothing, when their scratch cannot be had.
   The alias table of each discrete draw is GSL's own allocation. */
/* Column j of output (d x count) := mean + U diag(sqrt(s)) z_j, z_j
   standard normal, from the SVD covariance = U diag(s) V^T.  Each call
   takes a generator of GSL's default type in force, seeded afresh.  Sizes
   that do not fit, a count below 1 or a covariance with a non-finite entry
   give NaN throughout.  Mean and covariance are only read.  IM_SUCCESS or
   IM_ENOMEM. */
int sample_gaussian(int count, const gsl_vector *mean, const gsl_matrix *covariance,
                    gsl_matrix *output);
/* Overwrites every entry of states with a path drawn from Pi (step 0) and
   influence (after it), then the obs rows of chains coded c (Gaussian,
   row s of B[i] and cov[i][s]) and d (symbols from row s of B[i]); the obs
   rows of other codes are left as they were.  A state or symbol whose
   weights are negative, NaN or sum to 0 or infinity is NaN, and so are
   the outputs of a step without a state.  Runs GSL's generator set-up
   first, which sets the process-wide default type from GSL_RNG_TYPE (for
   every later sampler too) and echoes GSL_RNG_TYPE and GSL_RNG_SEED to
   stderr when they are set; a GSL_RNG_TYPE that names no type draws
   nothing and writes NaN into all it would write.  Not safe beside other
   threads that sample.  IM_SUCCESS or IM_ENOMEM. */
int im_sample(const influence_model *model, im_sequence *seq);

/* ---- numeric utilities and decoding ----
   pinv_svd returns IM_ENOMEM, result unchanged, when the scratch of the
   decomposition cannot be had; the others allocate nothing. */
/* Multiplies every row by 1 / (its sum of absolute values + 1e-10), in
   place; signs stay and a zero row stays zero.  IM_SUCCESS. */
int normalize_rows(gsl_matrix *matrix);
/* result (A's shape transposed) := the pseudo-inverse of A, of any shape,
   through its SVD, no singular value dropped.  A zero singular value, a non-finite entry of
   A or a result of the wrong shape gives NaN throughout.  A is only read.
   IM_SUCCESS or IM_ENOMEM. */
int pinv_svd(const gsl_matrix *A, gsl_matrix *result);
/* states(i, t) := the index of the largest of chain i's posteriors in row t
   of gamma (the lowest among equal ones, NaN where one is NaN), for every
   chain and step, given states included.  Reads the model's layout and
   the sequence's gamma and L; meaningful after an E-step.  IM_SUCCESS. */
int imseq_decode_states(const influence_model *model, im_sequence *seq);

/* ---- sliding window ----
   imwin_new makes a buffer of L steps (imseq_new) and a window of W of
   them, start 0; null when 1 <= W <= L fails or memory runs out.  The view
   is unset until the first imwin_advance.

   imwin_advance moves the window k steps on, modulo L (k may be negative
   or 0).  When the moved window would run past position L - 1, its steps'
   states and obs are copied to positions 0 .. W - 1 and all of the
   buffer's alpha, beta, scale, gamma and obslik are set to 0.  It returns
   &window->view, a sequence of W steps whose tables are views on the
   buffer (an E-step on it writes the buffer), valid from the first
   imwin_advance until the next one or imwin_free; never pass it to
   imseq_free.  Null for a null window, and null, window and buffer
   unchanged, when the scratch of a move to the front cannot be had.

   imwin_free releases the buffer and the window (null is ignored). */
im_window *imwin_new(const influence_model *model, int L, int W);
im_sequence *imwin_advance(im_window *window, int k);
void imwin_free(im_window *window);

#ifdef __cplusplus
}
#endif

#endif /* TRELLFIT_H */
