// The configuration a per-configuration test binary is built for, read
// through the engine's own switches.  Switch-free tests do not include it.
#ifndef TRELLFIT_TEST_CONFIGURATION_H
#define TRELLFIT_TEST_CONFIGURATION_H

#include "build_config.h"

namespace fixtures {

inline bool backward_is_full() {
  return trellfit::backward_pass == trellfit::backward_pass_mode::full;
}

}  // namespace fixtures

#endif
