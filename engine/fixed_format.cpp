// "%8.6f " text from the exact binary value of a double, rounded half to
// even as glibc's printf does under round-to-nearest.  Below kFastLimit the
// product |x| * 10^6 and its exact error are computed in double and decide
// the rounding; up to 1e13 the product is formed in 128-bit integers;
// everything larger goes to snprintf.
#include "fixed_format.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trellfit {

namespace {

constexpr std::uint64_t kDecimalScale = 1000000;  // six decimals
constexpr double kDecimalScaleDouble = 1e6;
// Below this magnitude |x| * 10^6 < 4e15 < 2^52, where doubles are at most
// 1/2 apart: the product's error (at most 1/4) cannot reach past the
// midpoint next to the rounded product.
constexpr double kFastLimit = 4e9;
// Midpoint between two adjacent integers, measured from the lower one.
constexpr double kHalf = 0.5;

// 10^k for k up to the most integer digits below kDumpShortValueLimit.
constexpr std::size_t kMaxWholeDigits = 13;
constexpr std::uint64_t kPowersOfTen[kMaxWholeDigits] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
    10000000000, 100000000000, 1000000000000};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// ceil(2^32 / 10^4): f * kTenThousandth / 2^32 exceeds f / 10^4 by less than
// 0.7e-4 for f < 10^6, too little to change any of f's six digits.
constexpr std::uint64_t kTenThousandth = 429497;
constexpr int kFractionBits = 32;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;

// Texts of the values that printf writes without digits, padded to eight.
constexpr char kNanText[] = "     nan ";
constexpr char kNegativeNanText[] = "    -nan ";
constexpr char kInfText[] = "     inf ";
constexpr char kNegativeInfText[] = "    -inf ";

char *put_pair(char *out, std::uint64_t value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// ".dddddd " for fraction < 10^6: exactly eight bytes.  Each step takes the
// next two digits from the integer part of a 32-bit fixed-point fraction.
// Stored piecewise into out: gathering them in a word on the stack first
// would stall the wide load that reads them back.
void put_decimals(char *out, std::uint32_t fraction) {
  out[0] = '.';
  std::uint64_t scaled = fraction * kTenThousandth;
  put_pair(out + 1, scaled >> kFractionBits);
  scaled = (scaled & kFractionMask) * 100;
  put_pair(out + 3, scaled >> kFractionBits);
  scaled = (scaled & kFractionMask) * 100;
  put_pair(out + 5, scaled >> kFractionBits);
  out[7] = ' ';
}

// Digits of whole >= 10, written backwards from their known end.
char *put_integer(char *out, std::uint64_t whole) {
  std::size_t count = 2;
  while (count < kMaxWholeDigits && whole >= kPowersOfTen[count]) ++count;
  char *end = out + count;
  char *start = end;
  while (whole >= 100) {
    start -= 2;
    put_pair(start, whole % 100);
    whole /= 100;
  }
  if (whole >= 10) {
    put_pair(start - 2, whole);
  } else {
    start[-1] = static_cast<char>('0' + whole);
  }
  return end;
}

// "<whole>.dddddd " for the rounded product scaled = round(|x| * 10^6).
inline char *put_scaled(char *out, std::uint64_t scaled) {
  const std::uint64_t whole = scaled / kDecimalScale;
  const auto fraction = static_cast<std::uint32_t>(scaled - whole * kDecimalScale);
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);
  } else {
    out = put_integer(out, whole);
  }
  put_decimals(out, fraction);
  return out + 8;
}

#if defined(__FP_FAST_FMA)
// The exact error m * 10^6 - product, which is a double, in one instruction.
inline double product_error(double m, double product) { return std::fma(m, kDecimalScaleDouble, -product); }
#else
// Without a fused multiply-add (where the compiler cannot contract the
// steps below either): m is split into a high part of 39 bits and a low part
// of 14, whose products with 10^6 = 15625 * 2^6 (14 bits) are both exact.
constexpr double kSplitter = 16385.0;  // 2^14 + 1
inline double product_error(double m, double product) {
  const double spread = m * kSplitter;
  const double high = spread - (spread - m);
  const double low = m - high;
  // high * 10^6 is within a factor 2 of product, so the difference is exact.
  return (high * kDecimalScaleDouble - product) + low * kDecimalScaleDouble;
}
#endif

// round(m * 10^6), half to even, of the exact product, for 0 <= m < kFastLimit.
inline std::uint64_t rounded_scaled_fast(double m) {
  const double product = m * kDecimalScaleDouble;
  const double error = product_error(m, product);
  const auto below = static_cast<std::uint64_t>(static_cast<std::int64_t>(product));
  // Exact in sign: the exact product's distance above below + 1/2.
  const double above_half = ((product - static_cast<double>(below)) - kHalf) + error;
  return below + static_cast<std::uint64_t>(above_half > 0) +
         (static_cast<std::uint64_t>(above_half == 0) & below);
}

// The one use of 128-bit integers: round(|x| * 10^6) for a finite x with
// |x| < kDumpShortValueLimit, where the result is at most 10^19 < 2^64.
__extension__ typedef unsigned __int128 uint128;
constexpr int kSignificandBits = 52;
constexpr int kExponentBias = 1075;  // bias plus the significand's 52 bits
constexpr int kSubnormalShift = 1074;
// significand * 10^6 < 2^53 * 2^20, so a shift of more than 73 bits leaves
// less than half a unit: the rounded value is 0.
constexpr int kScaledProductBits = 73;

std::uint64_t rounded_scaled_exact(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> kSignificandBits) & 0x7ff);
  std::uint64_t significand = bits & ((std::uint64_t{1} << kSignificandBits) - 1);
  int shift;  // |x| = significand / 2^shift, shift > 8 below the limit
  if (biased == 0) {
    shift = kSubnormalShift;
  } else {
    significand |= std::uint64_t{1} << kSignificandBits;
    shift = kExponentBias - biased;
  }
  if (shift > kScaledProductBits) return 0;
  const uint128 product = static_cast<uint128>(significand) * kDecimalScale;
  std::uint64_t rounded = static_cast<std::uint64_t>(product >> shift);
  const uint128 remainder = product & ((static_cast<uint128>(1) << shift) - 1);
  const uint128 half = static_cast<uint128>(1) << (shift - 1);
  rounded += static_cast<std::uint64_t>(remainder > half) |
             (static_cast<std::uint64_t>(remainder == half) & rounded);
  return rounded;
}

char *append_by_printf(char *out, double x) {
  const int written = std::snprintf(out, kDumpValueMaxLength + 1, kDumpValueFormat, x);
  return written > 0 ? out + written : out;
}

template <std::size_t Size>
char *put_text(char *out, const char (&text)[Size]) {
  std::memcpy(out, text, Size - 1);
  return out + Size - 1;
}

// Everything at or above kFastLimit in magnitude, NaN included.
__attribute__((noinline)) char *append_uncommon(char *out, double x) {
  const bool negative = std::signbit(x);
  if (std::isnan(x)) return negative ? put_text(out, kNegativeNanText) : put_text(out, kNanText);
  if (std::isinf(x)) return negative ? put_text(out, kNegativeInfText) : put_text(out, kInfText);
  if (!(std::fabs(x) < kDumpShortValueLimit)) return append_by_printf(out, x);
  if (negative) *out++ = '-';
  return put_scaled(out, rounded_scaled_exact(x));
}

// Sign, at least one digit, the point and six decimals make eight
// characters or more, so a number's field never needs padding.
inline char *append_value(char *out, double x) {
  const double magnitude = std::fabs(x);
  if (!(magnitude < kFastLimit)) return append_uncommon(out, x);
  *out = '-';
  out += std::signbit(x);
  return put_scaled(out, rounded_scaled_fast(magnitude));
}

inline char *append_value(char *out, double x, fixed6_method method) {
  return method == fixed6_method::fast ? append_value(out, x) : append_by_printf(out, x);
}

}  // namespace

fixed6_method fixed6_method_for_current_rounding() {
  return std::fegetround() == FE_TONEAREST ? fixed6_method::fast : fixed6_method::printf;
}

char *append_fixed6(char *out, double x) { return append_value(out, x); }

std::size_t fixed6_row_bound(const double *values, std::size_t count, std::size_t stride) {
  std::size_t bound = 1;  // snprintf's terminating zero after the last text
  for (std::size_t k = 0; k < count; ++k, values += stride) {
    const double x = *values;
    bound += std::fabs(x) < kDumpShortValueLimit || !std::isfinite(x) ? kDumpShortValueMaxLength
                                                                        : kDumpValueMaxLength;
  }
  return bound;
}

char *append_fixed6_row(char *out, const double *values, std::size_t count, std::size_t stride,
                        fixed6_method method) {
  if (method == fixed6_method::fast) {
    for (std::size_t k = 0; k < count; ++k, values += stride) out = append_value(out, *values);
  } else {
    for (std::size_t k = 0; k < count; ++k, values += stride) out = append_by_printf(out, *values);
  }
  return out;
}

buffered_text_writer::buffered_text_writer(std::FILE *stream)
    : stream_(stream), method_(fixed6_method_for_current_rounding()) {}

buffered_text_writer::~buffered_text_writer() { flush(); }

void buffered_text_writer::put_fixed6(double x) {
  if (kCapacity - used_ < kDumpValueMaxLength + 1) flush();
  char *start = buffer_ + used_;
  used_ += static_cast<std::size_t>(append_value(start, x, method_) - start);
}

void buffered_text_writer::put_fixed6_row(const double *values, std::size_t count, std::size_t stride) {
  // A local end pointer: the text's stores could otherwise alias used_.
  char *out = buffer_ + used_;
  const char *const last_start = buffer_ + kCapacity - (kDumpValueMaxLength + 1);
  for (std::size_t k = 0; k < count; ++k, values += stride) {
    if (out > last_start) {
      used_ = static_cast<std::size_t>(out - buffer_);
      flush();
      out = buffer_;
    }
    out = append_value(out, *values, method_);
  }
  used_ = static_cast<std::size_t>(out - buffer_);
}

void buffered_text_writer::put_text(const char *text, std::size_t length) {
  if (kCapacity - used_ < length) {
    flush();
    if (length > kCapacity) {
      std::fwrite(text, 1, length, stream_);
      return;
    }
  }
  std::memcpy(buffer_ + used_, text, length);
  used_ += length;
}

void buffered_text_writer::put_char(char c) {
  if (used_ == kCapacity) flush();
  buffer_[used_++] = c;
}

void buffered_text_writer::flush() {
  if (used_ > 0) std::fwrite(buffer_, 1, used_, stream_);
  used_ = 0;
}

}  // namespace trellfit
