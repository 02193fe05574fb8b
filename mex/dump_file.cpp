// Whether a fit's dumps are written while it goes on (dump_writer.h).  The
// file write is the larger part of an iteration on long evidence, so it
// runs beside the next steps wherever the text may be held and formatted
// off the file: threads allowed, the formatter's fast path (round to
// nearest; the other modes format on the calling thread anyway), and a
// text well within the memory there is.  The two retained texts are left
// out of the call's memory need: they are held only when they fit, and
// otherwise each dump goes to the file as it is formatted.
#include <cfenv>

#include "gateway.h"
#include "memory_ceiling.h"
#include "worker_threads.h"

bool dump_overlap_wanted(const im_sequence *seq) {
  return dump_text_supported() && trellfit::thread_budget() > 1 &&
         std::fegetround() == FE_TONEAREST && dump_text_fits(seq, memory_ceiling_bytes());
}
