// The force field and the leapfrog step: the model's values, its symmetry, the double-rounded
// square roots, and a bitwise golden run that any change to the arithmetic would break.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/galaxy_field.h"
#include "core/orbit_run.h"
#include "core/step_line.h"
#include "support.h"

namespace {

using galaxy::kDefaultModel;
using galaxy::star_accel;
using support::same_bits;

bool near(long double a, long double b, long double tolerance) {
  return std::fabs(a - b) <= tolerance;
}

TEST(Field, KnownValues) {
  struct Case {
    long double r, z, ar, az;
  };
  const Case cases[] = {
      {8, 0, 1478.059121L, -0.0L},
      {8, 0.5L, 1653.674502L, -1795.274651L},
      {1, 1, 3093249.926175L, -18002.399573L},  // near the axis the centrifugal term rules
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r=" << c.r << " z=" << c.z);
    const galaxy::Accel acc = star_accel(kDefaultModel, c.r, c.z);
    EXPECT_PRED3(near, acc.ar, c.ar, 5e-7L);
    EXPECT_PRED3(near, acc.az, c.az, 5e-7L);
  }
  // dPr = 4571.940879 and dPz = 1795.274651: the pull alone, without the centrifugal term.
  EXPECT_PRED3(near, 3097600.0L / 512 - star_accel(kDefaultModel, 8, 0).ar, 4571.940879L, 5e-7L);
}

TEST(Field, InThePlaneTheVerticalPullIsNegativeZero) {
  const galaxy::Accel acc = star_accel(kDefaultModel, 8, 0);
  EXPECT_EQ(acc.az, 0.0L);
  EXPECT_TRUE(std::signbit(acc.az));
}

TEST(Field, SymmetricAboutThePlane) {
  for (long double z : {0.001L, 0.5L, 3.25L, 40.0L, 1e10L}) {
    for (long double r : {0.5L, 8.0L, 20.0L}) {
      const galaxy::Accel up = star_accel(kDefaultModel, r, z),
                          down = star_accel(kDefaultModel, r, -z);
      EXPECT_TRUE(same_bits(up.ar, down.ar));
      EXPECT_TRUE(same_bits(up.az, -down.az));
    }
  }
}

TEST(Field, SquareRootsTakeADoubleArgument) {
  // 2 + 2^-60 is no double: its root is the root of 2, formed in extended precision.
  const long double x = 2.0L + 0x1p-60L;
  EXPECT_TRUE(same_bits(ext::dsqrt(x), ext::dsqrt(2.0L)));
  EXPECT_TRUE(same_bits(ext::dsqrt(2.0L), std::sqrt(2.0L)));
  EXPECT_FALSE(same_bits(ext::dsqrt(2.0L), static_cast<long double>(std::sqrt(2.0))));
  // So the softened height in the plane is near h but not h.
  EXPECT_FALSE(same_bits(ext::dsqrt(kDefaultModel.h * kDefaultModel.h), kDefaultModel.h));
  EXPECT_PRED3(near, ext::dsqrt(kDefaultModel.h * kDefaultModel.h), kDefaultModel.h, 1e-16L);
}

TEST(Field, ModelConstantsAreWidenedDoubles) {
  EXPECT_TRUE(same_bits(kDefaultModel.a, static_cast<long double>(3.3)));
  EXPECT_FALSE(same_bits(kDefaultModel.a, 3.3L));
  EXPECT_TRUE(same_bits(kDefaultModel.h, static_cast<long double>(0.325)));
}

// The model as a value: the pull and the centrifugal term L2 / r^3 apart, bit for bit.
TEST(Field, ModelIsAValue) {
  const galaxy::Model meridional = {kDefaultModel.M, kDefaultModel.a, kDefaultModel.h, 0};
  const galaxy::Model low_lz = {kDefaultModel.M, kDefaultModel.a, kDefaultModel.h, 500.0L * 500};
  const galaxy::Model heavier = {2 * kDefaultModel.M, kDefaultModel.a, kDefaultModel.h, 0};
  for (const auto& [r, z] : {std::pair{8.0L, 0.5L}, {1.0L, 1.0L}, {0.25L, -3.0L}, {20.0L, 0.0L}}) {
    SCOPED_TRACE(testing::Message() << "r=" << r << " z=" << z);
    const galaxy::Accel pull = star_accel(meridional, r, z);
    const long double r3 = (r * r) * r;
    // Without L2, ar is -dPr exactly: the default adds 3097600 / r^3 to it, and Lz = 500 adds
    // 250000 / r^3; az is the pull's in every model.
    EXPECT_TRUE(same_bits(star_accel(kDefaultModel, r, z).ar, pull.ar + 3097600.0L / r3));
    EXPECT_TRUE(same_bits(star_accel(low_lz, r, z).ar, pull.ar + 250000.0L / r3));
    EXPECT_TRUE(same_bits(star_accel(low_lz, r, z).az, pull.az));
    // Twice the mass, twice the pull: a power of two scales every rounding alike.
    EXPECT_TRUE(same_bits(star_accel(heavier, r, z).ar, 2 * pull.ar));
    EXPECT_TRUE(same_bits(star_accel(heavier, r, z).az, 2 * pull.az));
  }
  EXPECT_TRUE(same_bits(kDefaultModel.M, 387200.0L));
  EXPECT_TRUE(same_bits(kDefaultModel.L2, 1760.0L * 1760));
  EXPECT_TRUE(same_bits(galaxy::with_lz(kDefaultModel, ext::from_double(galaxy::kDefaultLz)).L2,
                        kDefaultModel.L2));
  EXPECT_TRUE(same_bits(galaxy::with_lz(kDefaultModel, 500).L2, low_lz.L2));
  EXPECT_TRUE(same_bits(galaxy::with_lz(kDefaultModel, -500).L2, low_lz.L2));  // retrograde
  EXPECT_TRUE(same_bits(galaxy::with_lz(kDefaultModel, 0).L2, meridional.L2));
}

TEST(Field, WithoutTheCentrifugalTermTheAxisIsNoFault) {
  // On the axis the pull's dPr is +0: ar is -0, with no term 0 / r^3 to divide by zero, and
  // the potential is finite, with no L2 / (2 r^2). The faults are unmasked here (see
  // decimal_test.cpp): a division would end the test.
  const galaxy::Model meridional = {kDefaultModel.M, kDefaultModel.a, kDefaultModel.h, 0};
  for (long double r : {0.0L, -0.0L}) {
    const galaxy::Accel acc = star_accel(meridional, r, 0.5L);
    EXPECT_EQ(acc.ar, 0.0L);
    EXPECT_EQ(std::signbit(acc.ar), !std::signbit(r));
    EXPECT_LT(acc.az, 0.0L);
    EXPECT_TRUE(std::isfinite(galaxy::star_potential(meridional, r, 0.5L)));
  }
}

TEST(Leapfrog, ThousandStepsBitForBit) {
  // t r z vr vz ar az after 1000 steps of 0.01 from (8, 0.5) with velocity (10, -20).
  tarnwel::Orbit o = support::example_start();
  for (int i = 0; i < 1000; ++i) tarnwel::step(o, kDefaultModel, support::kExampleEps);
  const long double got[] = {o.t, o.r, o.z, o.vr, o.vz, o.ar, o.az};
  for (int k = 0; k < 7; ++k) {
    const ext::Bits b = ext::bits_of(got[k]);
    EXPECT_EQ(b.sign_exp, support::kThousandSteps[k].sign_exp) << "value " << k;
    EXPECT_EQ(b.mant, support::kThousandSteps[k].mant) << "value " << k;
  }
}

TEST(Leapfrog, StepLineCountsInDecimal) {
  // Each case starts the counter at a number and counts on across a carry: into a new
  // digit, through eight nines into the second word, and on to the largest step there is.
  struct Case {
    std::uint64_t first;
    int steps;
    const char* lines;
  };
  const Case cases[] = {
      {0, 1, "1\r\n"},
      {8, 3, "9\r\n10\r\n11\r\n"},
      {98, 3, "99\r\n100\r\n101\r\n"},
      {9999998, 2, "9999999\r\n10000000\r\n"},
      {99999998, 3, "99999999\r\n100000000\r\n100000001\r\n"},
      {109999999, 1, "110000000\r\n"},
      {999999999, 2, "1000000000\r\n1000000001\r\n"},
      {2147483645, 2, "2147483646\r\n2147483647\r\n"},
      {9999999999999999, 0, "9999999999999999\r\n"},
  };
  for (const Case& c : cases) {
    tarnwel::StepLine line(c.first);
    std::string seen;
    char text[tarnwel::StepLine::kRoom];
    if (c.steps == 0) seen.append(text, line.write(text));
    for (int k = 0; k < c.steps; ++k) {
      line.next();
      seen.append(text, line.write(text));
    }
    EXPECT_EQ(seen, c.lines) << "from " << c.first;
  }
}

TEST(Leapfrog, StepLineMatchesDecimalForEveryNumberToAMillion) {
  tarnwel::StepLine line;
  char text[tarnwel::StepLine::kRoom];
  for (std::uint64_t i = 1; i <= 1000000; ++i) {
    line.next();
    const std::string expected = std::to_string(i) + "\r\n";
    ASSERT_EQ(std::string(text, line.write(text)), expected);
  }
}

}  // namespace
