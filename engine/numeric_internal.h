// Numeric helpers shared inside the engine.
#ifndef TRELLFIT_NUMERIC_INTERNAL_H
#define TRELLFIT_NUMERIC_INTERNAL_H

#include <cmath>
#include <cstddef>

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

// Scratch of one decomposition of a rows x cols matrix, rows >= cols: U
// takes the matrix and is left holding its left factor, V and s the rest;
// D (cols x cols) is for the diagonal matrix that the caller forms from s.
struct svd_workspace {
  matrix_owner U, V, D;
  vector_owner s, work;
  bool reserve(size_t rows, size_t cols);  // false: some of it cannot be had
  // singular_value_decomposition of U, in place.
  void decompose() { singular_value_decomposition(U.get(), V.get(), s.get(), work.get()); }
};
double svd_workspace_bytes(double rows, double cols);

// Scratch of one pseudo-inverse of an M x N matrix, taken before anything
// is written, so that a refusal leaves the caller's containers as they were.
struct pinv_workspace {
  svd_workspace svd;                               // the tall decomposition
  matrix_owner W;                                  // V diag(1/s)
  array_owner<int> row_exponent, column_exponent;  // the balancing
  matrix_owner transposed, transposed_result;      // a wide A only
  // False when some of it cannot be had.
  bool reserve(size_t M, size_t N);
};
double pinv_workspace_bytes(double M, double N);

// pinv_svd(A, result) for a result shaped A^T, in a workspace reserved for
// A's shape; allocates nothing.
void pseudo_inverse(pinv_workspace &workspace, const gsl_matrix *A, gsl_matrix *result);

// Copies column t of a block of d observation rows (one row every tda
// doubles) into x; false when the column counts as missing, holding a NaN.
// The test is one sum of magnitudes, NaN exactly when some value is.  Dim
// is d when it is fixed at compile time, 0 otherwise.
template <size_t Dim = 0>
inline bool gather_observed_column(const double *rows, size_t tda, size_t d, size_t t, double *x) {
  const size_t n = Dim > 0 ? Dim : d;
  double abs_sum = 0.0;
  for (size_t a = 0; a < n; ++a) {
    x[a] = rows[a * tda + t];
    abs_sum += std::fabs(x[a]);
  }
  return !std::isnan(abs_sum);
}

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
