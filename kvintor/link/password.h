#pragma once

// Device passwords (4 bytes at memory 684): the text in windows-1251, at most 8 bytes in a
// zero block, enciphered with IDEA under the installation's password key; the first 4 bytes,
// a first byte of 00 or FF written as 01; an empty password is FF FF FF FF.
//
// The password key is read from a key file (the setting Kvintor/PasswordKeyFile, or the
// environment variable KVINTOR_PASSWORD_KEY_FILE), read as every key file is
// (core/crypto/key_file.h). There is no built-in key: without a key file, passwords cannot be
// written. The key is never shown or logged.

#include "core/crypto/idea.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kPasswordKeyEnvironment = "KVINTOR_PASSWORD_KEY_FILE";

// The key file to use: the environment variable when set, else the setting's value; empty
// when neither names one.
std::filesystem::path PasswordKeyFile(const char* environment, const std::string& setting);

// The key from `file`; nullopt with a reason in `error` (no key text in it).
std::optional<CIdeaKey> LoadPasswordKey(const std::filesystem::path& file, std::string& error);

std::array<std::uint8_t, 4> PasswordBytes(std::string_view utf8, const CIdeaKey& key);
