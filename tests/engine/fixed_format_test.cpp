// The dump's formatter must give exactly the bytes of printf's "%8.6f ".
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gsl/gsl_nan.h>
#include <gtest/gtest.h>

#include "fixed_format.h"

namespace {

using trellfit::append_fixed6;
using trellfit::buffered_text_writer;
using trellfit::kDumpValueMaxLength;

std::string formatted(double x) {
  char text[kDumpValueMaxLength + 1];
  const char *end = append_fixed6(text, x);
  return std::string(text, static_cast<size_t>(end - text));
}

std::string printed(double x) {
  char text[kDumpValueMaxLength + 1];
  const int length = std::snprintf(text, sizeof text, "%8.6f ", x);
  return std::string(text, static_cast<size_t>(length));
}

double from_bits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::uint64_t bits_of(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

std::string hex_bits(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, bits_of(x));
  return text;
}

// Moves x by `steps` units in the last place (negative: toward -inf).
double ulps_away(double x, int steps) {
  const double toward = steps < 0 ? -HUGE_VAL : HUGE_VAL;
  for (int k = 0; k < std::abs(steps); ++k) x = std::nextafter(x, toward);
  return x;
}

TEST(FixedFormat, KnownTexts) {
  struct known {
    double value;
    const char *text;
  };
  const known cases[] = {
      {0.0, "0.000000 "},
      {-0.0, "-0.000000 "},
      {0.5, "0.500000 "},
      {1.0, "1.000000 "},
      {-1e-9, "-0.000000 "},
      {1e-7, "0.000000 "},
      // Exact halfway cases (odd multiples of 2^-7) round to the even neighbour.
      {0.0078125, "0.007812 "},
      {0.0234375, "0.023438 "},
      {-0.0078125, "-0.007812 "},
      {9.9999999, "10.000000 "},
      {10.0, "10.000000 "},
      {123.456, "123.456000 "},
      {9007199254740992.0, "9007199254740992.000000 "},
      {HUGE_VAL, "     inf "},
      {-HUGE_VAL, "    -inf "},
      {std::nan(""), "     nan "},
      {-std::nan(""), "    -nan "},
  };
  for (const known &c : cases) EXPECT_EQ(formatted(c.value), c.text) << hex_bits(c.value);
}

TEST(FixedFormat, AgreesWithPrintfOnSpecialValues) {
  const double cases[] = {
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      1e-320,
      DBL_MIN,
      -DBL_MIN,
      DBL_MAX,
      -DBL_MAX,
      1e300,
      -1e300,
      1e-300,
      GSL_NAN,
      -GSL_NAN,
      from_bits(0x7ff0000000000001),  // signalling NaN payload
      from_bits(0xfff8000000000123),
      1e13,
      ulps_away(1e13, -1),
      ulps_away(1e13, 1),
      -1e13,
      ulps_away(-1e13, 1),
      9999999999999.9999995,
      18446744073709.551616,
      4503599627370496.5,
      9007199254.740991,
      5e-7,
      ulps_away(5e-7, -1),
      ulps_away(5e-7, 1),
      -5e-7,
      1.5e-6,
      2.5e-6,
      0.9999995,
      ulps_away(0.9999995, 1),
      9.9999995,
      99.9999995,
      999999.9999995,
      1.0000005,
      0.1,
      0.2,
      0.3,
      1.0 / 3,
      2.0 / 3,
      M_PI,
      std::ldexp(1.0, -1074),
      std::ldexp(1.0, -20),
      std::ldexp(1.0, 43),
      std::ldexp(3.0, -8),
      std::ldexp(1.0, -7) * 1023,
      std::ldexp(1.0, -7) * 1024 * 1024 * 1024 * 1023,
  };
  for (double x : cases) EXPECT_EQ(formatted(x), printed(x)) << hex_bits(x);
}

// Ten million doubles: random bit patterns (subnormals, NaNs of both signs,
// infinities, huge values) and values within a few ulps of the rounding
// boundaries of six decimals, k / 10^6 and (k + 1/2) / 10^6, the exact ties
// among them (odd multiples of 2^-7) included, at every magnitude.  printf
// takes 0.3 to 5 us a value, so fixed slices, each with its own seed, run
// on several threads; a failure names the value's bit pattern.
constexpr int kSlices = 16;
constexpr int kValuesPerSlice = 625'000;  // 16 x 625,000 = 10^7

// The first mismatch of one slice, empty when every value agrees.
std::string first_mismatch_in_slice(int slice) {
  std::mt19937_64 random(0x7e11f17 + static_cast<std::uint64_t>(slice));
  std::uniform_int_distribution<int> digits(1, 19);
  std::uniform_int_distribution<int> offset(-3, 3);
  std::uniform_int_distribution<int> tie_bits(1, 52);

  auto boundary = [&](double half) {
    const auto limit = static_cast<std::uint64_t>(std::pow(10.0, digits(random)));
    const std::uint64_t k = random() % limit;
    return (static_cast<double>(k) + half) / 1e6;
  };

  char mine[kDumpValueMaxLength + 1];
  char reference[kDumpValueMaxLength + 1];
  for (int n = 0; n < kValuesPerSlice; ++n) {
    double x = 0;
    switch (n % 8) {
      case 0:
        x = from_bits(random());
        break;
      case 1:
      case 2:
      case 3:
        x = boundary(0.0);
        break;
      case 4:
      case 5:
        x = boundary(0.5);
        break;
      default:
        x = std::ldexp(static_cast<double>((random() >> (64 - tie_bits(random))) | 1), -7);
        break;
    }
    if (n % 8 != 0) {
      x = ulps_away(x, offset(random));
      if (random() & 1) x = -x;
    }
    const char *end = append_fixed6(mine, x);
    const int length = std::snprintf(reference, sizeof reference, "%8.6f ", x);
    if (end - mine != length || std::memcmp(mine, reference, static_cast<size_t>(length)) != 0)
      return "slice " + std::to_string(slice) + ", value " + hex_bits(x) + ": got \"" + std::string(mine, static_cast<size_t>(end - mine)) +
             "\", printf gives \"" + reference + "\"";
  }
  return {};
}

TEST(FixedFormat, AgreesWithPrintfOnTenMillionDoubles) {
  std::vector<std::string> mismatches(kSlices);
  std::atomic<int> next_slice{0};
  auto work = [&]() {
    for (int slice = next_slice++; slice < kSlices; slice = next_slice++)
      mismatches[static_cast<size_t>(slice)] = first_mismatch_in_slice(slice);
  };
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) pool.emplace_back(work);
  for (std::thread &t : pool) t.join();
  for (const std::string &m : mismatches) EXPECT_EQ(m, "");
}

// What the writer hands on must equal the same calls of fprintf, fputc and
// fwrite, across many buffer fills, with the longest values and a text
// longer than the buffer among them.
TEST(BufferedTextWriter, StreamGetsTheBytesOfTheUnbufferedCalls) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::string long_text(100000, 'x');

  char *mine_data = nullptr;
  size_t mine_size = 0;
  char *reference_data = nullptr;
  size_t reference_size = 0;
  FILE *mine_stream = open_memstream(&mine_data, &mine_size);
  FILE *reference_stream = open_memstream(&reference_data, &reference_size);
  {
    buffered_text_writer writer(mine_stream);
    for (int n = 0; n < 200000; ++n) {
      const double u = unit(random);
      if (n == 50000) {
        writer.put_text(long_text.data(), long_text.size());
        std::fwrite(long_text.data(), 1, long_text.size(), reference_stream);
      } else if (u < 0.05) {
        writer.put_char('\n');
        std::fputc('\n', reference_stream);
      } else if (u < 0.06) {
        writer.put_text("#### beta ####\n", 15);
        std::fwrite("#### beta ####\n", 1, 15, reference_stream);
      } else {
        const double x = u < 0.07 ? -DBL_MAX : u < 0.08 ? GSL_NAN : unit(random);
        writer.put_fixed6(x);
        std::fprintf(reference_stream, "%8.6f ", x);
      }
    }
  }
  std::fclose(mine_stream);
  std::fclose(reference_stream);
  const bool same = mine_size == reference_size && std::memcmp(mine_data, reference_data, mine_size) == 0;
  std::free(mine_data);
  std::free(reference_data);
  EXPECT_TRUE(same);
}

// printf rounds by the current rounding mode; the writer must follow it.
TEST(BufferedTextWriter, FollowsPrintfUnderEveryRoundingMode) {
  struct restore_rounding {
    ~restore_rounding() { std::fesetround(FE_TONEAREST); }
  } restore;
  const double values[] = {0.0078125, -0.0078125, 0.1, 2.0 / 3, -2.0 / 3, 1e-7, -1e-7, 0.9999999};
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    std::string reference;
    for (double x : values) reference += printed(x);
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    {
      buffered_text_writer writer(stream);
      for (double x : values) writer.put_fixed6(x);
    }
    std::fclose(stream);
    const std::string text(data, size);
    std::free(data);
    EXPECT_EQ(text, reference) << "rounding mode " << mode;
  }
}

}  // namespace
