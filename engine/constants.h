// Numbers with a fixed meaning in the model, each written once.
#ifndef TRELLFIT_CONSTANTS_H
#define TRELLFIT_CONSTANTS_H

#include "trellfit.h"

namespace trellfit {

// The two type codes the engine defines (c and d, as characters); what
// each operation does with any other code is output_kind_of's `other`.
constexpr double kContinuousCode = IM_CONTINUOUS;
constexpr double kDiscreteCode = IM_DISCRETE;

// Likelihood of every state of a discrete chain whose symbol is missing, and
// the value of a missing Gaussian column before the normaliser is applied.
constexpr double kMissingLikelihood = 1e-6;
// Added to the Gaussian normaliser so a degenerate covariance cannot divide by 0.
constexpr double kGaussNormaliserGuard = 1e-6;
// 2*pi as a double, raised to the dimension in the Gaussian normaliser.
constexpr double kTwoPi = 6.283185307179586;
// Factor of the quadratic form in the Gaussian exponent.
constexpr double kGaussExponentFactor = -0.5;

// Added to a row's absolute sum before its reciprocal: an all-zero row stays
// zero instead of becoming NaN.
constexpr double kRowSumGuard = 1e-10;
// Added to a continuous state's occupancy before its reciprocal.
constexpr double kOccupancyGuard = 1e-6;
// Ridge on every re-estimated covariance diagonal: single-precision 0.01
// widened to double, which is what the fitted models have always carried.
constexpr double kCovarianceRidge = 0.009999999776482582;
// Configuration C compresses each chain-weight block sum x to log1p(k * x);
// k is the double nearest to 2e - 1, so x = 1 maps to about ln(2e).
constexpr double kChainWeightCompression = 4.43656365691809;

}  // namespace trellfit

#endif
