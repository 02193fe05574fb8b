// Observation likelihoods: discrete lookup, Gaussian density, missing values
// and clamping by known hidden states.
#include <cmath>

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_nan.h>

#include "constants.h"
#include "gsl_owner.h"
#include "layout.h"
#include "numeric_internal.h"
#include "trellfit.h"
#include "working_memory.h"

using namespace trellfit;

namespace {

// The Gaussian scale factor c = 1 / (sqrt(|det C| (2 pi)^d) + guard), kept
// as its logarithm where the product as written would leave the range of a
// double, so that large dimensions keep a finite density.
struct gaussian_normaliser {
  bool in_logs;  // c itself is not representable as written: use log_c
  double c;
  double log_c;
};

// True when the running product of the pivots that gsl_linalg_LU_det forms
// stays normal, or turns exactly 0 at a zero pivot: the determinant is then
// exact up to rounding.
bool determinant_in_range(const gsl_matrix *lu) {
  double running = 1.0;
  for (size_t i = 0; i < lu->size1; ++i) {
    const double pivot = std::fabs(gsl_matrix_get(lu, i, i));
    if (pivot == 0.0) return true;
    running *= pivot;
    if (!std::isnormal(running)) return false;
  }
  return true;
}

// log(e^a + e^b) without leaving the range of a double; NaN stays NaN.
double log_sum_exp(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  const double high = std::fmax(a, b);
  if (std::isinf(high)) return high;
  return high + std::log1p(std::exp(std::fmin(a, b) - high));
}

gaussian_normaliser gaussian_scale(const gsl_matrix *covariance, gauss_workspace &w) {
  const size_t d = covariance->size1;
  gsl_matrix *lu = w.lu.get();
  gsl_permutation *perm = w.perm.get();
  gsl_matrix_memcpy(lu, covariance);
  int sign = 0;
  gsl_linalg_LU_decomp(lu, perm, &sign);
  const double det = gsl_linalg_LU_det(lu, sign);
  const double power = gsl_pow_int(kTwoPi, static_cast<int>(d));
  const double norm = std::sqrt(std::fabs(det) * power);
  const double c = 1.0 / (norm + kGaussNormaliserGuard);
  if (determinant_in_range(lu) && std::isfinite(norm)) return {false, c, 0.0};
  // The same c through logarithms; a zero pivot gives log|det| = -inf and
  // so c = 1 / guard, as sqrt(0 (2 pi)^d) = 0 would.
  const double log_norm =
      0.5 * (gsl_linalg_LU_lndet(lu) + static_cast<double>(d) * std::log(kTwoPi));
  // A determinant lost to underflow does no harm where the guard swamps the
  // normaliser both as written and as it should be: c is 1 / guard either way.
  if (norm + kGaussNormaliserGuard == kGaussNormaliserGuard &&
      std::exp(log_norm) + kGaussNormaliserGuard == kGaussNormaliserGuard)
    return {false, c, 0.0};
  return {true, 0.0, -log_sum_exp(log_norm, std::log(kGaussNormaliserGuard))};
}

void discrete_chain(const influence_model *model, im_sequence *seq, size_t chain) {
  const chain_span states = chain_states(model, chain);
  const size_t o = states.offset;
  const size_t n = states.count;
  const size_t r = chain_observations(seq, chain).offset;
  const size_t L = step_count(seq);
  const gsl_matrix *B = model->B[chain];
  const double *symbols = gsl_matrix_const_ptr(seq->obs, r, 0);
  for (size_t k = 0; k < n; ++k) {
    double *row = gsl_matrix_ptr(seq->obslik, o + k, 0);
    const double *probabilities = gsl_matrix_const_ptr(B, k, 0);
    for (size_t t = 0; t < L; ++t) {
      const double x = symbols[t];
      row[t] = std::isnan(x) ? kMissingLikelihood : probabilities[truncate_index(x)];
    }
  }
}

void clamp_known_states(const influence_model *model, im_sequence *seq, size_t chain) {
  const chain_span states = chain_states(model, chain);
  const size_t o = states.offset;
  const size_t n = states.count;
  const size_t L = step_count(seq);
  const double *known = gsl_matrix_const_ptr(seq->states, chain, 0);
  double *block = seq->obslik->data + o * seq->obslik->tda;
  const size_t tda = seq->obslik->tda;
  for (size_t t = 0; t < L; ++t) {
    if (std::isnan(known[t])) continue;
    const size_t state = truncate_index(known[t]);
    for (size_t k = 0; k < n; ++k) block[k * tda + t] = state == k ? 1.0 : 0.0;
  }
}

// Values of one density over the columns of an observation block, each
// scaled as it is formed (the product a later gsl_vector_scale pass would
// give).  Dim is the observation dimension when it is fixed at compile
// time, so that the small cases keep x in registers, and 0 otherwise; the
// operations and their order are the same either way.
struct density_columns {
  const double *obs;
  size_t obs_tda, d, L;
  const double *mean;
  size_t mean_stride;
  const double *precision;
  size_t precision_tda;
  gaussian_normaliser norm;
  double missing;  // the value of a column with a NaN
  double *out;
  size_t out_stride;
};

template <size_t Dim>
void evaluate_columns(const density_columns &job, double *x) {
  const size_t d = Dim > 0 ? Dim : job.d;
  const double factor = job.norm.in_logs ? 1.0 : job.norm.c;
  for (size_t t = 0; t < job.L; ++t) {
    double value;
    if (!gather_observed_column<Dim>(job.obs, job.obs_tda, d, t, x)) {
      value = job.missing;
    } else {
      for (size_t a = 0; a < d; ++a) x[a] -= job.mean[a * job.mean_stride];
      double q = 0.0;
      for (size_t a = 0; a < d; ++a) {
        const double *p = job.precision + a * job.precision_tda;
        double ya = 0.0;
        for (size_t b = 0; b < d; ++b) ya += p[b] * x[b];
        q += x[a] * ya;
      }
      const double exponent = kGaussExponentFactor * q;
      value = std::exp(job.norm.in_logs ? job.norm.log_c + exponent : exponent);
    }
    job.out[t * job.out_stride] = job.norm.in_logs ? value : value * factor;
  }
}

// Observation dimensions up to this get a kernel of their own.
constexpr size_t kLargestUnrolledDim = 4;

void evaluate_columns(const density_columns &job, double *x) {
  double small[kLargestUnrolledDim];
  switch (job.d) {
    case 1:
      return evaluate_columns<1>(job, small);
    case 2:
      return evaluate_columns<2>(job, small);
    case 3:
      return evaluate_columns<3>(job, small);
    case 4:
      return evaluate_columns<4>(job, small);
    default:
      return evaluate_columns<0>(job, x);
  }
}

// gauss_lik in a workspace reserved for the covariance's dimension.
void gauss_density(gauss_workspace &w, const gsl_vector *mean, const gsl_matrix *covariance,
                   const gsl_matrix *observations, gsl_vector *output) {
  const size_t d = observations->size1;
  const size_t L = observations->size2;
  if (!all_finite(covariance)) {
    gsl_vector_set_all(output, GSL_NAN);
    return;
  }
  const gaussian_normaliser norm = gaussian_scale(covariance, w);
  const double log_missing = std::log(kMissingLikelihood);
  gsl_matrix *precision = w.precision.get();
  pseudo_inverse(w.pinv, covariance, precision);

  const double missing = norm.in_logs ? std::exp(log_missing + norm.log_c) : kMissingLikelihood;
  const density_columns job{
      observations->data, observations->tda, d,    L,       mean->data,   mean->stride,
      precision->data,    precision->tda,    norm, missing, output->data, output->stride};
  evaluate_columns(job, w.x.get());
}

}  // namespace

namespace trellfit {

bool gauss_workspace::reserve(size_t d) {
  lu = make_matrix(d, d);
  precision = make_matrix(d, d);
  perm = make_permutation(d);
  x = make_array<double>(d);
  return lu && precision && perm && x && pinv.reserve(d, d);
}

double gauss_workspace_bytes(double d) {
  return 2 * matrix_bytes(d, d) + permutation_bytes(d) + array_bytes(d, sizeof(double)) +
         pinv_workspace_bytes(d, d);
}

// One workspace per continuous chain, the others' left empty.
bool obslik_scratch::reserve(const influence_model *model) {
  const size_t N = chain_count(model);
  if (!chains.reserve(N)) return false;
  for (size_t i = 0; i < N; ++i)
    if (output_kind_of(gsl_vector_get(model->o_type, i)) == output_kind::continuous &&
        !chains[i].reserve(entry_index(model->m_outputs, i)))
      return false;
  return true;
}

// Mirrors obslik_scratch::reserve.
double obslik_scratch_bytes(const layout_sizes &layout) {
  double bytes = array_bytes(layout.chains(), sizeof(gauss_workspace));
  for (size_t i = 0; i < layout.N; ++i)
    if (output_kind_of(layout.o_type[i]) == output_kind::continuous)
      bytes += gauss_workspace_bytes(static_cast<double>(truncate_index(layout.m_outputs[i])));
  return bytes;
}

void fill_obslik(const influence_model *model, im_sequence *seq, obslik_scratch &scratch) {
  const size_t N = chain_count(model);
  const size_t L = step_count(seq);
  for (size_t i = 0; i < N; ++i) {
    // Any code other than c is looked up as d.
    if (output_kind_of(gsl_vector_get(model->o_type, i)) == output_kind::continuous) {
      const chain_span states = chain_states(model, i);
      const chain_span rows = chain_observations(seq, i);
      gsl_matrix_const_view block =
          gsl_matrix_const_submatrix(seq->obs, rows.offset, 0, rows.count, L);
      for (size_t k = 0; k < states.count; ++k) {
        gsl_vector_const_view mean = gsl_matrix_const_row(model->B[i], k);
        gsl_vector_view out = gsl_matrix_row(seq->obslik, states.offset + k);
        gauss_density(scratch.chains[i], &mean.vector, model->cov[i][k], &block.matrix,
                      &out.vector);
      }
    } else {
      discrete_chain(model, seq, i);
    }
    clamp_known_states(model, seq, i);
  }
}

}  // namespace trellfit

extern "C" {

/*
 * output[t] = exp(-0.5 (x_t - mean)' C^-1 (x_t - mean)) / (sqrt((2 pi)^d |det C|) + 1e-6)
 * for every column x_t of the observations; a column with any NaN counts as
 * missing and gets 1e-6 before the same scaling.  The covariance is
 * factorised once for all columns.  A covariance with a non-finite entry
 * yields NaN everywhere, the value its determinant would give.  Where
 * |det C| (2 pi)^d overflows, or the determinant under- or overflows on
 * the way, every value is formed as exp(log c - 0.5 q) instead, so that a
 * density a double can hold is not lost to its normaliser.  IM_ENOMEM,
 * output unchanged, when the factors' scratch cannot be had.
 */
int gauss_lik(const gsl_vector *mean, const gsl_matrix *covariance, const gsl_matrix *observations,
              gsl_vector *output) {
  gauss_workspace workspace;
  if (!workspace.reserve(observations->size1)) return IM_ENOMEM;
  gauss_density(workspace, mean, covariance, observations, output);
  return IM_SUCCESS;
}

int im_obslik(const influence_model *model, im_sequence *seq) {
  obslik_scratch scratch;
  if (!scratch.reserve(model)) return IM_ENOMEM;
  fill_obslik(model, seq, scratch);
  return IM_SUCCESS;
}

}  // extern "C"
