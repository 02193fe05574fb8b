// What one fit allocates in the engine at its peak.
#include "working_memory.h"

#include <algorithm>

#include "trellfit.h"

extern "C" {

/*
 * The records stay for the whole fit; the E-step's and the M-step's
 * scratch never live at the same time, so the peak is the records plus the
 * larger of the two.
 */
double im_working_bytes(int N, const double *n_states, const double *m_outputs,
                        const double *o_type, int L) {
  const trellfit::layout_sizes layout{static_cast<size_t>(N), n_states, m_outputs, o_type,
                                      static_cast<size_t>(L)};
  return trellfit::model_bytes(layout) + trellfit::sequence_bytes(layout) +
         std::max(trellfit::estep_scratch_bytes(layout), trellfit::mstep_scratch_bytes(layout));
}

}  // extern "C"
