// Numeric helpers shared inside the engine.
#ifndef TRELLFIT_NUMERIC_INTERNAL_H
#define TRELLFIT_NUMERIC_INTERNAL_H

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "gsl_owner.h"
#include "trellfit.h"

namespace trellfit {

// Multiplies the row by 1 / (its absolute sum + kRowSumGuard).
void normalize_row(gsl_vector *row);

// True when no entry is NaN or infinite.
bool all_finite(const gsl_matrix *m);

// gsl_linalg_SV_decomp(A, V, s, work) for a matrix of finite entries,
// rescaled so that no magnitude of a double makes it fail.
void singular_value_decomposition(gsl_matrix *A, gsl_matrix *V, gsl_vector *s, gsl_vector *work);

// Scratch of one pseudo-inverse of an M x N matrix, taken before anything
// is written, so that a refusal leaves the caller's containers as they were.
struct pinv_workspace {
  matrix_owner U, V, D, W;                        // the tall decomposition
  vector_owner s, work;
  array_owner<int> row_exponent, column_exponent;  // the balancing
  matrix_owner transposed, transposed_result;      // a wide A only
  // False when some of it cannot be had.
  bool reserve(size_t M, size_t N);
};
double pinv_workspace_bytes(double M, double N);

// pinv_svd(A, result) for a result shaped A^T, in a workspace reserved for
// A's shape; allocates nothing.
void pseudo_inverse(pinv_workspace &workspace, const gsl_matrix *A, gsl_matrix *result);

// Scratch of the density of one d-dimensional Gaussian.
struct gauss_workspace {
  matrix_owner lu, precision;
  permutation_owner perm;
  array_owner<double> x;  // one centred observation
  pinv_workspace pinv;
  bool reserve(size_t d);
};
double gauss_workspace_bytes(double d);

// Scratch of im_obslik: a Gaussian workspace for every continuous chain.
struct obslik_scratch {
  object_array<gauss_workspace> chains;
  bool reserve(const influence_model *model);  // false: it cannot be had
};

// im_obslik in scratch reserved for the model; allocates nothing.
void fill_obslik(const influence_model *model, im_sequence *seq, obslik_scratch &scratch);

}  // namespace trellfit

#endif
