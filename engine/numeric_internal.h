// Numeric helpers shared inside the engine.
#ifndef TRELLFIT_NUMERIC_INTERNAL_H
#define TRELLFIT_NUMERIC_INTERNAL_H

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

namespace trellfit {

// Multiplies the row by 1 / (its absolute sum + kRowSumGuard).
void normalize_row(gsl_vector *row);

// True when no entry is NaN or infinite.
bool all_finite(const gsl_matrix *m);

// gsl_linalg_SV_decomp(A, V, s, work) for a matrix of finite entries,
// rescaled so that no magnitude of a double makes it fail.
void singular_value_decomposition(gsl_matrix *A, gsl_matrix *V, gsl_vector *s, gsl_vector *work);

}  // namespace trellfit

#endif
