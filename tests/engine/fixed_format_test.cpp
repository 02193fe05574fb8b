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
using trellfit::append_fixed6_row;
using trellfit::append_fixed6_row_within;
using trellfit::buffered_text_writer;
using trellfit::fixed6_method;
using trellfit::fixed6_row_bound;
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

// The cases where rounding the product by 10^6 in double could go wrong, and
// the edges of each way of writing the digits.
TEST(FixedFormat, AgreesWithPrintfOnHardCases) {
  std::vector<double> cases = {
      -0.0,
      std::numeric_limits<double>::denorm_min(),
      -std::ldexp(1.0, -1060),
      std::ldexp(1.0, -1022) * 0.75,  // subnormal
      0.9999995,
      0.99999949999999994,
      0.99999950000000006,
      999.9999995,
      999.99999949999,
      9.99999950000001,
      99.9999995,
      1000.0,
      999999.5,
      4294967295.9999995,
      4503599627370495.5,  // last doubles with a fraction
      4503599627370496.0,
      9223372036854.775,
      ulps_away(1e13, -2),
  };
  // Doubles just below and above each k + 1/2 millionth, for k below 1000
  // and at the top of the whole and decimal ranges.
  const double whole_parts[] = {
      0, 1, 9, 10, 99, 100, 999, 1000, 65535, 4294967296.0, 999999999999.0};
  for (double whole : whole_parts) {
    for (double k : {0.0, 1.0, 2.0, 3.0, 499999.0, 500000.0, 999998.0, 999999.0}) {
      const double midpoint = whole + (k + 0.5) / 1e6;
      for (int steps = -2; steps <= 2; ++steps) cases.push_back(ulps_away(midpoint, steps));
    }
  }
  // Odd multiples of 2^-7 are exact ties; multiples of 2^-20 have short
  // exact products; both at several magnitudes.
  for (int exponent : {-7, -20}) {
    for (double odd : {1.0, 3.0, 127.0, 129.0, 1023.0, 1e6 + 1, 1e9 + 1, 1048575.0 * 1024 + 1}) {
      const double x = std::ldexp(odd, exponent);
      cases.push_back(x);
      cases.push_back(-x);
      cases.push_back(ulps_away(x, 1));
      cases.push_back(ulps_away(x, -1));
    }
  }
  for (double x : cases) EXPECT_EQ(formatted(x), printed(x)) << hex_bits(x);
}

// Every group of six decimals, behind integer parts of one, three and
// seven digits: each digit of each position goes through the tables.
TEST(FixedFormat, AgreesWithPrintfOnEverySixDecimals) {
  constexpr int kDecimalValues = 1000000;
  for (double whole : {0.0, 587.0, 4096031.0}) {
    std::string first_mismatch;
    for (int k = 0; k < kDecimalValues && first_mismatch.empty(); ++k) {
      const double x = whole + (k + 0.25) / 1e6;
      if (formatted(x) != printed(x))
        first_mismatch = hex_bits(x) + " gives \"" + formatted(x) + "\"";
    }
    EXPECT_EQ(first_mismatch, "") << "integer part " << whole;
  }
}

// Values whose products by 10^6 lie within a few units of 2^-30 of a
// midpoint, at random integer parts up to 10^13: the margin of the double
// rounding and the exact fallback behind it.
TEST(FixedFormat, AgreesWithPrintfNearMidpoints) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> digits(0, 12);
  std::uniform_int_distribution<int> nudge(-64, 64);
  constexpr int kValues = 500000;
  std::string first_mismatch;
  for (int n = 0; n < kValues && first_mismatch.empty(); ++n) {
    const auto limit = static_cast<std::uint64_t>(std::pow(10.0, digits(random)));
    const double whole = static_cast<double>(random() % limit);
    const double decimals = static_cast<double>(random() % 1000000);
    double x = whole + (decimals + 0.5 + std::ldexp(nudge(random), -36)) / 1e6;
    if (n % 2 == 1) x = ulps_away(x, nudge(random) % 4);
    if (random() & 1) x = -x;
    if (formatted(x) != printed(x))
      first_mismatch =
          hex_bits(x) + ": got \"" + formatted(x) + "\", printf gives \"" + printed(x) + "\"";
  }
  EXPECT_EQ(first_mismatch, "");
}

// A strided row of ordinary, long and special values, as one text.
std::vector<double> mixed_table() {
  return {0.25, -DBL_MAX, 1e-7,    GSL_NAN,  123.4567895, -HUGE_VAL, 9.9999995e12, 0.0078125,
          -0.0, 2e13,     1.0 / 3, -GSL_NAN, 5e-7,        DBL_MAX,   4294967296.5, -1e300};
}

std::string printed_row(const std::vector<double> &values, size_t first, size_t count,
                        size_t stride) {
  std::string text;
  for (size_t k = 0; k < count; ++k) text += printed(values[first + k * stride]);
  return text;
}

TEST(FixedFormatRow, EqualsPrintfOfEachValueWithinItsBound) {
  const std::vector<double> values = mixed_table();
  for (size_t stride : {1, 3}) {
    const size_t count = (values.size() - 1) / stride + 1;
    const size_t bound = fixed6_row_bound(values.data(), count, stride);
    std::vector<char> text(bound);
    const char *end =
        append_fixed6_row(text.data(), values.data(), count, stride, fixed6_method::fast);
    EXPECT_EQ(std::string(text.data(), static_cast<size_t>(end - text.data())),
              printed_row(values, 0, count, stride))
        << "stride " << stride;
    EXPECT_LT(static_cast<size_t>(end - text.data()), bound) << "stride " << stride;
  }
}

// A row cut short by a small buffer goes on where it stopped and gives
// the same text, by either method; a buffer too small for the longest
// value takes none.
TEST(FixedFormatRow, WithinStopsBeforeAValueThatMightNotFit) {
  const std::vector<double> values = mixed_table();
  for (fixed6_method method : {fixed6_method::fast, fixed6_method::printf}) {
    std::vector<char> tiny(kDumpValueMaxLength);
    size_t none = 99;
    const char *tiny_end = append_fixed6_row_within(tiny.data(), tiny.data() + tiny.size(),
                                                    values.data(), values.size(), 1, method, &none);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(tiny_end, tiny.data());

    for (size_t room : {kDumpValueMaxLength + 1, kDumpValueMaxLength + 40, size_t{4000}}) {
      std::string text;
      std::vector<char> buffer(room);
      size_t done = 0;
      while (done < values.size()) {
        size_t formatted_count = 0;
        const char *end = append_fixed6_row_within(buffer.data(), buffer.data() + buffer.size(),
                                                   values.data() + done, values.size() - done, 1,
                                                   method, &formatted_count);
        ASSERT_GT(formatted_count, 0u) << "room " << room;
        text.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
        done += formatted_count;
      }
      EXPECT_EQ(text, printed_row(values, 0, values.size(), 1)) << "room " << room;
    }
  }
}

// The printf method follows the calling thread's rounding mode, and the
// method for the current mode is fast only under round-to-nearest.
TEST(FixedFormatRow, PrintfMethodFollowsTheRoundingMode) {
  struct restore_rounding {
    ~restore_rounding() { std::fesetround(FE_TONEAREST); }
  } restore;
  const double values[] = {0.0078125, -0.0078125, 2.0 / 3,   -2.0 / 3,
                           1e-7,      -1e-7,      0.9999999, 123.0000005};
  const size_t count = sizeof values / sizeof values[0];
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const fixed6_method method = trellfit::fixed6_method_for_current_rounding();
    EXPECT_EQ(method == fixed6_method::fast, mode == FE_TONEAREST) << "rounding mode " << mode;
    std::string reference;
    for (double x : values) reference += printed(x);
    std::vector<char> text(fixed6_row_bound(values, count, 1));
    const char *end = append_fixed6_row(text.data(), values, count, 1, method);
    EXPECT_EQ(std::string(text.data(), static_cast<size_t>(end - text.data())), reference)
        << "rounding mode " << mode;
  }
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
      return "slice " + std::to_string(slice) + ", value " + hex_bits(x) + ": got \"" +
             std::string(mine, static_cast<size_t>(end - mine)) + "\", printf gives \"" +
             reference + "\"";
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
  const bool same =
      mine_size == reference_size && std::memcmp(mine_data, reference_data, mine_size) == 0;
  std::free(mine_data);
  std::free(reference_data);
  EXPECT_TRUE(same);
}

// Rows through put_fixed6_row, strided, across many buffer fills, equal
// fprintf of each value, with the longest values among them.
TEST(BufferedTextWriter, RowsGiveTheBytesOfFprintf) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr size_t kRows = 3000;
  constexpr size_t kColumns = 12;
  std::vector<double> table(kRows * kColumns);
  for (double &x : table) {
    const double u = unit(random);
    x = u < 0.01 ? -DBL_MAX : u < 0.02 ? GSL_NAN : u < 0.1 ? 1e6 * unit(random) : unit(random);
  }
  char *mine_data = nullptr;
  size_t mine_size = 0;
  char *reference_data = nullptr;
  size_t reference_size = 0;
  FILE *mine_stream = open_memstream(&mine_data, &mine_size);
  FILE *reference_stream = open_memstream(&reference_data, &reference_size);
  {
    buffered_text_writer writer(mine_stream);
    for (size_t c = 0; c < kColumns; ++c) {  // columns: a stride of kColumns
      writer.put_fixed6_row(table.data() + c, kRows, kColumns);
      writer.put_char('\n');
      for (size_t r = 0; r < kRows; ++r)
        std::fprintf(reference_stream, "%8.6f ", table[r * kColumns + c]);
      std::fputc('\n', reference_stream);
    }
  }
  std::fclose(mine_stream);
  std::fclose(reference_stream);
  const bool same =
      mine_size == reference_size && std::memcmp(mine_data, reference_data, mine_size) == 0;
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
