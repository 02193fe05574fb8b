// How the engine reads the per-chain layout that the records hold as doubles.
#ifndef TRELLFIT_LAYOUT_H
#define TRELLFIT_LAYOUT_H

#include <cstddef>

#include <gsl/gsl_vector.h>

#include "constants.h"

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

}  // namespace trellfit

#endif
