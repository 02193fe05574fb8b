// The two build switches of the engine.  Every configuration-dependent step
// reads them here as compile-time constants; the build defines the macros.
#ifndef TRELLFIT_BUILD_CONFIG_H
#define TRELLFIT_BUILD_CONFIG_H

#ifndef TRELLFIT_BACKWARD_PASS_FULL
#error "define TRELLFIT_BACKWARD_PASS_FULL to 1 (full) or 0 (none)"
#endif
#ifndef TRELLFIT_COMPRESS_CHAIN_WEIGHTS
#error "define TRELLFIT_COMPRESS_CHAIN_WEIGHTS to 1 (on) or 0 (off)"
#endif

namespace trellfit {

enum class backward_pass_mode { full, none };

// full: scaled backward recursion; none: a backward table of ones, so the
// posteriors are the filtered forward probabilities.
constexpr backward_pass_mode backward_pass =
    TRELLFIT_BACKWARD_PASS_FULL ? backward_pass_mode::full : backward_pass_mode::none;

// on: the block sums that become T pass through log1p(k * x) before the
// column normalisation.
constexpr bool compress_chain_weights = TRELLFIT_COMPRESS_CHAIN_WEIGHTS != 0;

}  // namespace trellfit

#endif
