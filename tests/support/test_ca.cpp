/*
 * Runs the openssl tool in a temporary folder to make a self-signed authority, then a server key
 * and request, and last a certificate for that request signed by the authority.
 */
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace mireudam::testing {
namespace {

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

}  // namespace

TestCa::TestCa() {
  // Opens a shell quote that each use closes after the file name, so a folder with spaces stays
  // one argument.
  const std::string q = "'" + dir_.path().string() + "/";
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=TestCA -keyout " + q + "ca.key' -out " + q + "ca.pem'");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
      " -keyout " + q + "server.key' -out " + q + "server.csr'");
  // The temporary stream closes at the end of this statement, so openssl finds the complete file.
  std::ofstream(dir_.path() / "ext.txt", std::ios::binary) << "subjectAltName=IP:127.0.0.1\n";
  run("openssl x509 -req -days 2 -in " + q + "server.csr' -CA " + q + "ca.pem' -CAkey " + q +
      "ca.key' -CAcreateserial -extfile " + q + "ext.txt' -out " + q + "server.pem'");
}

const TestCa& test_ca() {
  static const TestCa made;
  return made;
}

}  // namespace mireudam::testing
