#pragma once

// The saved connections: "ListConnect.XML" held as a second model root whose subnets are the
// connections, each with its parameters. Every change is written at once (the element, then
// the whole file). The password is stored protected; an older clear one is still read.

#include "consoles/common/connection_params.h"
#include "core/bus/device_tree.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CPasswordStore;

class CParPult : public CParam {
public:
    std::uint32_t m_ServerIp = 0; // host order
    std::uint16_t m_DataPort = 0;
    std::uint16_t m_VoicePort = 0;
    std::string m_User;
    std::string m_Password; // clear, in memory only
    std::int32_t m_OnRingIn = 0;
    std::uint16_t m_TotalDev = 0;
    std::uint32_t m_Crc = 0;
    bool m_ClearOnDisk = false; // the file held the password in clear
};

class CListDisp final : public CDisp {
public:
    static constexpr int kNumbers = 100; // numbers the dialog gives: 0..99

    CListDisp(const CPasswordStore& passwords);
    ~CListDisp() override;

    // The list never sends.
    void SendPack(CPult*, CPackFrame*) override { }

    // Loads "ListConnect.XML"; a missing, refused or damaged file gives an empty list. A
    // damaged one (or a regular file refused) is kept aside as "<file>.bad" first; when it
    // cannot be, Save refuses to write over it. A file that does not read whole (an attribute
    // that does not convert, a number used twice) is kept aside the same way, its outcome
    // Damaged with the first refusal as its reason, and the list holds the connections that
    // read whole; what did not read is gone from the document. Of several current ones the
    // last stays current. Clear passwords are protected at once (written with the next save).
    CParamDocument::LoadResult Load(const std::filesystem::path& file);
    // Where Load kept a damaged file; empty when it kept none.
    const std::filesystem::path& KeptAside() const noexcept { return m_Kept.aside; }
    // All of it: the name in the way of the kept copies too.
    const ::KeptAside& Kept() const noexcept { return m_Kept; }
    // The last Load read the file in part (some connections stayed).
    bool LoadedInPart() const noexcept { return m_Partial; }
    // The oldest kept copy that Load removed to make room; empty when none.
    const std::filesystem::path& DroppedCopy() const noexcept { return m_Kept.dropped; }
    // The whole file (windows-1251, one tag per line).
    void Save() const;
    const std::filesystem::path& File() const noexcept { return m_File; }

    int m_NumWavIn = -1;
    int m_NumWavOut = -1;

    std::vector<CPult*> Connections() const;
    CPult* FindByName(const std::string& name) const;
    CPult* FindByNumber(int number) const;
    // The name of the current connection (the last marked, when several are), or empty.
    std::string DefaultName() const;
    static CParPult& Par(CPult& connection);

    // The lowest number 0..99 not in use; when all are taken, the lowest free one above, so
    // two connections never share a cache file.
    int NewNumber() const;
    // A connection not yet in the list.
    std::unique_ptr<CPult> MakeConnection(int number) const;
    // Appends it with its element and writes the element.
    CPult* Append(std::unique_ptr<CPult> connection);
    // Writes Number, Name, Default and the parameters onto the connection's element.
    void XMLSave(CPult& connection) const;
    // Every connection marked current loses the mark (and its element is written).
    void ClearCurrent();
    // Makes the connection the current one (and writes what changed).
    void MakeCurrent(CPult& connection);
    // Takes the connection out, with its element and its cache file; the first remaining one
    // becomes current when it was the current one.
    void Remove(CPult& connection);

    // "Connect%d.XML" in the list's folder.
    std::filesystem::path CacheFile(int number) const;

private:
    // Empty when the connection read whole and joined the list, else why not.
    std::string LoadConnection(xmlNodePtr element);
    void KeepAside(const CParamDocument::LoadResult& result);

    const CPasswordStore& m_Passwords;
    std::filesystem::path m_File;
    ::KeptAside m_Kept; // where the load's damaged file went; stuck: it could not be put aside
    bool m_Partial = false;
    CParamDocument m_Document;
};
