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

}  // namespace trellfit

#endif
