// E-step: scaled forward pass per chain over the stacked state space, the
// backward pass the build selects, posteriors, expected statistics, and the
// log-likelihood from the forward totals.
#include <algorithm>
#include <cmath>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_math.h>

#include "build_config.h"
#include "gsl_owner.h"
#include "interrupt.h"
#include "layout.h"
#include "numeric_internal.h"
#include "trellfit.h"
#include "working_memory.h"

using namespace trellfit;

namespace {

struct chain_span {
  size_t offset;
  size_t states;
};

// dst := src transposed, in tiles so that both sides stay in cache.
void transpose_into(gsl_matrix *dst, const gsl_matrix *src) {
  constexpr size_t tile = 32;
  for (size_t r0 = 0; r0 < src->size1; r0 += tile)
    for (size_t c0 = 0; c0 < src->size2; c0 += tile) {
      const size_t r1 = std::min(r0 + tile, src->size1), c1 = std::min(c0 + tile, src->size2);
      for (size_t r = r0; r < r1; ++r) {
        const double *in = src->data + r * src->tda;
        for (size_t c = c0; c < c1; ++c) dst->data[c * dst->tda + r] = in[c];
      }
    }
}

// Largest observation dimension of a continuous chain; 0 when there is none.
size_t largest_continuous_dim(size_t N, const double *m_outputs, const double *o_type) {
  size_t d = 0;
  for (size_t c = 0; c < N; ++c)
    if (is_continuous(o_type[c])) d = std::max(d, truncate_index(m_outputs[c]));
  return d;
}

// Everything im_estep allocates, taken before any record is written.
struct estep_scratch {
  obslik_scratch obslik;
  array_owner<chain_span> spans;  // N
  matrix_owner lik;                // L x S: one step per row
  matrix_owner counts;             // S x S, for L >= 2
  array_owner<double> x;           // one continuous observation

  bool reserve(const influence_model *model, const im_sequence *seq) {
    const size_t N = model->n_states->size;
    const size_t S = seq->obslik->size1;
    const size_t L = seq->obslik->size2;
    const size_t d = largest_continuous_dim(N, model->m_outputs->data, model->o_type->data);
    if (!obslik.reserve(model)) return false;
    spans = make_array<chain_span>(N);
    lik = make_matrix(L, S);
    if (L >= 2) counts = make_matrix(S, S);
    if (d > 0) x = make_array<double>(d);
    if (!spans || !lik || (L >= 2 && !counts) || (d > 0 && !x)) return false;
    for (size_t c = 0; c < N; ++c)
      spans[c] = {entry_index(model->state_offset, c), entry_index(model->n_states, c)};
    return true;
  }
};

// alpha_t *= lik_t, then every chain's block is divided by its own total,
// which scale_t keeps for every state of the chain.  A zero total leaves
// NaN in the block, carried forward as is.
void normalise_forward_row(const chain_span *spans, size_t chains, const double *lik,
                           double *alpha, double *scale) {
  for (size_t c = 0; c < chains; ++c) {
    const chain_span &span = spans[c];
    double total = 0.0;
    for (size_t s = span.offset; s < span.offset + span.states; ++s) {
      alpha[s] *= lik[s];
      total += alpha[s];
    }
    for (size_t s = span.offset; s < span.offset + span.states; ++s) {
      scale[s] = total;
      alpha[s] /= total;
    }
  }
}

// Work of one step of a recursion over influence: a product with an S x S
// matrix and a pass over the row.
size_t recursion_step_work(size_t S) { return S * S + S; }

// False when the interrupt check stopped it part way.
bool forward_pass(const influence_model *model, im_sequence *seq, const gsl_matrix *lik,
                  const chain_span *spans, size_t chains) {
  const size_t L = seq->alpha->size1;
  const size_t S = seq->alpha->size2;
  interrupt_poller poller(recursion_step_work(S));
  double *alpha0 = gsl_matrix_ptr(seq->alpha, 0, 0);
  for (size_t s = 0; s < S; ++s) alpha0[s] = gsl_vector_get(model->Pi, s);
  normalise_forward_row(spans, chains, gsl_matrix_const_ptr(lik, 0, 0), alpha0,
                        gsl_matrix_ptr(seq->scale, 0, 0));
  for (size_t t = 1; t < L; ++t) {
    gsl_vector_view previous = gsl_matrix_row(seq->alpha, t - 1);
    gsl_vector_view current = gsl_matrix_row(seq->alpha, t);
    gsl_blas_dgemv(CblasTrans, 1.0, model->influence, &previous.vector, 0.0, &current.vector);
    normalise_forward_row(spans, chains, gsl_matrix_const_ptr(lik, t, 0),
                          gsl_matrix_ptr(seq->alpha, t, 0), gsl_matrix_ptr(seq->scale, t, 0));
    if (poller.stop_requested()) return false;
  }
  return true;
}

// Turns row t of lik (t >= 1) into the two-slice weights
// w_t = lik_t / scale_t * beta_t, the vector that both the backward step and
// the transition counts need.
void weight_row(double *lik_row, const double *scale_row, const double *beta_row, size_t S) {
  for (size_t s = 0; s < S; ++s) lik_row[s] = lik_row[s] / scale_row[s] * beta_row[s];
}

// Fills seq->beta and seq->gamma; on return rows 1..L-1 of lik hold the
// two-slice weights.  gamma first holds beta transposed, one row per step.
// False when the interrupt check stopped it part way.
bool backward_pass_and_posteriors(const influence_model *model, im_sequence *seq, gsl_matrix *lik) {
  const size_t L = seq->alpha->size1;
  const size_t S = seq->alpha->size2;
  gsl_matrix *beta_rows = seq->gamma;
  if constexpr (backward_pass == backward_pass_mode::full) {
    gsl_vector_view last = gsl_matrix_row(beta_rows, L - 1);
    gsl_vector_set_all(&last.vector, 1.0);
    interrupt_poller poller(recursion_step_work(S));
    for (size_t t = L - 1; t-- > 0;) {
      weight_row(gsl_matrix_ptr(lik, t + 1, 0), gsl_matrix_const_ptr(seq->scale, t + 1, 0),
                 gsl_matrix_const_ptr(beta_rows, t + 1, 0), S);
      gsl_vector_view weights = gsl_matrix_row(lik, t + 1);
      gsl_vector_view beta_t = gsl_matrix_row(beta_rows, t);
      gsl_blas_dgemv(CblasNoTrans, 1.0, model->influence, &weights.vector, 0.0, &beta_t.vector);
      if (poller.stop_requested()) return false;
    }
    transpose_into(seq->beta, beta_rows);
    gsl_matrix_mul_elements(seq->gamma, seq->alpha);
  } else {
    gsl_matrix_set_all(seq->beta, 1.0);
    // The weights with every beta 1.0; x * 1.0 is x exactly, so the factor
    // is left out.
    for (size_t t = 1; t < L; ++t) {
      double *lik_row = gsl_matrix_ptr(lik, t, 0);
      const double *scale_row = gsl_matrix_const_ptr(seq->scale, t, 0);
      for (size_t s = 0; s < S; ++s) lik_row[s] = lik_row[s] / scale_row[s];
    }
    gsl_matrix_memcpy(seq->gamma, seq->alpha);
  }
  return true;
}

// trans_stats += influence .* sum_t alpha_t' w_{t+1}: the step-by-step
// two-slice sums as one product over all steps.
void add_transition_counts(influence_model *model, const im_sequence *seq, const gsl_matrix *lik,
                           gsl_matrix *counts) {
  const size_t L = seq->alpha->size1;
  const size_t S = seq->alpha->size2;
  if (L < 2) return;
  gsl_matrix_const_view from = gsl_matrix_const_submatrix(seq->alpha, 0, 0, L - 1, S);
  gsl_matrix_const_view to = gsl_matrix_const_submatrix(lik, 1, 0, L - 1, S);
  gsl_blas_dgemm(CblasTrans, CblasNoTrans, 1.0, &from.matrix, &to.matrix, 0.0, counts);
  gsl_matrix_mul_elements(counts, model->influence);
  gsl_matrix_add(model->trans_stats, counts);
}

// Both per-chain statistics return false when the interrupt check stopped
// them part way.
bool add_continuous_stats(influence_model *model, const im_sequence *seq, size_t chain,
                          const chain_span &span, double *x) {
  const size_t L = seq->alpha->size1;
  const size_t r = entry_index(seq->obs_offset, chain);
  const size_t d = entry_index(seq->obs_dim, chain);
  gsl_matrix *sums = model->B_stats[chain];
  gsl_matrix **outer = model->cov_stats[chain];
  double *occupancy = gsl_vector_ptr(model->occupancy, span.offset);
  for (size_t s = 0; s < span.states; ++s) occupancy[s] = 0.0;
  interrupt_poller poller(span.states * (d * d + d));
  for (size_t t = 0; t < L; ++t) {
    if (poller.stop_requested()) return false;
    double abs_sum = 0.0;
    for (size_t a = 0; a < d; ++a) {
      x[a] = gsl_matrix_get(seq->obs, r + a, t);
      abs_sum += std::fabs(x[a]);
    }
    if (std::isnan(abs_sum)) continue;
    const double *g = gsl_matrix_const_ptr(seq->gamma, t, span.offset);
    for (size_t s = 0; s < span.states; ++s) {
      occupancy[s] += g[s];
      double *mean_sum = gsl_matrix_ptr(sums, s, 0);
      for (size_t a = 0; a < d; ++a) mean_sum[a] += g[s] * x[a];
      gsl_matrix *cov = outer[s];
      for (size_t a = 0; a < d; ++a) {
        double *row = gsl_matrix_ptr(cov, a, 0);
        const double gx = g[s] * x[a];
        for (size_t b = 0; b < d; ++b) row[b] += gx * x[b];
      }
    }
  }
  return true;
}

bool add_discrete_stats(influence_model *model, const im_sequence *seq, size_t chain,
                        const chain_span &span) {
  const size_t L = seq->alpha->size1;
  const double *symbols = gsl_matrix_const_ptr(seq->obs, entry_index(seq->obs_offset, chain), 0);
  gsl_matrix *counts = model->B_stats[chain];
  interrupt_poller poller(span.states);
  for (size_t t = 0; t < L; ++t) {
    if (poller.stop_requested()) return false;
    if (std::isnan(symbols[t])) continue;
    const size_t k = truncate_index(symbols[t]);
    const double *g = gsl_matrix_const_ptr(seq->gamma, t, span.offset);
    for (size_t s = 0; s < span.states; ++s) *gsl_matrix_ptr(counts, s, k) += g[s];
  }
  return true;
}

}  // namespace

extern "C" {

int im_clear_stats(influence_model *model) {
  const size_t N = model->n_states->size;
  for (size_t c = 0; c < N; ++c) gsl_matrix_set_zero(model->B_stats[c]);
  for (size_t c = 0; c < N; ++c) {
    if (!is_continuous(gsl_vector_get(model->o_type, c))) continue;
    for (size_t s = 0; s < entry_index(model->n_states, c); ++s)
      gsl_matrix_set_zero(model->cov_stats[c][s]);
  }
  gsl_vector_set_zero(model->Pi_stats);
  gsl_matrix_set_zero(model->trans_stats);
  return 0;
}

// The likelihoods and the transition counts are single passes that are not
// polled inside, so the check is also consulted right after each.
int im_estep(influence_model *model, im_sequence *seq) {
  estep_scratch scratch;
  if (!scratch.reserve(model, seq)) return IM_ENOMEM;
  fill_obslik(model, seq, scratch.obslik);
  if (interrupt_requested()) return IM_EINTR;
  const size_t chains = model->n_states->size;
  const chain_span *spans = scratch.spans.get();
  // One step per row, so the forward and backward recursions read the
  // likelihoods contiguously; later rows become the two-slice weights.
  gsl_matrix *lik = scratch.lik.get();
  transpose_into(lik, seq->obslik);

  if (!forward_pass(model, seq, lik, spans, chains)) return IM_EINTR;
  if (!backward_pass_and_posteriors(model, seq, lik)) return IM_EINTR;
  add_transition_counts(model, seq, lik, scratch.counts.get());
  if (interrupt_requested()) return IM_EINTR;

  gsl_vector_view first = gsl_matrix_row(seq->gamma, 0);
  gsl_vector_add(model->Pi_stats, &first.vector);

  for (size_t c = 0; c < chains; ++c) {
    const bool complete = is_continuous(gsl_vector_get(model->o_type, c))
                              ? add_continuous_stats(model, seq, c, spans[c], scratch.x.get())
                              : add_discrete_stats(model, seq, c, spans[c]);
    if (!complete) return IM_EINTR;
  }
  return IM_SUCCESS;
}

double im_loglik(const influence_model *model, const im_sequence *seq) {
  const size_t N = seq->states->size1;
  const size_t L = seq->states->size2;
  double ll = 0.0;
  for (size_t t = 0; t < L; ++t)
    for (size_t c = 0; c < N; ++c)
      ll += std::log(gsl_matrix_get(seq->scale, t, entry_index(model->state_offset, c)));
  return ll;
}

}  // extern "C"

namespace trellfit {

// Mirrors estep_scratch::reserve.
double estep_scratch_bytes(const layout_sizes &layout) {
  const double N = static_cast<double>(layout.N);
  const double S = static_cast<double>(stacked_state_count(layout.N, layout.n_states));
  const double L = static_cast<double>(layout.L);
  const double d =
      static_cast<double>(largest_continuous_dim(layout.N, layout.m_outputs, layout.o_type));
  double bytes = obslik_scratch_bytes(layout) + array_bytes(N, sizeof(chain_span)) +
                 matrix_bytes(L, S);
  if (layout.L >= 2) bytes += matrix_bytes(S, S);
  if (d > 0) bytes += array_bytes(d, sizeof(double));
  return bytes;
}

}  // namespace trellfit
