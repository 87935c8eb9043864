#pragma once

// The installation's 128-bit keys (the remote driver's key base, Kvintor's password key) come
// from files of 32 hex digits, white space of any length around them and nothing else, the
// whole file at most kKeyFileCap bytes. The file must be a regular file, owned by the user
// who runs the program or by root, that only its owner may read or write (mode 0600 or
// stricter); it is opened without blocking, so a named pipe or a device is refused at once. A reason never shows the file's content.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace crypto {

using KeyFileBytes = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kKeyFileCap = 4096;

// The key of the file at `path`; on failure `key` is untouched and `error` is `what` (the
// file's role, "Файл ключа сети"), the path and the reason.
bool ReadKeyFile(const std::string& path, std::string_view what, KeyFileBytes& key, std::string& error);

// What ReadKeyFile takes from the file's content, without the file checks.
bool ParseKeyFileText(std::string_view text, KeyFileBytes& key);

} // namespace crypto
