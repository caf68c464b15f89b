#include "providers/internal/key_source.h"

#include <utility>

namespace mireudam::ai {

KeySource key_source(SecretReader read_secret, storage::ProviderId provider) {
  return [read_secret = std::move(read_secret), provider]() -> std::optional<std::string> {
    auto key = read_secret(provider);
    if (!key) return std::nullopt;  // a store failure means "no key" here, and is not logged
    return std::move(*key);
  };
}

}  // namespace mireudam::ai
