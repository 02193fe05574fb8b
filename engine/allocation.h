// Every allocation of the engine goes through these functions.  They build
// GSL containers from malloc'ed storage (owner set, so gsl_*_free releases
// them) and return null when the memory cannot be had, where GSL's own
// allocators would call the process-wide error handler, which aborts the
// host by default.  Each function has a twin that gives the bytes it takes,
// from which im_working_bytes adds up what a call needs.
#ifndef TRELLFIT_ALLOCATION_H
#define TRELLFIT_ALLOCATION_H

#include <cstddef>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

namespace trellfit {

// malloc of bytes (at least one); null on failure or a refusal by the gate.
void *allocate_bytes(size_t bytes);
// calloc of count items of size bytes; null on failure, overflow or refusal.
void *allocate_zeroed(size_t count, size_t size);
// Typed arrays of count items, uninitialised; null on failure or overflow.
template <typename T>
T *allocate_array(size_t count) {
  if (count > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T *>(allocate_bytes(count * sizeof(T)));
}

// Containers of uninitialised doubles (indices for a permutation).  Zero
// dimensions, which GSL refuses, give null too.
gsl_vector *allocate_vector(size_t n);
gsl_matrix *allocate_matrix(size_t rows, size_t cols);
gsl_permutation *allocate_permutation(size_t n);
// A generator of the given type, seeded with GSL's default seed, released
// by gsl_rng_free.
gsl_rng *allocate_rng(const gsl_rng_type *type);

// The bytes the functions above take, as doubles so that no layout wraps.
double array_bytes(double count, double item_size);
double vector_bytes(double n);
double matrix_bytes(double rows, double cols);
double permutation_bytes(double n);

// Test hook: when set, the gate sees the size of every allocation before it
// is made and refuses it by returning false.  Not thread-safe; null (the
// default) lets everything through.
using allocation_gate = bool (*)(size_t bytes, void *context);
void set_allocation_gate(allocation_gate gate, void *context);

}  // namespace trellfit

#endif
