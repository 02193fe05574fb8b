// What the engine allocates for one layout, part by part; each part is
// computed beside the allocations it describes, and im_working_bytes adds
// them up.  Bytes as doubles, so that no layout wraps them.
#ifndef TRELLFIT_WORKING_MEMORY_H
#define TRELLFIT_WORKING_MEMORY_H

#include <cstddef>

#include "layout.h"

namespace trellfit {

// The arguments of im_new plus the sequence length.
struct layout_sizes {
  size_t N;
  const double *n_states;
  const double *m_outputs;
  const double *o_type;
  size_t L;

  double chains() const { return static_cast<double>(N); }
  double steps() const { return static_cast<double>(L); }
  // S as im_new forms it.
  double stacked_states() const { return static_cast<double>(stacked_state_count(N, n_states)); }
};

double model_bytes(const layout_sizes &layout);           // im_new (model.cpp)
double sequence_bytes(const layout_sizes &layout);        // imseq_new (sequence.cpp)
double obslik_scratch_bytes(const layout_sizes &layout);  // im_obslik (obslik.cpp)
double estep_scratch_bytes(const layout_sizes &layout);   // im_estep with im_obslik (estep.cpp)
double mstep_scratch_bytes(const layout_sizes &layout);   // im_mstep (mstep.cpp)

}  // namespace trellfit

#endif
