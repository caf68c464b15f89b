/*
 * Returns the built-in updater settings; the initialisers are matched by position, so they must
 * follow the struct's member order.
 */
#include "update/updater.h"

namespace mireudam::update {

UpdaterConfiguration builtin_updater_configuration() {
  return UpdaterConfiguration{
      "https://update.mireudam.kr/stable/latest.json",
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODM2RjdCQTkxMDA1RUZBMgpSV1NpN3dVUXFY"
      "dHZnMkNBUkl4S21FNHE4cEZBYkF4YkE0V3FldTJxakJOZzhJU0hPSzBiU0VsWQo=",
      "passive",
  };
}

}  // namespace mireudam::update
