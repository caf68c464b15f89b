// A certificate authority made at test time (with the openssl tool) and a server certificate it
// signed for 127.0.0.1, for tests that run a loopback HTTPS server and a client that trusts
// exactly this authority. Made once per test binary; the files live until the binary ends.
// Thread rule: test_ca() may be called from any thread; the object is immutable.
#pragma once

#include <filesystem>

#include "support/command_harness.h"

namespace mireudam::testing {

class TestCa {
 public:
  TestCa();

  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path server_certificate() const { return dir_.path() / "server.pem"; }
  std::filesystem::path server_key() const { return dir_.path() / "server.key"; }

 private:
  TempDir dir_;
};

// The one authority of this test binary.
const TestCa& test_ca();

}  // namespace mireudam::testing
