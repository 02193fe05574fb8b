// "%8.6f " text from the exact binary value of a double, rounded half to
// even as glibc's printf does under round-to-nearest.  Below 1e13 the
// integer part is split off exactly and the fraction's product by 10^6 is
// rounded in double; a product that falls on a midpoint between integers
// is redone exactly in 128-bit integers.  Everything larger goes to
// snprintf.
#include "fixed_format.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trellfit {

namespace {

constexpr std::uint64_t kDecimalScale = 1000000;  // six decimals
constexpr double kDecimalScaleDouble = 1e6;
// Adding and removing 2^52 rounds a double in [0, 2^52) to an integer, half
// to even, because doubles from 2^52 on are exactly 1 apart.
constexpr double kRoundingShift = 4503599627370496.0;
// Midpoint between two adjacent integers, measured from the lower one.
constexpr double kHalf = 0.5;

// 10^k for k up to the most integer digits below kDumpShortValueLimit.
constexpr std::size_t kMaxWholeDigits = 13;
constexpr std::uint64_t kPowersOfTen[kMaxWholeDigits] = {
    1,        10,        100,        1000,        10000,        100000,       1000000,
    10000000, 100000000, 1000000000, 10000000000, 100000000000, 1000000000000};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Three digits a value, each group four bytes: ".ddd" for the first three
// decimals, "ddd " for the last three, and for an integer part below 1000
// its digits without leading zeros, then filler, then the digit count in
// the last byte.
constexpr std::uint32_t kGroupValues = 1000;
constexpr std::size_t kGroupBytes = 4;
constexpr std::size_t kDigitCountByte = 3;
struct digit_groups {
  char point_before[kGroupValues * kGroupBytes];
  char blank_after[kGroupValues * kGroupBytes];
  char integer[kGroupValues * kGroupBytes];
};
constexpr digit_groups make_digit_groups() {
  digit_groups groups{};
  for (std::uint32_t k = 0; k < kGroupValues; ++k) {
    const char digits[3] = {static_cast<char>('0' + k / 100), static_cast<char>('0' + k / 10 % 10),
                            static_cast<char>('0' + k % 10)};
    char *point_before = groups.point_before + k * kGroupBytes;
    char *blank_after = groups.blank_after + k * kGroupBytes;
    char *integer = groups.integer + k * kGroupBytes;
    point_before[0] = '.';
    for (int d = 0; d < 3; ++d) {
      point_before[d + 1] = digits[d];
      blank_after[d] = digits[d];
    }
    blank_after[3] = ' ';
    const int skipped = (k < 10) + (k < 100);
    for (int d = skipped; d < 3; ++d) integer[d - skipped] = digits[d];
    integer[kDigitCountByte] = static_cast<char>(3 - skipped);
  }
  return groups;
}
constexpr digit_groups kDigitGroups = make_digit_groups();

// Texts of the values that printf writes without digits, padded to eight.
constexpr char kNanText[] = "     nan ";
constexpr char kNegativeNanText[] = "    -nan ";
constexpr char kInfText[] = "     inf ";
constexpr char kNegativeInfText[] = "    -inf ";

char *put_pair(char *out, std::uint64_t value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// ".dddddd " for decimals < 10^6: exactly eight bytes, in two stores.
inline void put_decimals(char *out, std::uint32_t decimals) {
  const std::uint32_t high = decimals / kGroupValues;
  const std::uint32_t low = decimals - high * kGroupValues;
  std::memcpy(out, kDigitGroups.point_before + high * kGroupBytes, kGroupBytes);
  std::memcpy(out + kGroupBytes, kDigitGroups.blank_after + low * kGroupBytes, kGroupBytes);
}

// Digits of 1000 <= whole < 10^13, written backwards from their known end.
__attribute__((noinline)) char *put_integer(char *out, std::uint64_t whole) {
  std::size_t count = 4;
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

// "<whole>.dddddd ".  An integer part below 1000 is one four-byte store
// from its group; the bytes past its digits are overwritten by the decimals.
inline char *put_number(char *out, std::uint64_t whole, std::uint32_t decimals) {
  if (whole < kGroupValues) {
    const char *group = kDigitGroups.integer + whole * kGroupBytes;
    std::memcpy(out, group, kGroupBytes);
    out += group[kDigitCountByte];
  } else {
    out = put_integer(out, whole);
  }
  put_decimals(out, decimals);
  return out + 8;
}

// The one use of 128-bit integers: round(|x| * 10^6), half to even, for a
// finite x with |x| < kDumpShortValueLimit, where the result is at most
// 10^19 < 2^64.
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

// The number's text (after its sign) from the exact product.
__attribute__((noinline)) char *put_number_exactly(char *out, double x) {
  const std::uint64_t scaled = rounded_scaled_exact(x);
  const std::uint64_t whole = scaled / kDecimalScale;
  return put_number(out, whole, static_cast<std::uint32_t>(scaled - whole * kDecimalScale));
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

// NaN, the infinities and magnitudes of kDumpShortValueLimit or more.
__attribute__((noinline)) char *append_uncommon(char *out, double x) {
  const bool negative = std::signbit(x);
  if (std::isnan(x)) return negative ? put_text(out, kNegativeNanText) : put_text(out, kNanText);
  if (std::isinf(x)) return negative ? put_text(out, kNegativeInfText) : put_text(out, kInfText);
  return append_by_printf(out, x);
}

// Sign, at least one digit, the point and six decimals make eight
// characters or more, so a number's field never needs padding.
inline char *append_value(char *out, double x) {
  const double magnitude = std::fabs(x);
  if (!(magnitude < kDumpShortValueLimit)) return append_uncommon(out, x);
  *out = '-';
  out += std::signbit(x);

  // Both steps exact: whole fits in 64 bits, and a double minus its
  // truncation is a double.
  auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude));
  const double fraction = magnitude - static_cast<double>(static_cast<std::int64_t>(whole));

  // Midpoints below 10^6 are doubles and rounding is monotonic, so the
  // rounded product never passes a midpoint that the exact product does
  // not reach; at most it lands on one, and only then is the exact
  // product needed.
  const double product = fraction * kDecimalScaleDouble;
  const double nearest = (product + kRoundingShift) - kRoundingShift;
  const double offset = product - nearest;  // exact, within [-1/2, 1/2]
  if (!(std::fabs(offset) < kHalf)) return put_number_exactly(out, magnitude);

  auto decimals = static_cast<std::uint32_t>(static_cast<std::int32_t>(nearest));
  if (decimals == kDecimalScale) {  // 0.9999995 and up round to the next integer
    ++whole;
    decimals = 0;
  }
  return put_number(out, whole, decimals);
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
    const double magnitude = std::fabs(*values);
    const bool long_text =
        magnitude >= kDumpShortValueLimit && magnitude <= DBL_MAX;  // not NaN, inf
    bound += long_text ? kDumpValueMaxLength : kDumpShortValueMaxLength;
  }
  return bound;
}

// How far ahead of the value being formatted its table is fetched: the
// formatting takes a few nanoseconds a value, a fetch from memory far more.
constexpr std::size_t kPrefetchValues = 64;

// A hint only, so the address may lie past the table; it is formed as an
// integer, since a pointer past the end of an array may not be.
inline void prefetch_ahead(const double *values, std::size_t stride) {
  const std::uintptr_t ahead =
      reinterpret_cast<std::uintptr_t>(values) + kPrefetchValues * stride * sizeof(double);
  __builtin_prefetch(reinterpret_cast<const void *>(ahead));
}

char *append_fixed6_row(char *out, const double *values, std::size_t count, std::size_t stride,
                        fixed6_method method) {
  if (method == fixed6_method::fast) {
    for (std::size_t k = 0; k < count; ++k, values += stride) {
      prefetch_ahead(values, stride);
      out = append_value(out, *values);
    }
  } else {
    for (std::size_t k = 0; k < count; ++k, values += stride) out = append_by_printf(out, *values);
  }
  return out;
}

char *append_fixed6_row_within(char *out, const char *end, const double *values, std::size_t count,
                               std::size_t stride, fixed6_method method, std::size_t *formatted) {
  std::size_t k = 0;
  if (end - out > static_cast<std::ptrdiff_t>(kDumpValueMaxLength)) {
    const char *const last_start = end - (kDumpValueMaxLength + 1);
    if (method == fixed6_method::fast) {
      for (; k < count && out <= last_start; ++k, values += stride) {
        prefetch_ahead(values, stride);
        out = append_value(out, *values);
      }
    } else {
      for (; k < count && out <= last_start; ++k, values += stride)
        out = append_by_printf(out, *values);
    }
  }
  *formatted = k;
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

void buffered_text_writer::put_fixed6_row(const double *values, std::size_t count,
                                          std::size_t stride) {
  for (;;) {
    std::size_t formatted;
    char *start = buffer_ + used_;
    char *end = append_fixed6_row_within(start, buffer_ + kCapacity, values, count, stride, method_,
                                         &formatted);
    used_ += static_cast<std::size_t>(end - start);
    if (formatted == count) return;
    flush();
    values += formatted * stride;
    count -= formatted;
  }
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
