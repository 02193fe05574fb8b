/*
 * trellfit engine: an influence model of N coupled hidden Markov chains,
 * one observed sequence laid out for it, and the EM steps between them.
 *
 * Plain C interface.  Every record is created by its _new function and
 * released by its _free function; vectors and matrices are GSL containers,
 * caller arrays are row-major doubles of exactly the size each operation
 * states.  Counts, offsets, type codes, hidden states and symbols are held
 * as doubles and truncated toward zero wherever an integer is needed; NaN
 * marks a hidden state not given and a missing observation.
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

/* Output-type codes held in o_type: c is a Gaussian output, any other code
   is handled as a discrete one. */
#define IM_CONTINUOUS 99.0
#define IM_DISCRETE 100.0

/* Status codes of the operations that can stop before their end. */
#define IM_SUCCESS 0
#define IM_EINTR 2 /* the calling thread's interrupt check asked to stop */

/* A caller's answer to "stop now?": nonzero asks the running operation to
   stop.  It must be cheap, since it is consulted every few milliseconds of
   work, and must not longjmp or throw through the engine. */
typedef int (*im_interrupt_check)(void);

typedef struct influence_model {
  gsl_vector *n_states;      /* N: states of every chain */
  gsl_vector *state_offset;  /* N: first stacked state of every chain */
  gsl_vector *m_outputs;     /* N: alphabet size or output dimension */
  gsl_vector *o_type;        /* N: type code of every chain */
  gsl_matrix *influence;     /* S x S: block (i,j) = T(i,j) * A{i,j} */
  gsl_matrix *A;             /* S x S: chain-to-chain transition blocks */
  gsl_matrix **B;            /* N matrices, n_i x m_i */
  gsl_matrix *T;             /* N x N chain weights */
  gsl_vector *Pi;            /* S: stacked initial distributions */
  gsl_matrix ***cov;         /* continuous chains: n_i matrices m_i x m_i */
  gsl_matrix *chain_mask;    /* S x S: ones on the diagonal blocks */
  gsl_matrix *trans_stats;   /* S x S expected transition counts */
  gsl_vector *Pi_stats;      /* S expected initial-state counts */
  gsl_vector *occupancy;     /* S summed posteriors, continuous chains */
  gsl_matrix **B_stats;      /* N matrices, n_i x m_i */
  gsl_matrix ***cov_stats;   /* shaped as cov */
} influence_model;

typedef struct im_sequence {
  gsl_vector *n_states;      /* N */
  gsl_vector *state_offset;  /* N */
  gsl_vector *obs_dim;       /* N: observation rows of every chain */
  gsl_vector *obs_offset;    /* N: first observation row of every chain */
  gsl_vector *o_type;        /* N */
  gsl_matrix *states;        /* N x L known hidden states, NaN if not given */
  gsl_matrix *obs;           /* R x L observations, NaN if missing */
  gsl_matrix *alpha;         /* L x S scaled forward values */
  gsl_matrix *beta;          /* S x L scaled backward values */
  gsl_matrix *scale;         /* L x S per-chain forward totals */
  gsl_matrix *gamma;         /* L x S posteriors */
  gsl_matrix *obslik;        /* S x L observation likelihoods */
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

   im_working_bytes gives the bytes that im_new and imseq_new allocate for
   this layout and L steps, plus the larger of the scratch of im_estep and
   of im_mstep: the peak of one fit.  A double, so that no layout wraps. */
double im_working_bytes(int N, const double *n_states, const double *m_outputs,
                        const double *o_type, int L);

/* ---- model record ----
   im_new returns null when memory runs out; a zero count does the same. */
influence_model *im_new(int N, const double *n_states,
                        const double *m_outputs, const double *o_type);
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
   imseq_new returns null when memory runs out. */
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
   Both return IM_ENOMEM, writing nothing, when their scratch cannot be had
   (the LU factors and the pseudo-inverse of each covariance). */
int im_obslik(const influence_model *model, im_sequence *seq);
int gauss_lik(const gsl_vector *mean, const gsl_matrix *covariance,
              const gsl_matrix *observations, gsl_vector *output);

/* ---- interrupting long operations ---- */
/* Sets the interrupt check of the calling thread, null for none (the
   default).  im_estep and imseq_print_fb consult it every few milliseconds
   of work and then return IM_EINTR; no other operation consults it.  The
   setting belongs to the thread: a caller sets it for the operations it
   runs and clears it afterwards. */
void im_set_interrupt_check(im_interrupt_check check);

/* ---- EM steps ----
   im_estep and im_mstep take all their scratch before they write anything
   and return IM_ENOMEM, both records unchanged, when it cannot be had. */
int im_clear_stats(influence_model *model);
/* IM_SUCCESS, or IM_EINTR when the interrupt check asked to stop: the
   sequence's tables and the model's statistics are then partial, fit for
   nothing but im_clear_stats and another E-step. */
int im_estep(influence_model *model, im_sequence *seq);
double im_loglik(const influence_model *model, const im_sequence *seq);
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
 * model's Pi, influence and state layout; writes only *fault.  Returns 0.
 */
int im_find_forward_fault(const influence_model *model, const im_sequence *seq,
                          im_forward_fault *fault);

/* ---- text output ---- */
/* IM_SUCCESS, or IM_EINTR when the interrupt check asked to stop: the
   stream then holds only the start of the dump.  Write errors are left on
   the stream (ferror). */
int imseq_print_fb(FILE *stream, const im_sequence *seq);
int im_print(FILE *stream, const influence_model *model);
int imseq_print_data(FILE *stream, const im_sequence *seq);

/* ---- sampling ----
   Both return IM_ENOMEM, writing nothing, when their scratch cannot be had.
   The alias table of each discrete draw is GSL's own allocation. */
int sample_gaussian(int count, const gsl_vector *mean,
                    const gsl_matrix *covariance, gsl_matrix *output);
int im_sample(const influence_model *model, im_sequence *seq);

/* ---- numeric utilities and decoding ----
   pinv_svd returns IM_ENOMEM, result unchanged, when the scratch of the
   decomposition cannot be had; the others allocate nothing. */
int normalize_rows(gsl_matrix *matrix);
int pinv_svd(const gsl_matrix *A, gsl_matrix *result);
int imseq_decode_states(const influence_model *model, im_sequence *seq);

/* ---- sliding window ----
   imwin_new returns null when memory runs out.  imwin_advance returns null,
   window and buffer unchanged, when the scratch of a move to the front
   cannot be had. */
im_window *imwin_new(const influence_model *model, int L, int W);
im_sequence *imwin_advance(im_window *window, int k);
void imwin_free(im_window *window);

#ifdef __cplusplus
}
#endif

#endif /* TRELLFIT_H */
