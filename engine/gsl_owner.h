// Owners for GSL scratch containers, so that no return path leaks them.
// The make_ functions allocate through allocation.h and hold null when the
// memory cannot be had.
#ifndef TRELLFIT_GSL_OWNER_H
#define TRELLFIT_GSL_OWNER_H

#include <cstdlib>
#include <memory>
#include <new>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

#include "allocation.h"

namespace trellfit {

// GSL's free functions, each of which accepts null.
struct gsl_deleter {
  void operator()(gsl_vector *v) const { gsl_vector_free(v); }
  void operator()(gsl_matrix *m) const { gsl_matrix_free(m); }
  void operator()(gsl_permutation *p) const { gsl_permutation_free(p); }
  void operator()(gsl_rng *r) const { gsl_rng_free(r); }
  void operator()(gsl_ran_discrete_t *t) const { gsl_ran_discrete_free(t); }
};

using vector_owner = std::unique_ptr<gsl_vector, gsl_deleter>;
using matrix_owner = std::unique_ptr<gsl_matrix, gsl_deleter>;
using permutation_owner = std::unique_ptr<gsl_permutation, gsl_deleter>;
using rng_owner = std::unique_ptr<gsl_rng, gsl_deleter>;
using discrete_owner = std::unique_ptr<gsl_ran_discrete_t, gsl_deleter>;

// Releases every container given, null ones included: the members of a
// record, also of one built only in part.
template <typename... Container>
void free_containers(Container *...containers) {
  (gsl_deleter{}(containers), ...);
}

// Storage from allocate_bytes or allocate_array, released with free.
struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using array_owner = std::unique_ptr<T[], free_deleter>;
template <typename T>
array_owner<T> make_array(size_t count) {
  return array_owner<T>(allocate_array<T>(count));
}

// count objects of T, default-constructed in storage from allocate_array
// and destroyed with it; for scratch records that hold owners themselves.
template <typename T>
class object_array {
 public:
  object_array() = default;
  object_array(const object_array &) = delete;
  object_array &operator=(const object_array &) = delete;
  ~object_array() { release(); }

  // False, holding nothing, when the storage cannot be had.
  bool reserve(size_t count) {
    release();
    data_ = allocate_array<T>(count);
    if (data_ == nullptr) return false;
    for (size_t i = 0; i < count; ++i) new (data_ + i) T();
    count_ = count;
    return true;
  }
  T &operator[](size_t i) { return data_[i]; }
  size_t size() const { return count_; }

 private:
  void release() {
    for (size_t i = 0; i < count_; ++i) data_[i].~T();
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
  }
  T *data_ = nullptr;
  size_t count_ = 0;
};

inline vector_owner make_vector(size_t n) { return vector_owner(allocate_vector(n)); }
inline matrix_owner make_matrix(size_t rows, size_t cols) {
  return matrix_owner(allocate_matrix(rows, cols));
}
inline permutation_owner make_permutation(size_t n) {
  return permutation_owner(allocate_permutation(n));
}

}  // namespace trellfit

#endif
