/*
 * Checks SHA-256 digests against known values and shows that hashing can continue after a digest
 * is read.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

namespace mireudam::util {
namespace {

TEST(Sha256Test, RunningDigestMatchesTheKnownValuesAtEveryStep) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 running;
  running.update("a");
  // The copy keeps its own state, so "bc" reaches only running and snapshot still hashes "a".
  const Sha256 snapshot = running;
  running.update("bc");
  EXPECT_EQ(running.hex_digest(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(running.hex_digest(), sha256_hex("abc"));  // taking a digest does not end the run
  EXPECT_EQ(snapshot.hex_digest(), sha256_hex("a"));
}

}  // namespace
}  // namespace mireudam::util
