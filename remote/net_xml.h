#pragma once

// The network document on libxml2: safe parsing (no network, no entity expansion, nesting
// capped), error builders on the shared string table, and the text helpers of the loaders.

#include "core/bus/error_xml.h"

#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kXmlMaxDepth = 64;

// Owns one document.
struct XmlDocFree {
    void operator()(xmlDocPtr doc) const noexcept { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses bytes as they are in a file (the declaration or a byte-order mark names the
// encoding). Throws ErrorXML with the parser's message (line included) for anything that is
// not a well-formed document, that nests deeper than kXmlMaxDepth or holds a document type
// declaration with entities. Nothing is fetched from the network and no entity is expanded.
XmlDoc ParseXmlBytes(std::string_view bytes, const std::string& name);
// A configuration text as raw UTF-16 units (its declaration is ignored).
XmlDoc ParseXmlUtf16(const std::u16string& text, const std::string& name);

// The largest XML file a program loads: the network cache of a large site is far below it.
inline constexpr std::uintmax_t kXmlMaxFileBytes = 8u << 20;

// One XML file loaded as ParseXmlBytes parses: opened without blocking, a regular file of at
// most kXmlMaxFileBytes only. Refused: not a regular file (a folder, a named pipe, a device),
// too large or unreadable; Damaged: read, but not a document ParseXmlBytes takes.
struct XmlFileLoad {
    enum class Outcome { Loaded, Missing, Refused, Damaged };
    Outcome outcome = Outcome::Missing;
    XmlDoc doc;
    std::string reason; // for the log, the file's name included
    int error = 0;      // errno where the system refused
};
XmlFileLoad LoadXmlFile(const std::filesystem::path& path, std::uintmax_t limit = kXmlMaxFileBytes);

// Why `doc` written by libxml2 in `encoding` ("windows-1251", or "Unicode", which is UCS-2
// and holds no character above U+FFFF) would not load again, or would load as another
// document: a character XML does not allow (or bad UTF-8) anywhere; a name, comment,
// CDATA section or processing instruction with a character the encoding cannot hold (text
// and attribute values get character references then, names cannot); a name that is none
// ("a b", "1x"); a comment holding "--" or ending with '-', CDATA holding "]]>", an
// instruction holding "?>" or named xml; an attribute given twice; an entity reference; and
// whatever else makes the document, written in that encoding, fail to load. Empty when it
// can be written; a writer refuses before it replaces anything.
std::string XmlWriteFault(xmlDocPtr doc, const char* encoding);

// Why these bytes, as a writer is about to put them on disk, would not load: the loader's
// own reason; empty when they load.
std::string XmlBytesFault(std::string_view bytes);

// Writes `bytes` as the whole of `path` through the one file writer (owner only when
// `secret`), once the loader takes them; otherwise nothing is touched and `fault` says why.
struct XmlFileSave {
    std::string fault; // the loader's reason
    int error = 0;     // the writer's error code
    explicit operator bool() const noexcept { return fault.empty() && error == 0; }
};
XmlFileSave SaveXmlFile(const std::filesystem::path& path, std::string_view bytes, bool secret);

// libxml2's output with a line end between every two tags ("><"), as the files are written;
// comments, CDATA sections and processing instructions are left as they are.
std::string LineBetweenTags(std::string_view xml);

// --- Error builders --------------------------------------------------------------------
class CNetDisp;
// "%s элемента %s" (41074; "%s elements %s" without the table).
ErrorXML XmlElementError(const CNetDisp* root, const std::string& text, int code, const std::string& element);
// "%s параметра %s элемента %s" (41075; "%s parameters %s elements %s").
ErrorXML XmlAttributeError(const CNetDisp* root, const std::string& text, int code, const std::string& element,
                           const std::string& attribute);
ErrorXML XmlAttributeErrorId(const CNetDisp* root, int textId, int code, const std::string& element,
                             const std::string& attribute);

// --- Text helpers -----------------------------------------------------------------------
// "%d.%d.%d.%d", each part one byte (its low 8 bits), missing parts 0.
std::array<std::uint8_t, 4> ParseIp(std::string_view text);
std::string FormatIp(const std::array<std::uint8_t, 4>& ip);
// Exactly 12 hexadecimal digits (after trimming), the first two giving the first byte.
bool ParseMac(std::string_view text, std::array<std::uint8_t, 6>& mac);
std::string FormatMac(const std::array<std::uint8_t, 6>& mac);
// A 6-byte address record (IPv4 bytes, then a little-endian port): the IPv4 address as a
// 32-bit value in network byte order.
std::uint32_t AddressToIp(const std::uint8_t record[6]) noexcept;
std::uint16_t ReadU16(const std::uint8_t* p) noexcept;

// --- Attributes -------------------------------------------------------------------------
// The attribute's text (UTF-8), or nullopt when absent.
std::optional<std::string> XmlAttribute(xmlNodePtr element, const char* name);
// A decimal 32-bit integer, blanks around allowed; nullopt when it is not one.
std::optional<int> ParseXmlInt(std::string_view text);
