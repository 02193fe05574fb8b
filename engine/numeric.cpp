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

/*
 * GSL's one-sided SVD stops with "failed to converge", through the error
 * handler that aborts the process, on finite matrices whose entries are
 * very large or mix subnormal with normal magnitudes.  So the matrix is
 * first divided by its largest magnitude, and entries below
 * kNegligibleRelative of it, which cannot change a double-precision SVD,
 * are set to zero; the singular values are scaled back at the end.
 */
void singular_value_decomposition(gsl_matrix *A, gsl_matrix *V, gsl_vector *s, gsl_vector *work) {
  // Square of the double epsilon: far below the SVD's own rounding.
  constexpr double kNegligibleRelative = 4.930380657631324e-32;
  double largest = 0.0;
  for (size_t r = 0; r < A->size1; ++r)
    for (size_t c = 0; c < A->size2; ++c)
      largest = std::fmax(largest, std::fabs(gsl_matrix_get(A, r, c)));
  if (largest > 0.0) {
    for (size_t r = 0; r < A->size1; ++r) {
      double *row = gsl_matrix_ptr(A, r, 0);
      for (size_t c = 0; c < A->size2; ++c) {
        row[c] /= largest;
        if (std::fabs(row[c]) < kNegligibleRelative) row[c] = 0.0;
      }
    }
  }
  gsl_linalg_SV_decomp(A, V, s, work);
  if (largest > 0.0) gsl_vector_scale(s, largest);
}

}  // namespace trellfit

using namespace trellfit;

namespace {

// Power of two that brings a largest magnitude into [0.5, 1); 0 for zero.
int balancing_exponent(double largest) {
  if (largest == 0.0) return 0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return -exponent;
}

/*
 * Balances A in place by powers of two (exact, unless an entry falls below
 * the normal range): a square A first row by row, then every A column by
 * column, each to a largest magnitude in [0.5, 1).  With A' = R A C so formed, pinv(A) = C pinv(A') R whenever
 * A has full column rank, the only case with a finite result.  The
 * decomposition's rescaling sets entries far below the largest one to
 * zero; without balancing that wiped out whole rows or columns of
 * matrices like diag(1e40, 1), which have an exact, finite inverse.
 */
void balance(gsl_matrix *A, int *row_exponent, int *column_exponent) {
  const size_t M = A->size1;
  const size_t N = A->size2;
  for (size_t r = 0; r < M; ++r) row_exponent[r] = 0;
  for (size_t c = 0; c < N; ++c) column_exponent[c] = 0;
  if (M == N) {
    for (size_t r = 0; r < M; ++r) {
      double *row = gsl_matrix_ptr(A, r, 0);
      double largest = 0.0;
      for (size_t c = 0; c < N; ++c) largest = std::fmax(largest, std::fabs(row[c]));
      row_exponent[r] = balancing_exponent(largest);
      for (size_t c = 0; c < N; ++c) row[c] = std::ldexp(row[c], row_exponent[r]);
    }
  }
  for (size_t c = 0; c < N; ++c) {
    double largest = 0.0;
    for (size_t r = 0; r < M; ++r) largest = std::fmax(largest, std::fabs(gsl_matrix_get(A, r, c)));
    column_exponent[c] = balancing_exponent(largest);
    for (size_t r = 0; r < M; ++r) {
      double *x = gsl_matrix_ptr(A, r, c);
      *x = std::ldexp(*x, column_exponent[c]);
    }
  }
}

// result = V diag(1/s) U^T for an M x N matrix A with M >= N, decomposed
// balanced in the workspace's tall part, which has A's shape.  False, with
// result not written in full, when some 1/s_k or some entry of the result
// is not finite.
bool tall_pinv(pinv_workspace &w, const gsl_matrix *A, gsl_matrix *result) {
  const size_t M = A->size1;
  const size_t N = A->size2;
  svd_workspace &svd = w.svd;
  gsl_matrix *U = svd.U.get(), *V = svd.V.get(), *D = svd.D.get(), *W = w.W.get();
  int *row_exponent = w.row_exponent.get(), *column_exponent = w.column_exponent.get();
  gsl_matrix_memcpy(U, A);
  balance(U, row_exponent, column_exponent);
  svd.decompose();
  gsl_matrix_set_all(D, 0.0);
  for (size_t k = 0; k < N; ++k) {
    const double inverse = 1.0 / gsl_vector_get(svd.s.get(), k);
    if (!std::isfinite(inverse)) return false;
    gsl_matrix_set(D, k, k, inverse);
  }
  gsl_blas_dgemm(CblasNoTrans, CblasNoTrans, 1.0, V, D, 0.0, W);
  gsl_blas_dgemm(CblasNoTrans, CblasTrans, 1.0, W, U, 0.0, result);
  for (size_t i = 0; i < N; ++i) {
    double *row = gsl_matrix_ptr(result, i, 0);
    for (size_t j = 0; j < M; ++j)
      row[j] = std::ldexp(row[j], column_exponent[i] + row_exponent[j]);
  }
  return all_finite(result);
}

}  // namespace

extern "C" {

int normalize_rows(gsl_matrix *matrix) {
  for (size_t r = 0; r < matrix->size1; ++r) {
    gsl_vector_view row = gsl_matrix_row(matrix, r);
    normalize_row(&row.vector);
  }
  return 0;
}

/*
 * result = V diag(1/s) U^T from A = U diag(s) V^T; no singular value is
 * dropped or thresholded.  What has no finite pseudo-inverse this way gives
 * a result of NaN throughout, whatever BLAS would make of 1/0: a zero
 * singular value, a non-finite entry of A (its decomposition would not
 * converge) or a result not shaped as A transposed.  A matrix with more
 * columns than rows is handled through its transpose.  IM_ENOMEM, result
 * unchanged, when the decomposition's scratch cannot be had.
 */
int pinv_svd(const gsl_matrix *A, gsl_matrix *result) {
  const size_t M = A->size1;
  const size_t N = A->size2;
  if (result->size1 != N || result->size2 != M || !all_finite(A)) {
    gsl_matrix_set_all(result, GSL_NAN);
    return IM_SUCCESS;
  }
  pinv_workspace workspace;
  if (!workspace.reserve(M, N)) return IM_ENOMEM;
  pseudo_inverse(workspace, A, result);
  return IM_SUCCESS;
}

}  // extern "C"

namespace trellfit {

bool svd_workspace::reserve(size_t rows, size_t cols) {
  U = make_matrix(rows, cols);
  V = make_matrix(cols, cols);
  D = make_matrix(cols, cols);
  s = make_vector(cols);
  work = make_vector(cols);
  return U && V && D && s && work;
}

double svd_workspace_bytes(double rows, double cols) {
  return matrix_bytes(rows, cols) + 2 * matrix_bytes(cols, cols) + 2 * vector_bytes(cols);
}

// The tall decomposition runs on max(M, N) x min(M, N); a wide A also needs
// its transpose and the transposed result.
bool pinv_workspace::reserve(size_t M, size_t N) {
  const size_t tall = M >= N ? M : N;
  const size_t narrow = M >= N ? N : M;
  const bool decomposition = svd.reserve(tall, narrow);
  W = make_matrix(narrow, narrow);
  row_exponent = make_array<int>(tall);
  column_exponent = make_array<int>(narrow);
  bool ok = decomposition && W && row_exponent && column_exponent;
  if (M < N) {
    transposed = make_matrix(N, M);
    transposed_result = make_matrix(M, N);
    ok = ok && transposed && transposed_result;
  }
  return ok;
}

double pinv_workspace_bytes(double M, double N) {
  const double tall = M >= N ? M : N;
  const double narrow = M >= N ? N : M;
  double bytes = svd_workspace_bytes(tall, narrow) + matrix_bytes(narrow, narrow) +
                 array_bytes(tall + narrow, sizeof(int));
  if (M < N) bytes += 2 * matrix_bytes(N, M);
  return bytes;
}

void pseudo_inverse(pinv_workspace &w, const gsl_matrix *A, gsl_matrix *result) {
  if (!all_finite(A)) {
    gsl_matrix_set_all(result, GSL_NAN);
    return;
  }
  if (A->size1 >= A->size2) {
    if (!tall_pinv(w, A, result)) gsl_matrix_set_all(result, GSL_NAN);
    return;
  }
  // The decomposition needs at least as many rows as columns, and
  // pinv(A) = pinv(A^T)^T.
  gsl_matrix_transpose_memcpy(w.transposed.get(), A);
  if (tall_pinv(w, w.transposed.get(), w.transposed_result.get()))
    gsl_matrix_transpose_memcpy(result, w.transposed_result.get());
  else
    gsl_matrix_set_all(result, GSL_NAN);
}

}  // namespace trellfit
