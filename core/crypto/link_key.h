#pragma once

// The link key of the remote driver: the installation's 16-byte key base with the user name
// XOR-ed in from the front and the password from the back, both in windows-1251. This keeps
// the wire compatible with the dispatch server; it obscures the link, it does not
// authenticate it: anyone holding the base and one datagram can try passwords offline.

#include "core/crypto/idea.h" // WipeBytes
#include "core/crypto/key_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using LinkKeyBase = std::array<std::uint8_t, 16>;
using LinkKey = std::array<std::uint8_t, 16>;

// User name and password are UTF-8; a character windows-1251 cannot write counts as '?'.
LinkKey MakeLinkKey(std::string_view user, std::string_view password, const LinkKeyBase& base);

// True when every character of the UTF-8 text has a windows-1251 byte (what the connection
// dialogs accept as a user name or password).
bool IsLinkKeyText(std::string_view text);

// Environment variable that names the key base file when no setting does.
inline constexpr const char* kKeyBaseFileVariable = "ZORV_KEY_BASE_FILE";
inline constexpr std::size_t kKeyBaseFileCap = crypto::kKeyFileCap;

// Reads the key base from its key file (core/crypto/key_file.h). On failure `base` is
// untouched and `error` holds a reason that never shows the file's content.
bool LoadKeyBase(const std::string& path, LinkKeyBase& base, std::string& error);
