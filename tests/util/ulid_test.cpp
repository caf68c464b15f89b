/*
 * Checks that an id is 26 characters, ten for the millisecond time and sixteen for ten random
 * bytes. Fake clock and random sources give exact ids; the system sources allow only checks of
 * shape and difference.
 */
#include "util/ulid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace mireudam::util {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

void expect_ulid_shape(const std::string& id) {
  ASSERT_EQ(id.size(), 26u) << id;
  // The alphabet leaves out I, L, O and U.
  EXPECT_EQ(id.find_first_not_of(kCrockford), std::string::npos) << id;
  EXPECT_GE(id[0], '0') << id;
  // 26 characters hold 130 bits but an id has 128, so the first carries only three bits.
  EXPECT_LE(id[0], '7') << id;
}

TEST(UlidTest, TimeInThePrefixAndRandomBytesInTheRest) {
  const FakeClock clock(std::chrono::system_clock::time_point(1740787200123ms));
  util::FakeRandom random;  // 00 01 02 ... 09 for the first id
  const std::string id = new_ulid(clock, random);
  expect_ulid_shape(id);
  // The time's last five bits are 27, written V; bytes 00 01 and the top half of 02 give 000G.
  EXPECT_EQ(id, "01JN7G1C3V000G40R40M30E209");
  // The next id draws fresh bytes (0A ... 13) at the same millisecond.
  const std::string next = new_ulid(clock, random);
  EXPECT_EQ(next.substr(0, 10), "01JN7G1C3V");
  EXPECT_NE(next.substr(10), id.substr(10));
}

TEST(UlidTest, ExtremeTimesAndBits) {
  struct Case {
    const char* name;
    std::chrono::system_clock::time_point time;
    std::uint8_t byte;
    const char* expected;
  };
  // Eighty set bits fill exactly sixteen Zs, so none may spill into the time prefix.
  const Case kCases[] = {
      {"before 1970 counts as 0", std::chrono::system_clock::time_point(-5s), 0x00,
       "00000000000000000000000000"},
      {"all random bits set", std::chrono::system_clock::time_point(0ms), 0xFF,
       "0000000000ZZZZZZZZZZZZZZZZ"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FakeClock clock(c.time);
    util::FakeRandom random({c.byte});
    EXPECT_EQ(new_ulid(clock, random), c.expected);
  }
}

TEST(UlidTest, SystemIdsHaveTheShapeAndDiffer) {
  platform::SystemRandom random;
  const std::string first = new_ulid(system_clock(), random);
  const std::string second = new_ulid(system_clock(), random);
  expect_ulid_shape(first);
  expect_ulid_shape(second);
  // Both calls may fall in one millisecond, leaving the random part to tell them apart.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace mireudam::util
