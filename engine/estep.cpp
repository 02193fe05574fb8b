// E-step: scaled forward pass per chain over the stacked state space, the
// backward pass the build selects, posteriors, expected statistics, and the
// log-likelihood from the forward totals.
#include <algorithm>
#include <cmath>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_cblas.h>

#include "build_config.h"
#include "gsl_owner.h"
#include "interrupt.h"
#include "layout.h"
#include "numeric_internal.h"
#include "trellfit.h"
#include "working_memory.h"

using namespace trellfit;

namespace {

// y := influence x (transposed when the trans flag says so): the call that
// gsl_blas_dgemv makes for contiguous rows, without a view per step.
void influence_product(CBLAS_TRANSPOSE_t trans, const gsl_matrix *influence, const double *x,
                       double *y) {
  const int S = static_cast<int>(influence->size1);
  cblas_dgemv(CblasRowMajor, trans, S, S, 1.0, influence->data, static_cast<int>(influence->tda), x,
              1, 0.0, y, 1);
}

// Largest observation dimension of a continuous chain; 0 when there is none.
size_t largest_continuous_dim(size_t N, const double *m_outputs, const double *o_type) {
  size_t d = 0;
  for (size_t c = 0; c < N; ++c)
    if (output_kind_of(o_type[c]) == output_kind::continuous)
      d = std::max(d, truncate_index(m_outputs[c]));
  return d;
}

// Where one chain's output statistics read and add, looked up once.
struct output_chain {
  bool continuous;
  size_t offset, states;  // its block of a stacked row
  const double *obs;      // its first observation row
  size_t dim;             // observation rows
};

// Everything im_estep allocates, taken before any record is written.
struct estep_scratch {
  obslik_scratch obslik;
  array_owner<chain_span> spans;     // N
  array_owner<output_chain> output;  // N
  matrix_owner lik;                  // L x S: one step per row
  matrix_owner counts;               // S x S, for L >= 2
  array_owner<double> x;             // one continuous observation

  bool reserve(const influence_model *model, const im_sequence *seq) {
    const size_t N = chain_count(model);
    const size_t S = stacked_state_count(seq);
    const size_t L = step_count(seq);
    const size_t d = largest_continuous_dim(N, model->m_outputs->data, model->o_type->data);
    if (!obslik.reserve(model)) return false;
    spans = make_array<chain_span>(N);
    output = make_array<output_chain>(N);
    lik = make_matrix(L, S);
    if (L >= 2) counts = make_matrix(S, S);
    if (d > 0) x = make_array<double>(d);
    if (!spans || !output || !lik || (L >= 2 && !counts) || (d > 0 && !x)) return false;
    for (size_t c = 0; c < N; ++c) spans[c] = chain_states(model, c);
    return true;
  }
};

// Steps whose rows the recursions convert between the step-major and the
// state-major tables at once: the chunk's rows stay in cache between the
// copy and their use, and each state-major row is read or written in whole
// cache lines.
constexpr size_t kStepChunk = 256;

// Rows first..first+count-1 of the step-major dst := columns of the
// state-major src.
void rows_from_columns(gsl_matrix *dst, const gsl_matrix *src, size_t first, size_t count) {
  for (size_t s = 0; s < src->size1; ++s) {
    const double *in = src->data + s * src->tda + first;
    double *out = dst->data + first * dst->tda + s;
    for (size_t k = 0; k < count; ++k) out[k * dst->tda] = in[k];
  }
}

// alpha_t *= lik_t, then every chain's block is divided by its own total,
// which scale_t keeps for every state of the chain.  A zero total leaves
// NaN in the block, carried forward as is.
void normalise_forward_row(const chain_span *spans, size_t chains, const double *lik, double *alpha,
                           double *scale) {
  for (size_t c = 0; c < chains; ++c) {
    const chain_span &span = spans[c];
    double total = 0.0;
    for (size_t s = span.offset; s < span.offset + span.count; ++s) {
      alpha[s] *= lik[s];
      total += alpha[s];
    }
    for (size_t s = span.offset; s < span.offset + span.count; ++s) {
      scale[s] = total;
      alpha[s] /= total;
    }
  }
}

// Work of one step of a recursion over influence: a product with an S x S
// matrix and a pass over the row.
size_t recursion_step_work(size_t S) { return S * S + S; }

// Without a backward pass every beta is 1.0, so gamma_t is alpha_t and the
// two-slice weights are lik_t / scale_t (x * 1.0 is x exactly, so the
// factor is left out); both are written while the row is at hand.
void finish_row_without_backward(double *lik, const double *alpha, const double *scale,
                                 double *gamma, size_t S) {
  for (size_t s = 0; s < S; ++s) {
    gamma[s] = alpha[s];
    lik[s] = lik[s] / scale[s];
  }
}

// Fills alpha, scale and the lik scratch (obslik transposed, one step per
// row); without a backward pass also gamma, and rows 1..L-1 of lik become
// the two-slice weights.  False when the interrupt check stopped it part
// way.
bool forward_pass(const influence_model *model, im_sequence *seq, gsl_matrix *lik,
                  const chain_span *spans, size_t chains) {
  const size_t L = step_count(seq);
  const size_t S = stacked_state_count(seq);
  constexpr bool beta_is_one = backward_pass != backward_pass_mode::full;
  interrupt_poller poller(recursion_step_work(S));
  for (size_t first = 0; first < L; first += kStepChunk) {
    const size_t end = std::min(L, first + kStepChunk);
    rows_from_columns(lik, seq->obslik, first, end - first);
    for (size_t t = first; t < end; ++t) {
      double *alpha_t = seq->alpha->data + t * seq->alpha->tda;
      double *scale_t = seq->scale->data + t * seq->scale->tda;
      double *lik_t = lik->data + t * lik->tda;
      if (t == 0) {
        for (size_t s = 0; s < S; ++s) alpha_t[s] = gsl_vector_get(model->Pi, s);
      } else {
        influence_product(CblasTrans, model->influence, alpha_t - seq->alpha->tda, alpha_t);
      }
      normalise_forward_row(spans, chains, lik_t, alpha_t, scale_t);
      if constexpr (beta_is_one) {
        double *gamma_t = seq->gamma->data + t * seq->gamma->tda;
        if (t == 0) {
          for (size_t s = 0; s < S; ++s) gamma_t[s] = alpha_t[s];
        } else {
          finish_row_without_backward(lik_t, alpha_t, scale_t, gamma_t, S);
        }
      }
      if (t > 0 && poller.stop_requested()) return false;
    }
  }
  return true;
}

// Rows first..first+count-1 of gamma hold beta: they go to their columns of
// seq->beta, and gamma_t becomes beta_t * alpha_t.
void finish_posterior_rows(im_sequence *seq, size_t first, size_t count) {
  gsl_matrix *gamma = seq->gamma;
  gsl_matrix *beta = seq->beta;
  const size_t S = stacked_state_count(seq);
  for (size_t s = 0; s < S; ++s) {
    const double *in = gamma->data + first * gamma->tda + s;
    double *out = beta->data + s * beta->tda + first;
    for (size_t k = 0; k < count; ++k) out[k] = in[k * gamma->tda];
  }
  for (size_t t = first; t < first + count; ++t) {
    double *g = gamma->data + t * gamma->tda;
    const double *a = seq->alpha->data + t * seq->alpha->tda;
    for (size_t s = 0; s < S; ++s) g[s] *= a[s];
  }
}

// Fills seq->beta and seq->gamma; on return rows 1..L-1 of lik hold the
// two-slice weights w_t = lik_t / scale_t * beta_t, the vector that both
// the backward step and the transition counts need.  Each row of gamma
// holds beta_t until its chunk is finished.  False when the interrupt check
// stopped it part way.
bool backward_pass_and_posteriors(const influence_model *model, im_sequence *seq, gsl_matrix *lik) {
  if constexpr (backward_pass == backward_pass_mode::full) {
    const size_t L = step_count(seq);
    const size_t S = stacked_state_count(seq);
    gsl_matrix *beta_rows = seq->gamma;
    double *last = beta_rows->data + (L - 1) * beta_rows->tda;
    for (size_t s = 0; s < S; ++s) last[s] = 1.0;
    interrupt_poller poller(recursion_step_work(S));
    size_t unfinished = L;  // rows t+1..unfinished-1 hold final betas
    for (size_t t = L - 1; t-- > 0;) {
      double *weights = lik->data + (t + 1) * lik->tda;
      const double *scale_next = seq->scale->data + (t + 1) * seq->scale->tda;
      const double *beta_next = beta_rows->data + (t + 1) * beta_rows->tda;
      for (size_t s = 0; s < S; ++s) weights[s] = weights[s] / scale_next[s] * beta_next[s];
      influence_product(CblasNoTrans, model->influence, weights,
                        beta_rows->data + t * beta_rows->tda);
      if (unfinished - (t + 1) >= kStepChunk) {
        finish_posterior_rows(seq, t + 1, unfinished - (t + 1));
        unfinished = t + 1;
      }
      if (poller.stop_requested()) return false;
    }
    finish_posterior_rows(seq, 0, unfinished);
  } else {
    (void)model;
    (void)lik;
    // gamma and the weights came with the forward pass.
    gsl_matrix_set_all(seq->beta, 1.0);
  }
  return true;
}

// trans_stats += influence .* sum_t alpha_t' w_{t+1}: the step-by-step
// two-slice sums as one product over all steps.
void add_transition_counts(influence_model *model, const im_sequence *seq, const gsl_matrix *lik,
                           gsl_matrix *counts) {
  const size_t L = step_count(seq);
  const size_t S = stacked_state_count(seq);
  if (L < 2) return;
  gsl_matrix_const_view from = gsl_matrix_const_submatrix(seq->alpha, 0, 0, L - 1, S);
  gsl_matrix_const_view to = gsl_matrix_const_submatrix(lik, 1, 0, L - 1, S);
  gsl_blas_dgemm(CblasTrans, CblasNoTrans, 1.0, &from.matrix, &to.matrix, 0.0, counts);
  for (size_t i = 0; i < S; ++i) {
    const double *count = counts->data + i * counts->tda;
    const double *weight = model->influence->data + i * model->influence->tda;
    double *sum = model->trans_stats->data + i * model->trans_stats->tda;
    for (size_t j = 0; j < S; ++j) sum[j] += count[j] * weight[j];
  }
}

// Chain c's share of step t, continuous: every observed step adds gamma to
// occupancy, gamma x to the mean sums and gamma x x' to the outer sums.
void add_continuous_step(influence_model *model, const output_chain &chain, size_t c,
                         size_t obs_tda, size_t t, const double *g, double *x) {
  const size_t d = chain.dim;
  if (!gather_observed_column(chain.obs, obs_tda, d, t, x)) return;
  const gsl_matrix *sums = model->B_stats[c];
  gsl_matrix *const *outer = model->cov_stats[c];
  double *occupancy = model->occupancy->data + chain.offset * model->occupancy->stride;
  for (size_t s = 0; s < chain.states; ++s) {
    const double weight = g[s];
    occupancy[s * model->occupancy->stride] += weight;
    double *mean_sum = sums->data + s * sums->tda;
    for (size_t a = 0; a < d; ++a) mean_sum[a] += weight * x[a];
    double *cov = outer[s]->data;
    const size_t cov_tda = outer[s]->tda;
    for (size_t a = 0; a < d; ++a) {
      double *row = cov + a * cov_tda;
      const double gx = weight * x[a];
      for (size_t b = 0; b < d; ++b) row[b] += gx * x[b];
    }
  }
}

// Chain c's share of step t, discrete: gamma added to the observed symbol's
// column of the counts.
void add_discrete_step(influence_model *model, const output_chain &chain, size_t c, size_t t,
                       const double *g) {
  const double symbol = chain.obs[t];
  if (std::isnan(symbol)) return;
  const gsl_matrix *counts = model->B_stats[c];
  double *column = counts->data + truncate_index(symbol);
  for (size_t s = 0; s < chain.states; ++s) column[s * counts->tda] += g[s];
}

// The output statistics of every chain in one pass over the steps, so that
// each row of gamma is read once; every sum still takes its terms in step
// order.  False when the interrupt check stopped it part way.
bool add_output_stats(influence_model *model, const im_sequence *seq, output_chain *info,
                      double *x) {
  const size_t N = chain_count(model);
  const size_t L = step_count(seq);
  const size_t obs_tda = seq->obs->tda;
  size_t work = 0;
  for (size_t c = 0; c < N; ++c) {
    output_chain &chain = info[c];
    // Any code other than c adds symbol counts, as d does.
    chain.continuous = output_kind_of(gsl_vector_get(model->o_type, c)) == output_kind::continuous;
    const chain_span states = chain_states(model, c);
    const chain_span rows = chain_observations(seq, c);
    chain.offset = states.offset;
    chain.states = states.count;
    chain.obs = seq->obs->data + rows.offset * obs_tda;
    chain.dim = rows.count;
    if (chain.continuous) {
      for (size_t s = 0; s < chain.states; ++s)
        gsl_vector_set(model->occupancy, chain.offset + s, 0.0);
      work += chain.states * (chain.dim * chain.dim + chain.dim);
    } else {
      work += chain.states;
    }
  }
  interrupt_poller poller(work);
  for (size_t t = 0; t < L; ++t) {
    if (poller.stop_requested()) return false;
    const double *g = seq->gamma->data + t * seq->gamma->tda;
    for (size_t c = 0; c < N; ++c) {
      const output_chain &chain = info[c];
      if (chain.continuous)
        add_continuous_step(model, chain, c, obs_tda, t, g + chain.offset, x);
      else
        add_discrete_step(model, chain, c, t, g + chain.offset);
    }
  }
  return true;
}

}  // namespace

extern "C" {

int im_clear_stats(influence_model *model) {
  const size_t N = chain_count(model);
  for (size_t c = 0; c < N; ++c) gsl_matrix_set_zero(model->B_stats[c]);
  for (size_t c = 0; c < N; ++c) {
    if (output_kind_of(gsl_vector_get(model->o_type, c)) != output_kind::continuous) continue;
    for (size_t s = 0; s < chain_states(model, c).count; ++s)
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
  const size_t chains = chain_count(model);
  const chain_span *spans = scratch.spans.get();
  // Rows 1..L-1 become the two-slice weights, one step per row.
  gsl_matrix *lik = scratch.lik.get();

  if (!forward_pass(model, seq, lik, spans, chains)) return IM_EINTR;
  if (!backward_pass_and_posteriors(model, seq, lik)) return IM_EINTR;
  add_transition_counts(model, seq, lik, scratch.counts.get());
  if (interrupt_requested()) return IM_EINTR;

  gsl_vector_view first = gsl_matrix_row(seq->gamma, 0);
  gsl_vector_add(model->Pi_stats, &first.vector);

  if (!add_output_stats(model, seq, scratch.output.get(), scratch.x.get())) return IM_EINTR;
  return IM_SUCCESS;
}

double im_loglik(const influence_model *model, const im_sequence *seq) {
  const size_t N = chain_count(seq);
  const size_t L = step_count(seq);
  // The offsets through a plain pointer: this loop runs once per step.
  const double *offsets = model->state_offset->data;
  const size_t offset_stride = model->state_offset->stride;
  double ll = 0.0;
  for (size_t t = 0; t < L; ++t) {
    const double *scale_t = seq->scale->data + t * seq->scale->tda;
    for (size_t c = 0; c < N; ++c)
      ll += std::log(scale_t[truncate_index(offsets[c * offset_stride])]);
  }
  return ll;
}

}  // extern "C"

namespace trellfit {

// Mirrors estep_scratch::reserve.
double estep_scratch_bytes(const layout_sizes &layout) {
  const double S = layout.stacked_states();
  const size_t d = largest_continuous_dim(layout.N, layout.m_outputs, layout.o_type);
  double bytes = obslik_scratch_bytes(layout) + array_bytes(layout.chains(), sizeof(chain_span)) +
                 array_bytes(layout.chains(), sizeof(output_chain)) +
                 matrix_bytes(layout.steps(), S);
  if (layout.L >= 2) bytes += matrix_bytes(S, S);
  if (d > 0) bytes += array_bytes(static_cast<double>(d), sizeof(double));
  return bytes;
}

}  // namespace trellfit
