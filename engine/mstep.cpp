// M-step: re-estimates T, A, influence, B, cov and Pi from the expected
// statistics alone.
#include <gsl/gsl_blas.h>
#include <gsl/gsl_math.h>

#include "build_config.h"
#include "constants.h"
#include "gsl_owner.h"
#include "layout.h"
#include "numeric_internal.h"
#include "trellfit.h"
#include "working_memory.h"

using namespace trellfit;

namespace {

// Everything im_mstep allocates, taken before any parameter is written.
struct mstep_scratch {
  matrix_owner indicator;   // N x S: row i marks chain i's states
  matrix_owner row_sums;    // N x S
  matrix_owner transposed;  // N x N
  // If one allocation fails, the matrices already obtained are freed by their owners when the
  // scratch goes out of scope.
  bool reserve(size_t N, size_t S) {
    indicator = make_matrix(N, S);
    row_sums = make_matrix(N, S);
    transposed = make_matrix(N, N);
    return indicator && row_sums && transposed;
  }
};

// T(i,j) = sum of block (i,j) of trans_stats, optionally compressed, then
// every column normalised.
void reestimate_chain_weights(influence_model *model, mstep_scratch &scratch) {
  const size_t N = chain_count(model);
  gsl_matrix *indicator = scratch.indicator.get();
  gsl_matrix *transposed = scratch.transposed.get();
  gsl_matrix *row_sums = scratch.row_sums.get();
  gsl_matrix_set_all(indicator, 0.0);
  for (size_t i = 0; i < N; ++i) {
    const chain_span states = chain_states(model, i);
    gsl_matrix_view row = gsl_matrix_submatrix(indicator, i, states.offset, 1, states.count);
    gsl_matrix_set_all(&row.matrix, 1.0);
  }
  // The first product adds up the rows of each chain, the second the columns. For chains of 2 and
  // 1 states and rows 1 2 3, 4 5 6, 7 8 9, row_sums is 5 7 9 and 7 8 9, and T becomes 12 9 and 15
  // 9.
  gsl_blas_dgemm(CblasNoTrans, CblasNoTrans, 1.0, indicator, model->trans_stats, 0.0, row_sums);
  gsl_blas_dgemm(CblasNoTrans, CblasTrans, 1.0, row_sums, indicator, 0.0, model->T);

  if constexpr (compress_chain_weights) {
    for (size_t i = 0; i < N; ++i)
      for (size_t j = 0; j < N; ++j) {
        // Taking log(1 + scaled) leaves a zero weight at zero, where a plain logarithm would give
        // minus infinity.
        const double scaled = gsl_matrix_get(model->T, i, j) * kChainWeightCompression;
        gsl_matrix_set(model->T, i, j, gsl_log1p(scaled));
      }
  }

  // normalize_rows works on rows, so the columns of T are turned into rows and back.
  gsl_matrix_transpose_memcpy(transposed, model->T);
  normalize_rows(transposed);
  gsl_matrix_transpose_memcpy(model->T, transposed);
}

void reestimate_transitions(influence_model *model) {
  const size_t N = chain_count(model);
  // Rows are normalised separately inside each block, not across all S columns; the weight between
  // chains is carried by T alone.
  gsl_matrix_memcpy(model->A, model->trans_stats);
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) {
      gsl_matrix_view block = block_of(model->A, model, i, j);
      normalize_rows(&block.matrix);
    }
}

void reestimate_gaussian(influence_model *model, size_t chain) {
  const chain_span states = chain_states(model, chain);
  const size_t o = states.offset;
  const size_t n = states.count;
  gsl_matrix *means = model->B[chain];
  gsl_matrix_memcpy(means, model->B_stats[chain]);
  for (size_t s = 0; s < n; ++s)
    gsl_matrix_memcpy(model->cov[chain][s], model->cov_stats[chain][s]);
  for (size_t s = 0; s < n; ++s) {
    // occupancy is indexed by stacked state, hence o + s, whereas B and cov use the state's index
    // within the chain. The guard enters the divisor of both mean and second moment.
    const double weight = gsl_vector_get(model->occupancy, o + s) + kOccupancyGuard;
    const double reciprocal = 1.0 / weight;
    gsl_vector_view mean = gsl_matrix_row(means, s);
    gsl_vector_scale(&mean.vector, reciprocal);
    gsl_matrix *cov = model->cov[chain][s];
    gsl_matrix_scale(cov, reciprocal);
    // The mean must already be scaled here: covariance is the mean outer product minus the outer
    // product of the mean. In one dimension, leaving out guard and ridge, weight 4, sum 8 and
    // squares 20 give 20/4 - 2 * 2 = 1.
    gsl_blas_dger(-1.0, &mean.vector, &mean.vector, cov);
    gsl_vector_view diagonal = gsl_matrix_diagonal(cov);
    gsl_vector_add_constant(&diagonal.vector, kCovarianceRidge);
  }
}

void reestimate_priors(influence_model *model) {
  // Pi first serves as scratch for each chain's total, repeated for all its states. Pi_stats of 1,
  // 3, 2 with chains of 2 and 1 states gives 4, 4, 2, then priors 0.25, 0.75, 1. Pi_stats is
  // overwritten and ends up holding the priors, not the statistics.
  gsl_blas_dgemv(CblasTrans, 1.0, model->chain_mask, model->Pi_stats, 0.0, model->Pi);
  gsl_vector_div(model->Pi_stats, model->Pi);
  gsl_vector_memcpy(model->Pi, model->Pi_stats);
}

}  // namespace

extern "C" {

int im_mstep(influence_model *model) {
  mstep_scratch scratch;
  const size_t N = chain_count(model);
  if (!scratch.reserve(N, stacked_state_count(model))) return IM_ENOMEM;
  reestimate_chain_weights(model, scratch);
  reestimate_transitions(model);
  // Needs the new T and the new A, so it follows both.
  im_update_influence(model);
  for (size_t i = 0; i < N; ++i) {
    // Any code other than c is re-estimated as d.
    if (output_kind_of(gsl_vector_get(model->o_type, i)) == output_kind::continuous) {
      reestimate_gaussian(model, i);
    } else {
      // Each row becomes one state's distribution over the symbols.
      gsl_matrix_memcpy(model->B[i], model->B_stats[i]);
      normalize_rows(model->B[i]);
    }
  }
  reestimate_priors(model);
  return IM_SUCCESS;
}

}  // extern "C"

namespace trellfit {

// Mirrors mstep_scratch::reserve.
double mstep_scratch_bytes(const layout_sizes &layout) {
  const double N = layout.chains();
  return 2 * matrix_bytes(N, layout.stacked_states()) + matrix_bytes(N, N);
}

}  // namespace trellfit
