// How the engine reads the per-chain layout that the records hold as
// doubles, and the meaning of the type codes.
#ifndef TRELLFIT_LAYOUT_H
#define TRELLFIT_LAYOUT_H

#include <cstddef>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "constants.h"
#include "trellfit.h"

namespace trellfit {

// Counts, offsets, codes, states and symbols are doubles; wherever an index
// is needed the value is truncated toward zero.
inline size_t truncate_index(double value) {
  return static_cast<size_t>(static_cast<long long>(value));
}

inline size_t entry_index(const gsl_vector *v, size_t i) {
  return truncate_index(gsl_vector_get(v, i));
}

// S, accumulated as an integer: each count is added and the running total
// truncated toward zero.
inline size_t stacked_state_count(size_t N, const double *n_states) {
  size_t S = 0;
  for (size_t i = 0; i < N; ++i) S = truncate_index(static_cast<double>(S) + n_states[i]);
  return S;
}

// What a type code stands for.  Only c and d have a meaning of their own;
// each operation decides, where it reads the code, what it does with any
// other (the table at the top of trellfit.h says what).
enum class output_kind { continuous, discrete, other };

inline output_kind output_kind_of(double code) {
  if (code == kContinuousCode) return output_kind::continuous;
  if (code == kDiscreteCode) return output_kind::discrete;
  return output_kind::other;
}

// ---- the layout of built records ----
// Each count is read from one member, so that every operation agrees on
// it; a sequence laid out for a model (imseq_new, a window's view) gives
// the same N and S as the model.

inline size_t chain_count(const influence_model *model) { return model->n_states->size; }
inline size_t chain_count(const im_sequence *seq) { return seq->n_states->size; }
inline size_t stacked_state_count(const influence_model *model) { return model->Pi->size; }
inline size_t stacked_state_count(const im_sequence *seq) { return seq->obslik->size1; }
inline size_t step_count(const im_sequence *seq) { return seq->states->size2; }

// The run of stacked states, or of observation rows, that belongs to one
// chain.
struct chain_span {
  size_t offset;
  size_t count;
};

inline chain_span chain_states(const influence_model *model, size_t i) {
  return {entry_index(model->state_offset, i), entry_index(model->n_states, i)};
}
inline chain_span chain_states(const im_sequence *seq, size_t i) {
  return {entry_index(seq->state_offset, i), entry_index(seq->n_states, i)};
}
inline chain_span chain_observations(const im_sequence *seq, size_t i) {
  return {entry_index(seq->obs_offset, i), entry_index(seq->obs_dim, i)};
}

// Block (i, j) of an S x S matrix: chain i's rows, chain j's columns.
inline gsl_matrix_view block_of(gsl_matrix *m, const influence_model *model, size_t i, size_t j) {
  const chain_span rows = chain_states(model, i);
  const chain_span columns = chain_states(model, j);
  return gsl_matrix_submatrix(m, rows.offset, columns.offset, rows.count, columns.count);
}

}  // namespace trellfit

#endif
