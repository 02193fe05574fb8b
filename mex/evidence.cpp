// Loading of the evidence cell array and the optional known hidden states
// into a sequence record, from what validation recorded.  MATLAB counts
// symbols and states from 1, the engine from 0; NaN (missing, not given)
// passes through the shift.
#include "gateway.h"

void load_evidence(im_sequence *seq, const call_layout &layout) {
  const size_t M = static_cast<size_t>(layout.nchains);
  const size_t L = static_cast<size_t>(layout.steps);
  for (size_t i = 0; i < M; ++i) {
    const bool discrete = chain_kind(layout, i) == trellfit::output_kind::discrete;
    const bool one_value = cell_values(layout, i) == 1;
    const int chain = static_cast<int>(i);
    for (size_t t = 0; t < L; ++t) {
      const evidence_cell &cell = layout.evidence[i + t * M];
      const int step = static_cast<int>(t);
      if (one_value) {
        const double value = discrete ? cell.value - 1.0 : cell.value;
        imseq_set_obs(seq, chain, step, &value);
      } else {
        imseq_set_obs(seq, chain, step, cell.values);
      }
    }
  }
  if (layout.known_states != nullptr) {
    const double *q = layout.known_states;
    for (size_t i = 0; i < M; ++i)
      for (size_t t = 0; t < L; ++t)
        imseq_set_state(seq, static_cast<int>(i), static_cast<int>(t), q[i + t * M] - 1.0);
  }
}
