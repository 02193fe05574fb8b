// Per-step decoding: each chain's most probable state from its posteriors.
#include <gsl/gsl_math.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_nan.h>
#include <gsl/gsl_vector.h>

#include "layout.h"
#include "trellfit.h"

using trellfit::chain_span;

namespace {

bool has_nan(const gsl_vector *v) {
  for (size_t k = 0; k < v->size; ++k)
    if (gsl_isnan(gsl_vector_get(v, k))) return true;
  return false;
}

}  // namespace

extern "C" {

/*
 * states(i, t) := the index of the largest of chain i's posteriors at step t,
 * the lowest among equal ones.  Posteriors holding NaN decode to NaN, the
 * sequence's mark for a state that is not known, rather than to whichever
 * index the comparison with NaN happens to leave.
 */
int imseq_decode_states(const influence_model *model, im_sequence *seq) {
  const size_t N = trellfit::chain_count(model);
  const size_t L = trellfit::step_count(seq);
  for (size_t i = 0; i < N; ++i) {
    const chain_span states = trellfit::chain_states(model, i);
    gsl_matrix_const_view chain =
        gsl_matrix_const_submatrix(seq->gamma, 0, states.offset, L, states.count);
    for (size_t t = 0; t < L; ++t) {
      gsl_vector_const_view posteriors = gsl_matrix_const_row(&chain.matrix, t);
      const double state = has_nan(&posteriors.vector)
                               ? GSL_NAN
                               : static_cast<double>(gsl_vector_max_index(&posteriors.vector));
      gsl_matrix_set(seq->states, i, t, state);
    }
  }
  return 0;
}

}  // extern "C"
