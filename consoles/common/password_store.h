#pragma once

// Stored passwords of the handheld programs. A stored value "P1:" + base64(nonce ||
// ciphertext) is sealed with a random key of this user, kept in a 0600 file of the user's
// configuration folder and made on first use. A value is protected only when it has the
// prefix and authenticates under that key; anything else is an older file's clear password
// and is taken as it stands (the next save protects it).

#include <filesystem>
#include <string>
#include <string_view>

class CPasswordStore {
public:
    static constexpr std::string_view kPrefix = "P1:";

    explicit CPasswordStore(std::filesystem::path keyFile);

    // $XDG_CONFIG_HOME/ZORV/handheld.key, or ~/.config/ZORV/handheld.key when XDG_CONFIG_HOME
    // is unset or not absolute; empty when neither names a folder.
    static std::filesystem::path DefaultKeyFile(const char* xdgConfigHome, const char* home);
    // The same from this process's environment.
    static std::filesystem::path DefaultKeyFile();

    // The stored form of a password. Throws ErrorXML (code: errno) when the key file can be
    // neither read nor made.
    std::string Protect(std::string_view password) const;

    struct Opened {
        std::string password;
        bool wasProtected = false;
    };
    // The password of a stored value: unsealed when protected, else the value itself.
    Opened Open(std::string_view stored) const;

    const std::filesystem::path& KeyFile() const noexcept { return m_KeyFile; }

private:
    // The user's key; made when `create` and the file is missing. False when there is none.
    bool LoadKey(unsigned char* key, bool create) const;

    std::filesystem::path m_KeyFile;
};
