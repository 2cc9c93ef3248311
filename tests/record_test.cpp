// Reading the seven-value record: separators, line ends, the 18-digit decimal conversion,
// the integer bases and their wrap-around, and where the reading stops.

#include "core/record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/x87.h"
#include "platform/text_io.h"
#include "support.h"

namespace {

using orbit_files::Record;
using support::same_bits;

constexpr long double kUnset = 77.25L;  // marks a field the read must not touch
constexpr std::int32_t kUnsetLong = 7777;

long double bits(unsigned exp, std::uint64_t mant) {
  return x87::from_parts(false, exp, mant);
}
long double neg(long double x) {
  return x87::negate(x);
}

// How far the read of a record from text gets.
orbit_files::ReadOutcome outcome_of(std::string_view input, Record* rec = nullptr) {
  Record scratch;
  textio::TextSource in(input);
  return orbit_files::read_record(in, rec != nullptr ? rec : &scratch);
}

struct Case {
  std::string input;
  int assigned;
  std::vector<long double> reals;   // r z vr vz eps, as far as given
  std::vector<std::int32_t> longs;  // N S, as far as given
};

void check(const Case& c) {
  SCOPED_TRACE("input: \"" + c.input + "\"");
  Record rec;
  rec.r = rec.z = rec.vr = rec.vz = rec.eps = kUnset;
  rec.N = rec.S = kUnsetLong;
  textio::TextSource in(c.input);
  const orbit_files::ReadOutcome got = orbit_files::read_record(in, &rec);
  EXPECT_EQ(got.assigned, c.assigned);
  const long double reals[] = {rec.r, rec.z, rec.vr, rec.vz, rec.eps};
  for (std::size_t k = 0; k < 5; ++k) {
    const long double want = k < c.reals.size() ? c.reals[k] : kUnset;
    EXPECT_TRUE(same_bits(reals[k], want))
        << "real field " << k + 1 << ": " << reals[k] << " instead of " << want;
  }
  const std::int32_t longs[] = {rec.N, rec.S};
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(longs[k], k < c.longs.size() ? c.longs[k] : kUnsetLong) << "long field " << k + 1;
  }
}

TEST(Reader, SeparatorsAndLineEnds) {
  const std::vector<long double> r = {8, 0, 0, 0, 0.001L};
  const Case cases[] = {
      {"8 0 0 0 0.001 10 2\n", 7, r, {10, 2}},
      {"8\n0\n0 0\n0.001\n10 2", 7, r, {10, 2}},
      {"8 0\r\n0 0\r\n0.001 10 2\r\n", 7, r, {10, 2}},
      {"8\r 0\r\r 0 0 0.0\r01 1\r0 2", 7, r, {10, 2}},  // CR dropped wherever it stands
      {"\t8\f0\v0  0 0.001\t10 2 trailing text", 7, r, {10, 2}},
      {"8 0 0 0 0.001 10 2\x1a"
       "99",
       7,
       r,
       {10, 2}},
      {"8 0 0\x1a 0 0.001 10 2", 3, {8, 0, 0}, {}},  // Ctrl-Z ends the data
      {"1.5-2.0 0 0 1 3 4", 7, {1.5L, -2.0L, 0, 0, 1}, {3, 4}},
      {"8,0 0 0 0.001 10 2", 1, {8}, {}},  // a comma is not white space
      {"8 0 0 0 0.001 10 2,5", 7, r, {10, 2}},
      {"", 0, {}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, RealSyntax) {
  const Case cases[] = {
      {"-.5 5. +3 -0 1e3 0 0", 7, {-0.5L, 5, 3, neg(0.0L), 1000}, {0, 0}},  // -0 stays negative
      {"5e 5e+ 5E- 1 2 3 4", 7, {5, 5, 5, 1, 2}, {3, 4}},     // e without digits: exponent 0
      {"1.2.3 4 5 6 7 8", 7, {1.2L, 0.3L, 4, 5, 6}, {7, 8}},  // a second point ends it
      {"1E-3 0.001 1e-3 000.0010 1000e-6 0 0", 7, {0.001L, 0.001L, 0.001L, 0.001L, 0.001L}, {0, 0}},
      {". 1", 0, {}, {}},
      {"8 -x", 1, {8}, {}},
      {"8 e5", 1, {8}, {}},
      {"8 +", 1, {8}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, EighteenDigitsThenTruncation) {
  const Case cases[] = {
      // Up to 18 significant digits convert correctly rounded.
      {"1.23456789012345678", 1, {1.23456789012345678L}, {}},
      // Digits past the 18th are dropped, not rounded ...
      {"1.23456789012345678999", 1, {bits(0x3fff, 0x9e06521462cfdb3aull)}, {}},
      {"0.9999999999999999999999", 1, {0.999999999999999999L}, {}},
      // ... but still move the point.
      {"1234567890123456789999", 1, {1234567890123456780000.0L}, {}},
      {"0000000000000000000000000000012", 1, {12}, {}},
      {"0.00000000000000000000000000000000000000012", 1, {1.2e-40L}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, PowersOfTenInIncreasingOrder) {
  // Values from tests/tools/x87_reference.py: 10^|k| is built from 10^(|k| mod 8) and the
  // factors 10^8 ... 10^4096, so beyond 10^27 it need not be the nearest value.
  const Case cases[] = {
      {"1e28", 1, {bits(0x405c, 0x813f3978f8940984ull)}, {}},
      {"1e300", 1, {bits(0x43e3, 0xbf21e44003acdd2dull)}, {}},
      {"1e1000", 1, {bits(0x4cf8, 0xf38db1f9dd3dac06ull)}, {}},   // nearest ends in ...05
      {"1e-4000", 1, {bits(0x0c17, 0x9c3d73864f3805bfull)}, {}},  // nearest ends in ...c0
      {"3.3e4000", 1, {bits(0x73e8, 0xad06ac30e50693d1ull)}, {}},
      {"1e4932", 1, {bits(0x7ffe, 0xd72cb2a95c7ef6cdull)}, {}},
      {"1e-4932", 1, {bits(0x0000, 0x261247c8f29357f0ull)}, {}},  // denormal, no fault
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, ExponentFieldBeyond4932) {
  const long double largest = bits(0x7ffe, ~0ull);
  const Case cases[] = {
      {"1e4933 -1e99999 1e-4933 -5e-99999999999999999999 0e5000",
       5,
       {largest, neg(largest), 0, neg(0.0L), 0},
       {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, InfinityAndNanOnlyAfterASign) {
  const long double inf = bits(0x7fff, 1ull << 63);
  const long double nan = bits(0x7fff, 3ull << 62);
  const Case cases[] = {
      {"+INF -INF +NAN -NAN 1 2 3", 7, {inf, neg(inf), nan, neg(nan), 1}, {2, 3}},
      {"+INFINITY", 1, {inf}, {}},  // nothing after the third letter is read
      {"INF", 0, {}, {}},
      {"+inf", 0, {}, {}},
      {"1 +IN", 1, {1}, {}},
      {"1 -NAX", 1, {1}, {}},
      {"0x10", 1, {0}, {}},  // no hexadecimal reals: "0" then "x" stops the read
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, IntegerBasesAndWrap) {
  const std::vector<long double> r = {1, 2, 3, 4, 5};
  const Case cases[] = {
      {"1 2 3 4 5 010 0x1F", 7, r, {8, 31}},
      {"1 2 3 4 5 08", 7, r, {0, 8}},  // 8 is no octal digit: it starts the next field
      {"1 2 3 4 5 0X10 -0xa", 7, r, {16, -10}},
      {"1 2 3 4 5 0x 7", 7, r, {0, 7}},
      {"1 2 3 4 5 +12 -0", 7, r, {12, 0}},
      {"1 2 3 4 5 4294967295 2147483648", 7, r, {-1, INT32_MIN}},  // 32-bit patterns
      {"1 2 3 4 5 -2147483648 -4294967295", 7, r, {INT32_MIN, 1}},
      // Beyond 32 bits: the largest long, and the field ends after the overflowing digit.
      {"1 2 3 4 5 99999999999", 7, r, {INT32_MAX, 9}},
      {"1 2 3 4 5 -4294967296", 6, r, {INT32_MIN}},
      {"1 2 3 4 5 0x1000000007", 7, r, {INT32_MAX, 7}},
      {"1 2 3 4 5 1.5 2", 6, r, {1}},  // the point cannot start S
      {"1 2 3 4 5 - 2", 5, r, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Reader, WhereItStopped) {
  struct Stop {
    const char* input;
    int assigned;
    long line, column;
    int found;
  };
  const Stop cases[] = {
      {"8,0", 1, 1, 2, ','},
      {"8 0\n 0 -y", 3, 2, 5, 'y'},  // the sign is consumed and lost
      {"8 0\r\n0 0\r\n", 4, 3, 1, textio::TextSource::kEnd},
      {"1 2 3 4 5 6 7", 7, 0, 0, textio::TextSource::kEnd},
  };
  for (const Stop& c : cases) {
    SCOPED_TRACE(c.input);
    const orbit_files::ReadOutcome got = outcome_of(c.input);
    EXPECT_EQ(got.assigned, c.assigned);
    EXPECT_EQ(got.line, c.line);
    EXPECT_EQ(got.column, c.column);
    EXPECT_EQ(got.found, c.found);
  }
}

// N and S written with a leading 0 are noted as they were written, with the character after
// them: the warnings say what an octal field became, and where an 8 or 9 cut it short.
TEST(Reader, NotesOctalFields) {
  struct Octal {
    const char* input;
    const char* n_text;  // nullptr: N not noted
    int n_next;
    const char* s_text;
    int s_next;
  };
  constexpr int kEnd = textio::TextSource::kEnd;
  const Octal cases[] = {
      {"1 2 3 4 5 05000 10", "05000", ' ', nullptr, 0},
      {"1 2 3 4 5 10 -012", nullptr, 0, "-012", kEnd},
      {"1 2 3 4 5 +0 0", "+0", ' ', "0", kEnd},
      {"1 2 3 4 5 08 9", "0", '8', nullptr, 0},  // S is the 8, and the 9 is left over
      {"1 2 3 4 5 0x10 0X7", nullptr, 0, nullptr, 0},
      {"1 2 3 4 5 10 2", nullptr, 0, nullptr, 0},
      {"1 2 3 4 5 0000000000000000000000000000010 1", "000000000000000000000000...", ' ', nullptr,
       0},  // the text is kept to its first 24 characters
  };
  for (const Octal& c : cases) {
    SCOPED_TRACE(c.input);
    const orbit_files::ReadOutcome got = outcome_of(c.input);
    ASSERT_EQ(got.assigned, 7);
    const char* texts[2] = {c.n_text, c.s_text};
    const int nexts[2] = {c.n_next, c.s_next};
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(got.octal[k].has_value(), texts[k] != nullptr) << "field " << k;
      if (!texts[k]) continue;
      EXPECT_EQ(got.octal[k]->text, texts[k]);
      EXPECT_EQ(got.octal[k]->next, nexts[k]);
    }
  }
}

// After a short read: the two characters after the stop, and whether the stop came right
// after a value, which tell a D exponent or a byte-order mark from other text.
TEST(Reader, LooksPastTheStop) {
  struct Past {
    const char* input;
    int found, first, second;
    bool right_after_value;
  };
  constexpr int kEnd = textio::TextSource::kEnd;
  const Past cases[] = {
      {"8 0 0 0 1.0D-3 10 2", 'D', '-', '3', true},
      {"8 0 0 0 1.0 D-3", 'D', '-', '3', false},
      {"\xef\xbb\xbf"
       "8 0",
       0xef, 0xbb, 0xbf, false},
      {"8,", ',', kEnd, kEnd, true},
      {"8 0", kEnd, kEnd, kEnd, true},
      {"8 0 ", kEnd, kEnd, kEnd, false},
  };
  for (const Past& c : cases) {
    SCOPED_TRACE(c.input);
    const orbit_files::ReadOutcome got = outcome_of(c.input);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.following[0], c.first);
    EXPECT_EQ(got.following[1], c.second);
    EXPECT_EQ(got.right_after_value, c.right_after_value);
  }
}

TEST(Reader, StreamsFromADescriptorLikeFromMemory) {
  // A record spread over more than one 512-byte read, with CRs and a Ctrl-Z on the way.
  std::string text(600, ' ');
  text += "8\r\n0.5 10\r\n-20 0.01\r\n10 3\r\n\x1a 1 2 3";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  Record from_fd, from_memory;
  textio::TextSource fd_source(textio::read_descriptor, fds[0]);
  textio::TextSource memory_source{std::string_view(text)};
  EXPECT_EQ(orbit_files::read_record(fd_source, &from_fd).assigned, 7);
  EXPECT_EQ(orbit_files::read_record(memory_source, &from_memory).assigned, 7);
  ::close(fds[0]);
  EXPECT_TRUE(same_bits(from_fd.eps, 0.01L));
  EXPECT_TRUE(same_bits(from_fd.vz, from_memory.vz));
  EXPECT_EQ(from_fd.N, 10);
  EXPECT_EQ(from_fd.S, 3);
}

}  // namespace

namespace {

// The warnings of a record as tarnwel reads it from text.
std::vector<std::string> warnings_of(const std::string& input) {
  orbit_files::Record rec;
  const orbit_files::ReadOutcome got = outcome_of(input, &rec);
  return orbit_files::record_warnings(rec, got);
}

}  // namespace

// An N beyond 32 bits reads as 2147483647 and leaves its last digits to S; the run it gives
// is too long to run here, so its warning is checked on the record.
TEST(Reader, WarnsOfAnIntegerBeyond32Bits) {
  textio::TextSource in{std::string_view("8 0.5 10 -20 0.001 99999999999 50")};
  orbit_files::Record rec;
  ASSERT_EQ(orbit_files::read_record(in, &rec).assigned, 7);
  EXPECT_EQ(rec.N, 2147483647);
  EXPECT_EQ(rec.S, 9);
  EXPECT_EQ(warnings_of("8 0.5 10 -20 0.001 99999999999 50"),
            std::vector<std::string>{"N = 99999999999 does not fit in 32 bits: read as "
                                     "2147483647, and S is read from its digits after "
                                     "9999999999 (S = 9)"});
  EXPECT_EQ(warnings_of("8 0.5 10 -20 0.001 9999999999 50"),
            std::vector<std::string>{"N = 9999999999 does not fit in 32 bits: read as 2147483647"});
  // S gets the rest of the digits up to its own overflow.
  EXPECT_EQ(warnings_of("8 0.5 10 -20 0.001 99999999999999999999999 5")[0],
            "N = 99999999999999999999... does not fit in 32 bits: read as 2147483647, and S is "
            "read from its digits after 9999999999 (S = 2147483647)");
  // In range, and the largest values exactly: nothing to say.
  EXPECT_TRUE(warnings_of("8 0.5 10 -20 0.001 4294967295 -1").size() == 2);  // both negative
  EXPECT_TRUE(warnings_of("8 0.5 10 -20 0.001 2147483647 3").empty());
  EXPECT_TRUE(warnings_of("8 0.5 10 -20 0.001 0xffffffff 3").size() == 1);  // N = -1
}
