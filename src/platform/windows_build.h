// The Windows build of the computer, for the note about Codex asking for an administrator's
// approval on older builds. There is no Windows build on Linux (the kernel release says nothing
// about that prompt), so the reading answers none here.
// Thread rule: any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace mireudam::platform {

struct WindowsBuild {
  std::uint32_t build = 0;
  std::uint32_t revision = 0;  // the update revision; 0 when it cannot be read
};

inline std::optional<WindowsBuild> read_windows_build() { return std::nullopt; }

}  // namespace mireudam::platform
