#include <cstdio>

#include "app/version.h"

int main() {
  std::printf("%s %s\n", mireudam::kProductName, mireudam::kVersion);
  return 0;
}
