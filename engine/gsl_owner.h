// Owners for GSL scratch containers, so that no return path leaks them.
#ifndef TRELLFIT_GSL_OWNER_H
#define TRELLFIT_GSL_OWNER_H

#include <memory>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_vector.h>

namespace trellfit {

struct gsl_deleter {
  void operator()(gsl_vector *v) const { gsl_vector_free(v); }
  void operator()(gsl_matrix *m) const { gsl_matrix_free(m); }
  void operator()(gsl_permutation *p) const { gsl_permutation_free(p); }
};

using vector_owner = std::unique_ptr<gsl_vector, gsl_deleter>;
using matrix_owner = std::unique_ptr<gsl_matrix, gsl_deleter>;
using permutation_owner = std::unique_ptr<gsl_permutation, gsl_deleter>;

inline vector_owner make_vector(size_t n) {
  return vector_owner(gsl_vector_alloc(n));
}
inline matrix_owner make_matrix(size_t rows, size_t cols) {
  return matrix_owner(gsl_matrix_alloc(rows, cols));
}
inline permutation_owner make_permutation(size_t n) {
  return permutation_owner(gsl_permutation_alloc(n));
}

}  // namespace trellfit

#endif
