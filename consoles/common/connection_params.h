#pragma once

// The connection parameters of the consoles and their file Param.XML: one root element
// "Disp" with Number and Name, then AddrServ, PortServ, User, PassWd (protected), SubNet, UM,
// Slot and Addr, saved in windows-1251 with one tag per line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "remote/net_xml.h"

class CPasswordStore;

struct ConnectionParams {
    std::uint32_t serverAddress = 0; // IPv4, host order (a.b.c.d = a << 24 | ...)
    std::uint16_t serverPort = 0;
    std::string user;
    std::string password; // clear, in memory only until the link key is formed
    int subnet = 0;
    int um = 0;
    int slot = 0;
    int address = 0;
};

// Limits of the dialog's fields.
namespace ParamLimits {
inline constexpr int kAddressChars = 15;
inline constexpr int kUserChars = 16;
inline constexpr int kPasswordChars = 16;
inline constexpr int kPortMin = 5000, kPortMax = 63000;
inline constexpr int kSubnetMin = 0, kSubnetMax = 63000;
inline constexpr int kUmMin = 0, kUmMax = 254;
inline constexpr int kSlotMin = 0, kSlotMax = 14;
inline constexpr int kLineAddressMin = 1, kLineAddressMax = 63;
} // namespace ParamLimits

// The warning of a number typed outside its limits, the same in every handheld program's
// dialog: "Введите целое число от 5000 до 63000."
std::string IntegerRangePrompt(int low, int high);

// "%d.%d.%d.%d" scanned leniently: each number keeps its low 8 bits, missing numbers are 0.
std::uint32_t ParseIpText(std::string_view text);
std::string FormatIpText(std::uint32_t address);

// The parameters as attributes of the root element, in file order. Throws ErrorXML
// ("Ошибка при добавлении параметра <name> элемента Disp") when one cannot be set.
void SaveConnectionParams(xmlNodePtr disp, const ConnectionParams& params, const CPasswordStore& passwords);
// Reads them in the same order into `params`; a missing attribute leaves its member, and so
// does a number that does not convert: every other value is still read. Returns the first
// value that did not read ("Ошибка при чтении параметра <name> элемента Disp: "<text>" -
// ожидалось целое число ..."), empty when all did. `clearPassword` tells whether PassWd
// held a clear password.
std::string LoadConnectionParams(xmlNodePtr disp, ConnectionParams& params, const CPasswordStore& passwords,
                                 bool* clearPassword = nullptr);

// The document of Param.XML.
class CParamDocument {
public:
    CParamDocument();
    ~CParamDocument();
    CParamDocument(const CParamDocument&) = delete;
    CParamDocument& operator=(const CParamDocument&) = delete;

    // Loads the file through the one XML file loader; a missing, refused or damaged one (or
    // one whose root is not "Disp", counted as damaged) gives the empty root Name=""
    // Number="0". The outcome says which, its reason what to log.
    struct LoadResult {
        XmlFileLoad::Outcome outcome = XmlFileLoad::Outcome::Missing;
        std::string reason;
        int error = 0;
        explicit operator bool() const noexcept { return outcome == XmlFileLoad::Outcome::Loaded; }
    };
    LoadResult Load(const std::filesystem::path& path);
    xmlNodePtr Root() const noexcept { return m_Root; }
    // Number and Name of the root, then the parameters.
    void Store(int number, std::string_view name, const ConnectionParams& params, const CPasswordStore& passwords);
    // The file in windows-1251, one tag per line, replacing the old one as a whole (0600).
    // Throws ErrorXML (errno) when it cannot be written, and (code 0, the old file kept) when
    // the document holds what Load would refuse or read otherwise (XmlWriteFault).
    void Save(const std::filesystem::path& path) const;
    // What Save writes.
    std::string Serialise() const;

private:
    void MakeEmpty();

    xmlDocPtr m_Doc = nullptr;
    xmlNodePtr m_Root = nullptr;
};

// A damaged file after a failed load (read, but not a document of ours, or too large to
// read): renamed <file>.bad so that nothing writes over it, 0600 as it may hold a password.
// The copies kept before move on to <file>.bad.1, .bad.2 … (the higher the older); of a full
// set the oldest goes to make room. A file that could not be read (no permission, a folder,
// a pipe) is no damaged file and stays where it is. Where a name of the set is in the way
// (a folder, another user's file) the copies stay and the damaged file takes the first free
// name after the set.
inline constexpr int kKeptDamagedCopies = 5;      // .bad and .bad.1 to .bad.4
inline constexpr int kOverflowDamagedCopies = 20; // .bad.5 to .bad.24, only while the set is blocked
struct KeptAside {
    std::filesystem::path aside;   // its new name; empty when nothing was worth keeping or it stayed
    bool stuck = false;            // worth keeping but not renamed: it must not be written over
    std::filesystem::path dropped; // the oldest copy removed to make room; empty when none
    std::filesystem::path blocker; // the name of the set that was in the way; empty when none
    int blockError = 0;            // why it was in the way
};
// The log line of a dropped copy.
std::string DroppedCopyLine(const std::filesystem::path& dropped);
// The box text of a file put aside: `text`, then, when the oldest kept copy was deleted to
// make room, that it was.
std::string WithDroppedCopy(std::string text, const std::filesystem::path& dropped);
// The name of the n-th kept copy of `file`: 0 <file>.bad, n <file>.bad.n.
std::filesystem::path KeptCopyName(const std::filesystem::path& file, int n);
KeptAside KeepDamagedAside(const std::filesystem::path& file, const CParamDocument::LoadResult& result);
// The box text of a file put aside past a blocked set: `text`, then the name in the way.
std::string WithBlocker(std::string text, const KeptAside& kept);
// What a save of a damaged file that could not be put aside (`KeptAside::stuck`) throws: the
// file is left as it is; the name in the way is said.
ErrorXML StuckDamagedFileError(const std::filesystem::path& file, const KeptAside& kept);
