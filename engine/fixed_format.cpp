// "%8.6f " text from the exact binary value of a double: for magnitudes below
// 1e13, round(|x| * 10^6) is computed in integers, rounding the exact value
// half to even as glibc does; every other value goes to snprintf.
#include "fixed_format.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trellfit {

namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr std::uint64_t kDecimalScale = 1000000;  // six decimals
// Below this magnitude round(|x| * 10^6) <= 10^19 fits in 64 bits.
constexpr double kExactLimit = 1e13;
constexpr int kSignificandBits = 52;
constexpr int kExponentBias = 1075;  // bias plus the significand's 52 bits
constexpr int kSubnormalShift = 1074;
// significand * 10^6 < 2^53 * 2^20, so a shift of more than 73 bits leaves
// less than half a unit: the rounded value is 0.
constexpr int kScaledProductBits = 73;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char *put_pair(char *out, unsigned value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// round(|x| * 10^6) for a finite x with |x| < kExactLimit.
std::uint64_t scaled_magnitude(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> kSignificandBits) & 0x7ff);
  std::uint64_t significand = bits & ((std::uint64_t{1} << kSignificandBits) - 1);
  int shift;  // |x| = significand / 2^shift, shift > 8 below kExactLimit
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
  // Half to even, without a branch: which way a value rounds is random.
  rounded += static_cast<std::uint64_t>(remainder > half) |
             (static_cast<std::uint64_t>(remainder == half) & rounded);
  return rounded;
}

char *append_by_printf(char *out, double x) {
  const int written = std::snprintf(out, kDumpValueMaxLength + 1, kDumpValueFormat, x);
  return written > 0 ? out + written : out;
}

}  // namespace

char *append_fixed6(char *out, double x) {
  if (!(std::fabs(x) < kExactLimit)) return append_by_printf(out, x);  // NaN too

  const std::uint64_t scaled = scaled_magnitude(x);
  std::uint64_t whole = scaled / kDecimalScale;
  const auto fraction = static_cast<unsigned>(scaled % kDecimalScale);

  // Sign, at least one digit, the point and six decimals make eight
  // characters or more, so the field never needs padding.
  if (std::signbit(x)) *out++ = '-';
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);
  } else {
    char digits[20];
    char *start = digits + sizeof digits;
    while (whole >= 10) {
      start -= 2;
      put_pair(start, static_cast<unsigned>(whole % 100));
      whole /= 100;
    }
    if (whole > 0) *--start = static_cast<char>('0' + whole);
    const auto count = static_cast<std::size_t>(digits + sizeof digits - start);
    std::memcpy(out, start, count);
    out += count;
  }
  *out++ = '.';
  out = put_pair(out, fraction / 10000);
  out = put_pair(out, fraction / 100 % 100);
  out = put_pair(out, fraction % 100);
  *out++ = ' ';
  return out;
}

buffered_text_writer::buffered_text_writer(std::FILE *stream)
    : stream_(stream), nearest_rounding_(std::fegetround() == FE_TONEAREST) {}

buffered_text_writer::~buffered_text_writer() { flush(); }

void buffered_text_writer::put_fixed6(double x) {
  if (kCapacity - used_ < kDumpValueMaxLength + 1) flush();
  char *start = buffer_ + used_;
  char *end = nearest_rounding_ ? append_fixed6(start, x) : append_by_printf(start, x);
  used_ += static_cast<std::size_t>(end - start);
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
