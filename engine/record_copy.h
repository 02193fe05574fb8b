// Copies between a caller's array and a record's member, shaped by the
// member (row-major for a matrix), and new vectors that copy values.
#ifndef TRELLFIT_RECORD_COPY_H
#define TRELLFIT_RECORD_COPY_H

#include <cstddef>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "allocation.h"

namespace trellfit {

inline void copy_to_array(const gsl_vector *member, double *out) {
  gsl_vector_view dst = gsl_vector_view_array(out, member->size);
  gsl_vector_memcpy(&dst.vector, member);
}

inline void copy_from_array(const double *in, gsl_vector *member) {
  gsl_vector_const_view src = gsl_vector_const_view_array(in, member->size);
  gsl_vector_memcpy(member, &src.vector);
}

inline void copy_to_array(const gsl_matrix *member, double *out) {
  gsl_matrix_view dst = gsl_matrix_view_array(out, member->size1, member->size2);
  gsl_matrix_memcpy(&dst.matrix, member);
}

inline void copy_from_array(const double *in, gsl_matrix *member) {
  gsl_matrix_const_view src = gsl_matrix_const_view_array(in, member->size1, member->size2);
  gsl_matrix_memcpy(member, &src.matrix);
}

// A new vector holding v's values; null when the memory cannot be had.
inline gsl_vector *vector_copy_of(const gsl_vector *v) {
  gsl_vector *copy = allocate_vector(v->size);
  if (copy == nullptr) return nullptr;
  gsl_vector_memcpy(copy, v);
  return copy;
}

inline gsl_vector *vector_copy_of(const double *values, size_t n) {
  gsl_vector_const_view src = gsl_vector_const_view_array(values, n);
  return vector_copy_of(&src.vector);
}

}  // namespace trellfit

#endif
