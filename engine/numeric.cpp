// Numeric utilities on plain containers: row normalisation and the
// pseudo-inverse through the singular value decomposition.
#include <cmath>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_nan.h>

#include "constants.h"
#include "gsl_owner.h"
#include "numeric_internal.h"
#include "trellfit.h"

namespace trellfit {

void normalize_row(gsl_vector *row) {
  const double factor = 1.0 / (gsl_blas_dasum(row) + kRowSumGuard);
  gsl_vector_scale(row, factor);
}

bool all_finite(const gsl_matrix *m) {
  for (size_t r = 0; r < m->size1; ++r) {
    const double *row = gsl_matrix_const_ptr(m, r, 0);
    for (size_t c = 0; c < m->size2; ++c)
      if (!std::isfinite(row[c])) return false;
  }
  return true;
}

}  // namespace trellfit

using namespace trellfit;

extern "C" {

int normalize_rows(gsl_matrix *matrix) {
  for (size_t r = 0; r < matrix->size1; ++r) {
    gsl_vector_view row = gsl_matrix_row(matrix, r);
    normalize_row(&row.vector);
  }
  return 0;
}

/*
 * result = V diag(1/s) U^T from A = U diag(s) V^T.  No singular value is
 * dropped: a zero one gives infinite and NaN entries, which mark the result
 * as unusable.  A matrix with a non-finite entry has no decomposition to
 * take (the iteration would not converge), so its result is all NaN.
 */
int pinv_svd(const gsl_matrix *A, gsl_matrix *result) {
  if (!all_finite(A)) {
    gsl_matrix_set_all(result, GSL_NAN);
    return 0;
  }
  const size_t M = A->size1;
  const size_t N = A->size2;
  matrix_owner U = make_matrix(M, N);
  matrix_owner V = make_matrix(N, N);
  matrix_owner D = make_matrix(N, N);
  matrix_owner W = make_matrix(N, N);
  vector_owner s = make_vector(N);
  vector_owner work = make_vector(N);
  gsl_matrix_memcpy(U.get(), A);
  gsl_linalg_SV_decomp(U.get(), V.get(), s.get(), work.get());
  gsl_matrix_set_all(D.get(), 0.0);
  for (size_t k = 0; k < N; ++k) gsl_matrix_set(D.get(), k, k, 1.0 / gsl_vector_get(s.get(), k));
  gsl_blas_dgemm(CblasNoTrans, CblasNoTrans, 1.0, V.get(), D.get(), 0.0, W.get());
  gsl_blas_dgemm(CblasNoTrans, CblasTrans, 1.0, W.get(), U.get(), 0.0, result);
  return 0;
}

}  // extern "C"
