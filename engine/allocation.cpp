// The engine's allocator: GSL containers from malloc, failure as null.
#include "allocation.h"

#include <cstdlib>

#include <gsl/gsl_block.h>

namespace trellfit {

namespace {

// Every allocation here asks this process-wide gate first, passing the byte count; a refusal
// reaches the caller as null, and with no gate set everything is admitted. The pair is read
// without locking, so install it before other threads allocate.
allocation_gate gate = nullptr;
void *gate_context = nullptr;

bool admitted(size_t bytes) { return gate == nullptr || gate(bytes, gate_context); }

bool product_fits(size_t a, size_t b, size_t *product) {
  return !__builtin_mul_overflow(a, b, product);
}

// A block of n doubles; both parts are released by gsl_block_free.
gsl_block *allocate_block(size_t n) {
  size_t bytes = 0;
  // With a 64-bit size_t, n = 2^61 would make n * 8 wrap to 0 and yield a tiny block, so overflow
  // fails like a zero length.
  if (n == 0 || !product_fits(n, sizeof(double), &bytes)) return nullptr;
  auto *block = static_cast<gsl_block *>(allocate_bytes(sizeof(gsl_block)));
  if (block == nullptr) return nullptr;
  block->data = static_cast<double *>(allocate_bytes(bytes));
  if (block->data == nullptr) {
    std::free(block);
    return nullptr;
  }
  block->size = n;
  return block;
}

// A vector or matrix record owning a new block of n doubles, its shape
// left to the caller; null, nothing held, when either part cannot be had.
template <typename Container>
Container *container_with_block(size_t n) {
  auto *c = static_cast<Container *>(allocate_bytes(sizeof(Container)));
  if (c == nullptr) return nullptr;
  gsl_block *block = allocate_block(n);
  if (block == nullptr) {
    std::free(c);
    return nullptr;
  }
  c->data = block->data;
  c->block = block;
  // Ownership makes gsl_vector_free or gsl_matrix_free release the block along with the record.
  c->owner = 1;
  return c;
}

}  // namespace

void set_allocation_gate(allocation_gate g, void *context) {
  gate = g;
  gate_context = context;
}

void *allocate_bytes(size_t bytes) {
  // malloc(0) may return null, which callers would take for failure.
  if (bytes == 0) bytes = 1;
  if (!admitted(bytes)) return nullptr;
  return std::malloc(bytes);
}

void *allocate_zeroed(size_t count, size_t size) {
  size_t bytes = 0;
  if (!product_fits(count, size, &bytes)) return nullptr;
  if (bytes == 0) bytes = 1;
  if (!admitted(bytes)) return nullptr;
  // The gate has approved this checked product, so calloc gets it as one item.
  return std::calloc(1, bytes);
}

gsl_vector *allocate_vector(size_t n) {
  gsl_vector *v = container_with_block<gsl_vector>(n);
  if (v == nullptr) return nullptr;
  v->size = n;
  v->stride = 1;
  return v;
}

gsl_matrix *allocate_matrix(size_t rows, size_t cols) {
  size_t n = 0;
  if (rows == 0 || cols == 0 || !product_fits(rows, cols, &n)) return nullptr;
  gsl_matrix *m = container_with_block<gsl_matrix>(n);
  if (m == nullptr) return nullptr;
  m->size1 = rows;
  m->size2 = cols;
  // Rows lie end to end: in a 3 x 4 matrix, element (2, 1) is data[2 * 4 + 1] = data[9].
  m->tda = cols;
  return m;
}

gsl_permutation *allocate_permutation(size_t n) {
  if (n == 0) return nullptr;
  auto *p = static_cast<gsl_permutation *>(allocate_bytes(sizeof(gsl_permutation)));
  if (p == nullptr) return nullptr;
  p->data = allocate_array<size_t>(n);
  if (p->data == nullptr) {
    std::free(p);
    return nullptr;
  }
  // The identity order is not written here; gsl_permutation_init does that.
  p->size = n;
  return p;
}

gsl_rng *allocate_rng(const gsl_rng_type *type) {
  auto *r = static_cast<gsl_rng *>(allocate_bytes(sizeof(gsl_rng)));
  if (r == nullptr) return nullptr;
  r->state = allocate_zeroed(1, type->size);
  if (r->state == nullptr) {
    std::free(r);
    return nullptr;
  }
  // Must precede seeding, since gsl_rng_set calls the seeding function through r->type.
  r->type = type;
  gsl_rng_set(r, gsl_rng_default_seed);
  return r;
}

// These estimates use double so that huge dimensions give a large figure instead of wrapping.
double array_bytes(double count, double item_size) { return count * item_size; }

double vector_bytes(double n) {
  return static_cast<double>(sizeof(gsl_vector) + sizeof(gsl_block)) + n * sizeof(double);
}

double matrix_bytes(double rows, double cols) {
  // Matches the three requests behind allocate_matrix: on a 64-bit platform, 3 x 4 gives 48 + 16 +
  // 96 = 160 bytes.
  return static_cast<double>(sizeof(gsl_matrix) + sizeof(gsl_block)) + rows * cols * sizeof(double);
}

double permutation_bytes(double n) {
  return static_cast<double>(sizeof(gsl_permutation)) + n * sizeof(size_t);
}

}  // namespace trellfit
