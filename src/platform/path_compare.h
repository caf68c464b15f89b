// Whether one path lies inside another, as the trial mode needs it to keep apart from the real
// data root and every save needs it to keep out of the data folder: robust against letter case, "." and "..", and symbolic links. Paths are compared as
// lists of components ("/" separates them; an empty component, as after a trailing "/", is
// none; an absolute path begins with the component "/"), so /a/bc does not lie in /a/b and
// every path lies in itself. Texts are compared after invalid UTF-8 became U+FFFD and after
// full Unicode lower-casing (root locale): paths that differ by case alone count as the same,
// which errs on the safe side on a file system that tells them apart.
// Thread rule: any thread. Every call looks at the file system afresh; nothing is cached.
#pragma once

#include <filesystem>

namespace mireudam::platform {

// Paths of this system carry no verbatim prefix: the path unchanged.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// The path made absolute against the working folder, cleaned lexically ("." dropped, ".."
// removes the component before it, never above the root), then its longest existing beginning
// resolved through every link (realpath) with the names that do not exist yet appended in
// order. A dangling link counts as a name that does not exist.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Whether `child`, normalised, lies in `parent`, normalised (lower-cased components).
bool path_is_within(const std::filesystem::path& child, const std::filesystem::path& parent);

// Whether the lower-cased text of `path`, as given, begins with the components of `prefix`.
bool path_text_begins_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// Whether `path` is `folder` or lies in it, read any way: its text as given, its text made
// absolute with "." and ".." cleaned, or normalised. The one rule of every refusal of a place
// inside the data folder.
bool path_lies_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether `path` lies in `folder` both by its text as given and normalised, for what may be
// removed as part of it.
bool path_lies_wholly_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether either path lies in the other: first by their texts as given, then normalised.
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mireudam::platform
