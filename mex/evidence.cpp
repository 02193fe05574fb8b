// Loading of the evidence cell array and the optional known hidden states
// into a sequence record.  MATLAB counts symbols and states from 1, the
// engine from 0; NaN (missing, not given) passes through the shift.
#include "gateway.h"

int imseq_load_evidence(im_sequence *seq, const mxArray *ev, const mxArray *hidden, double *codes) {
  const size_t M = mxGetM(ev);
  const size_t L = mxGetN(ev);
  imseq_get_o_type(seq, codes);
  for (size_t i = 0; i < M; ++i)
    for (size_t t = 0; t < L; ++t) {
      const double *p = mxGetPr(mxGetCell(ev, i + t * M));
      const int chain = static_cast<int>(i);
      const int step = static_cast<int>(t);
      if (codes[i] == IM_DISCRETE) {
        const double symbol = p[0] - 1.0;
        imseq_set_obs(seq, chain, step, &symbol);
      } else {
        imseq_set_obs(seq, chain, step, p);
      }
    }
  if (hidden != nullptr) {
    const double *q = mxGetPr(hidden);
    for (size_t i = 0; i < M; ++i)
      for (size_t t = 0; t < L; ++t)
        imseq_set_state(seq, static_cast<int>(i), static_cast<int>(t), q[i + t * M] - 1.0);
  }
  return 0;
}
