#include "remote/net_xml.h"

#include "core/text/shared_strings.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/number_words.h"
#include "platform/regular_file.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "remote/net_model.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kReadError = 41077;
constexpr int kQueryError = 41079;
constexpr int kFirstChildError = 41084;

std::string Pattern(const CNetDisp* root, int id, const char* fallback)
{
    if (root != nullptr) {
        const std::string s = root->LoadResourceString(id);
        if (s != "S" + std::to_string(id))
            return s;
    }
    return fallback;
}

// printf-style "%s" replacement, the arguments in order.
std::string Fill(std::string pattern, std::initializer_list<std::string> args)
{
    std::string out;
    auto it = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && it != args.end()) {
            out += *it++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The pattern with each "%d" replaced by the next number.
std::string Format(std::string_view pattern, std::initializer_list<int> numbers)
{
    std::string out;
    auto it = numbers.begin();
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] == 'd' && it != numbers.end()) {
            out += std::to_string(*it++);
            ++k;
        } else {
            out += pattern[k];
        }
    }
    return out;
}

// Nesting depth of the document, walked without recursion.
int Depth(xmlNodePtr root)
{
    int depth = 0, max = 0;
    xmlNodePtr node = root;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE)
            max = std::max(max, depth + 1);
        if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            ++depth;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            --depth;
            if (node == nullptr || node->type == XML_DOCUMENT_NODE || depth < 0) {
                node = nullptr;
                break;
            }
        }
        if (node != nullptr)
            node = node->next;
    }
    return max;
}

void Quiet(void*, const char*, ...) { }

// The parser goes on after its first error and ends on a later one: a tag left open gives
// the file's end as well. The first error is what the file has wrong.
struct FirstError {
    bool seen = false;
    int code = 0;
    int line = 0;
    std::string name;

    void Take(const xmlError& e)
    {
        seen = true;
        code = e.code;
        line = e.line;
        name = e.str1 != nullptr ? e.str1 : "";
    }
};

void KeepFirst(void* data, xmlErrorPtr e)
{
    auto* first = static_cast<FirstError*>(data);
    if (e != nullptr && e->level >= XML_ERR_ERROR && !first->seen)
        first->Take(*e);
}

XmlDoc Parse(const char* data, int size, const std::string& name, const char* encoding, int extra)
{
    // Errors come back in the exception, not on the terminal.
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr)
        throw ErrorXML("Error create XML parsers", 0);
    FirstError first;
    xmlSetStructuredErrorFunc(&first, KeepFirst);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data, size, nullptr, encoding, kParseOptions | extra);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    std::string message;
    if (doc == nullptr) {
        if (const xmlError* last = xmlCtxtGetLastError(ctxt); !first.seen && last != nullptr)
            first.Take(*last);
        if (first.seen) {
            message = platform::XmlParseErrorText(first.code, first.name);
            // One line for the logs.
            std::replace(message.begin(), message.end(), '\n', ' ');
            message += " (строка " + std::to_string(first.line) + ")";
        } else {
            message = "файл не прочитан как документ";
        }
    }
    xmlFreeParserCtxt(ctxt);
    if (doc == nullptr)
        throw ErrorXML("XML " + name + ": " + message, 0);
    XmlDoc owned(doc);
    if (doc->intSubset != nullptr && doc->intSubset->entities != nullptr)
        throw ErrorXML("XML " + name + ": объявления сущностей не допускаются", 0);
    if (Depth(xmlDocGetRootElement(doc)) > kXmlMaxDepth)
        throw ErrorXML("XML " + name + ": вложенность элементов глубже " + std::to_string(kXmlMaxDepth) + " уровней",
                       0);
    return owned;
}

} // namespace

XmlDoc ParseXmlBytes(std::string_view bytes, const std::string& name)
{
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw ErrorXML("XML " + name + ": файл слишком велик", 0);
    return Parse(bytes.data(), static_cast<int>(bytes.size()), name, nullptr, 0);
}

std::string XmlBytesFault(std::string_view bytes)
{
    try {
        ParseXmlBytes(bytes, "written");
    } catch (const ErrorXML& error) {
        return error.Text();
    }
    return {};
}

XmlFileSave SaveXmlFile(const std::filesystem::path& path, std::string_view bytes, bool secret)
{
    XmlFileSave save;
    save.fault = XmlBytesFault(bytes);
    if (!save.fault.empty())
        return save;
    platform::FileWriteOptions options;
    options.secret = secret;
    save.error = platform::ReplaceFileContent(path, bytes, options);
    return save;
}

XmlFileLoad LoadXmlFile(const std::filesystem::path& path, std::uintmax_t limit)
{
    using Failure = platform::RegularFileRead::Failure;
    XmlFileLoad load;
    const std::string name = path.string();
    platform::RegularFileRead read = platform::ReadRegularFile(path, limit);
    load.error = read.error;
    switch (read.failure) {
    case Failure::None:
        break;
    case Failure::Open:
        load.outcome = read.error == ENOENT ? XmlFileLoad::Outcome::Missing : XmlFileLoad::Outcome::Refused;
        load.reason = "XML " + name + ": " + platform::ErrnoText(read.error);
        return load;
    case Failure::NotRegular:
        load.outcome = XmlFileLoad::Outcome::Refused;
        // Our own refusal, not the system's: no system code goes with it.
        load.error = 0;
        load.reason = "XML " + name + ": не обычный файл (папка, канал или устройство)";
        return load;
    case Failure::TooLarge:
        load.outcome = XmlFileLoad::Outcome::Refused;
        load.reason = "XML " + name + ": " +
            platform::CountText(static_cast<std::int64_t>(read.size), platform::CountedWord::Byte) +
            ", больше допустимых " + std::to_string(limit);
        return load;
    case Failure::Read:
        load.outcome = XmlFileLoad::Outcome::Refused;
        load.reason = "XML " + name + ": " + platform::ErrnoText(read.error);
        return load;
    }
    try {
        load.doc = ParseXmlBytes(read.bytes, name);
        load.outcome = XmlFileLoad::Outcome::Loaded;
    } catch (const ErrorXML& error) {
        load.outcome = XmlFileLoad::Outcome::Damaged;
        load.reason = error.Text();
    }
    return load;
}

XmlDoc ParseXmlUtf16(const std::u16string& text, const std::string& name)
{
    std::vector<char> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return Parse(bytes.data(), static_cast<int>(bytes.size()), name, "UTF-16LE", XML_PARSE_IGNORE_ENC);
}

ErrorXML XmlElementError(const CNetDisp* root, const std::string& text, int code, const std::string& element)
{
    return ErrorXML(Fill(Pattern(root, kElementErrorPattern, "%s elements %s"), {text, element}), code);
}

ErrorXML XmlAttributeError(const CNetDisp* root, const std::string& text, int code, const std::string& element,
                           const std::string& attribute)
{
    return ErrorXML(
        Fill(Pattern(root, kAttributeErrorPattern, "%s parameters %s elements %s"), {text, attribute, element}), code);
}

ErrorXML XmlAttributeErrorId(const CNetDisp* root, int textId, int code, const std::string& element,
                             const std::string& attribute)
{
    const std::string text = root ? root->LoadResourceString(textId) : "S" + std::to_string(textId);
    return XmlAttributeError(root, text, code, element, attribute);
}

std::array<std::uint8_t, 4> ParseIp(std::string_view text)
{
    std::array<std::uint8_t, 4> ip{};
    const std::string t(platform::Trim(text));
    int p[4] = {0, 0, 0, 0};
    std::sscanf(t.c_str(), "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]);
    for (int i = 0; i < 4; ++i)
        ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p[i]);
    return ip;
}

std::string FormatIp(const std::array<std::uint8_t, 4>& ip)
{
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
        std::to_string(ip[3]);
}

bool ParseMac(std::string_view text, std::array<std::uint8_t, 6>& mac)
{
    std::array<std::uint8_t, 6> out{};
    if (!platform::ParseHexBytes(platform::Trim(text), out))
        return false;
    mac = out;
    return true;
}

std::string FormatMac(const std::array<std::uint8_t, 6>& mac)
{
    char buf[13];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

std::uint32_t AddressToIp(const std::uint8_t record[6]) noexcept
{
    // Network order: the first byte lowest in memory.
    std::uint32_t v = 0;
    std::memcpy(&v, record, 4);
    return v;
}

std::uint16_t ReadU16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::optional<std::string> XmlAttribute(xmlNodePtr element, const char* name)
{
    // The attribute's own text: entity references stay as they were written.
    xmlAttrPtr attr = xmlHasProp(element, reinterpret_cast<const xmlChar*>(name));
    if (attr == nullptr)
        return std::nullopt;
    std::string value;
    for (xmlNodePtr c = attr->children; c != nullptr; c = c->next)
        if (c->type == XML_TEXT_NODE && c->content != nullptr)
            value += reinterpret_cast<const char*>(c->content);
    return value;
}

std::optional<int> ParseXmlInt(std::string_view text)
{
    const std::string_view t = platform::Trim(text);
    if (t.empty())
        return std::nullopt;
    long long v = 0;
    const char* begin = t.data();
    // One sign: from_chars takes a minus itself, so a plus must not come before one.
    if (*begin == '+' && ++begin < t.data() + t.size() && *begin == '-')
        return std::nullopt;
    const auto r = std::from_chars(begin, t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

// --- Writing --------------------------------------------------------------------------------

namespace {

bool IsXmlChar(char32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
        (c >= 0x10000 && c <= 0x10FFFF);
}

enum class Held { Any, Cp1251, Ucs2 };

// Empty when `text` can be written: its characters XML's, and where they cannot be escaped
// (names, comments) held by the file's encoding.
std::string TextFault(const xmlChar* text, Held held)
{
    if (text == nullptr)
        return {};
    const std::string_view utf8(reinterpret_cast<const char*>(text));
    for (std::size_t at = 0; at < utf8.size();) {
        const platform::Utf8Step step = platform::DecodeUtf8(utf8.substr(at));
        if (!step.code_point || !IsXmlChar(*step.code_point))
            return "holds a character that XML does not allow";
        if (held == Held::Ucs2 && *step.code_point > 0xFFFF)
            return "cannot be written in UTF-16 without surrogates";
        at += step.length;
    }
    if (held == Held::Cp1251 && !platform::Utf8ToCp1251(utf8).Clean())
        return "cannot be written in windows-1251";
    return {};
}

std::string NameOf(const xmlChar* name) { return name ? reinterpret_cast<const char*>(name) : std::string(); }

// A name as the parser reads one: "a b", "1x" or "" are none.
std::string NameFault(const xmlChar* name, Held held)
{
    if (name == nullptr || xmlValidateName(name, 0) != 0)
        return "is not an XML name";
    return TextFault(name, held);
}

// What a comment, CDATA section or processing instruction may not hold, as the parser reads
// them: "--" or a last '-' in a comment, "]]>" in CDATA, "?>" in an instruction.
std::string MarkupFault(const xmlNode* node, Held held)
{
    const std::string_view text = node->content ? reinterpret_cast<const char*>(node->content) : "";
    switch (node->type) {
    case XML_COMMENT_NODE:
        if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
            return "holds \"--\" or ends with '-'";
        break;
    case XML_CDATA_SECTION_NODE:
        if (text.find("]]>") != std::string_view::npos)
            return "holds \"]]>\"";
        break;
    case XML_PI_NODE:
        if (text.find("?>") != std::string_view::npos)
            return "holds \"?>\"";
        if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("xml")) == 0)
            return "is named xml";
        if (const std::string fault = NameFault(node->name, held); !fault.empty())
            return fault;
        break;
    default:
        break;
    }
    return TextFault(node->content, held);
}

} // namespace

std::string XmlWriteFault(xmlDocPtr doc, const char* encoding)
{
    if (doc == nullptr)
        return {};
    const std::string_view named = encoding ? encoding : "";
    const Held held = named == "windows-1251" ? Held::Cp1251 : named == "Unicode" ? Held::Ucs2 : Held::Any;
    // Depth first without recursion: the loaders cap nesting, a document built in memory may not.
    for (xmlNodePtr node = doc->children; node != nullptr;) {
        std::string fault;
        std::string what;
        switch (node->type) {
        case XML_ELEMENT_NODE:
            what = "Element name \"" + NameOf(node->name) + "\"";
            fault = NameFault(node->name, held);
            if (fault.empty() && node->ns != nullptr && node->ns->prefix != nullptr)
                fault = NameFault(node->ns->prefix, held);
            for (xmlAttrPtr attr = node->properties; fault.empty() && attr != nullptr; attr = attr->next) {
                what = "Attribute name \"" + NameOf(attr->name) + "\" of element " + NameOf(node->name);
                fault = NameFault(attr->name, held);
                for (xmlAttrPtr other = node->properties; fault.empty() && other != attr; other = other->next)
                    if (xmlStrEqual(other->name, attr->name) &&
                        (other->ns == attr->ns ||
                         (other->ns != nullptr && attr->ns != nullptr && xmlStrEqual(other->ns->href, attr->ns->href))))
                        fault = "is given twice";
                if (fault.empty() && attr->ns != nullptr && attr->ns->prefix != nullptr)
                    fault = NameFault(attr->ns->prefix, held);
                for (xmlNodePtr value = attr->children; fault.empty() && value != nullptr; value = value->next) {
                    what = "Attribute " + NameOf(attr->name) + " of element " + NameOf(node->name);
                    fault = value->type == XML_ENTITY_REF_NODE ? "holds an entity reference"
                                                               : TextFault(value->content, Held::Any);
                }
            }
            break;
        case XML_TEXT_NODE:
            what = "Text of element " + NameOf(node->parent ? node->parent->name : nullptr);
            fault = TextFault(node->content, Held::Any);
            break;
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
            what = node->type == XML_COMMENT_NODE ? "A comment" : "A CDATA section";
            fault = MarkupFault(node, held);
            break;
        case XML_PI_NODE:
            what = "Processing instruction \"" + NameOf(node->name) + "\"";
            fault = MarkupFault(node, held);
            break;
        case XML_ENTITY_REF_NODE:
            what = "Entity reference &" + NameOf(node->name) + ";";
            fault = "is not read back as it stands (the loader takes no entities)";
            break;
        default:
            break;
        }
        if (!fault.empty())
            return what + " " + fault;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr)
            node = node->parent == reinterpret_cast<xmlNodePtr>(doc) ? nullptr : node->parent;
        if (node != nullptr)
            node = node->next;
    }
    // Whatever else the loader would refuse of the bytes themselves (a declaration that does
    // not read in that encoding).
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &bytes, &size, named.empty() ? "UTF-8" : encoding);
    const std::string fault = bytes == nullptr || size < 0
        ? std::string("cannot be written")
        : XmlBytesFault(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    xmlFree(bytes);
    return fault.empty() ? std::string() : "The document written in " + std::string(named) + " does not load: " + fault;
}

std::string LineBetweenTags(std::string_view xml)
{
    // Markup whose text is taken as it stands, with its end.
    static constexpr std::pair<std::string_view, std::string_view> kVerbatim[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    std::string out;
    out.reserve(xml.size() + xml.size() / 16);
    for (std::size_t i = 0; i < xml.size();) {
        bool copied = false;
        for (const auto& [open, close] : kVerbatim) {
            if (xml.substr(i, open.size()) != open)
                continue;
            const std::size_t end = xml.find(close, i + open.size());
            const std::size_t stop = end == std::string_view::npos ? xml.size() : end + close.size();
            out.append(xml.substr(i, stop - i));
            i = stop;
            copied = true;
            break;
        }
        if (copied) {
            if (i < xml.size() && xml[i] == '<' && out.back() == '>')
                out += '\n';
            continue;
        }
        out += xml[i];
        if (xml[i] == '>' && i + 1 < xml.size() && xml[i + 1] == '<')
            out += '\n';
        ++i;
    }
    return out;
}

// --- Loaders ------------------------------------------------------------------------------

namespace {

bool IsElement(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Reads a number attribute into `field` when present; the error builder names it otherwise.
template <class ErrorFn> void ReadInt(xmlNodePtr e, const char* name, int& field, ErrorFn error)
{
    if (auto text = XmlAttribute(e, name)) {
        const auto v = ParseXmlInt(*text);
        if (!v)
            throw error(name);
        field = *v;
    }
}

template <class ErrorFn> void ReadBool(xmlNodePtr e, const char* name, bool& field, ErrorFn error)
{
    int v = field ? 1 : 0;
    if (XmlAttribute(e, name)) {
        ReadInt(e, name, v, error);
        field = v != 0;
    }
}

void ReadText(xmlNodePtr e, const char* name, std::string& field, bool trim)
{
    if (auto text = XmlAttribute(e, name))
        field = trim ? std::string(platform::Trim(*text)) : *text;
}

} // namespace

void CNetDisp::XMLLoadFile(const std::string& path)
{
    ClearSubnets();
    XmlDoc doc = LoadXmlFile(path).doc;
    if (!doc) {
        // The empty model, built through the tree (a Name with quotes or '<' stays a Name).
        doc.reset(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
        xmlNodePtr disp =
            doc ? xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("Disp"), nullptr) : nullptr;
        if (disp == nullptr)
            throw ErrorXML("m_XMLDOM->loadXML", 0);
        xmlDocSetRootElement(doc.get(), disp);
        xmlNewProp(disp, reinterpret_cast<const xmlChar*>("Name"), reinterpret_cast<const xmlChar*>(m_Name.c_str()));
        xmlNewProp(disp, reinterpret_cast<const xmlChar*>("Number"), reinterpret_cast<const xmlChar*>("0"));
    }
    SetDocument(doc.release());
    XMLLoadDoc();
}

void CNetDisp::XMLLoadMemory(const std::string& text)
{
    ClearSubnets();
    SetDocument(ParseXmlBytes(text, "text").release());
    XMLLoadDoc();
}

void CNetDisp::XMLLoadDoc()
{
    ClearSubnets();
    if (m_Doc == nullptr)
        return;
    for (xmlNodePtr n = m_Doc->children; n != nullptr; n = n->next) {
        if (IsElement(n, "Disp")) {
            XMLLoad(n);
            return;
        }
    }
}

void CNetDisp::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    const auto error = [&](const char* attr) { return XmlAttributeError(this, "Error read", 0, "Disp", attr); };
    ReadInt(element, "Number", m_Number, error);
    ReadText(element, "Name", m_Name, true);
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (!IsElement(n, "Pult"))
            continue;
        auto subnet = NewSubnet(0);
        auto* pult = static_cast<CNetPult*>(subnet.get());
        pult->m_Root = this;
        pult->XMLLoad(n);
        const int number = pult->m_Number;
        if (FindSubnet(number) != nullptr)
            throw ErrorXML(Format("Subnet %d already exist in structure", {number}), 0);
        AddSubnet(std::move(subnet));
    }
}

void CNetPult::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    const CNetDisp* root = NetRoot(this);
    const auto error = [&](const char* attr) { return XmlAttributeError(root, "Error read", 0, "Pult", attr); };
    ReadInt(element, "Number", m_Number, error);
    ReadText(element, "Name", m_Name, true);
    ReadBool(element, "Default", m_Default, error);
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (!IsElement(n, "Um"))
            continue;
        auto made = m_Root ? m_Root->NewModule(this, 0) : std::make_unique<CNetUM>(0);
        auto* um = static_cast<CNetUM*>(made.get());
        um->m_Subnet = this;
        um->XMLLoad(n);
        if (FindModule(um->m_Number) != nullptr)
            throw ErrorXML(Format("Node %d already exist in structure", {um->m_Number}), 0);
        AddModule(std::move(made));
    }
}

void CNetUM::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    const CNetDisp* root = NetRoot(m_Subnet);
    const auto error = [&](const char* attr) { return XmlAttributeError(root, "Error read", 0, "Um", attr); };
    ReadInt(element, "Number", m_Number, error);
    ReadBool(element, "NoAdmin", m_NoAdmin, error);
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (!IsElement(n, "Slot"))
            continue;
        auto made = m_Subnet && m_Subnet->m_Root ? m_Subnet->m_Root->NewSlot(this, 0, 0)
                                                 : std::make_unique<CNetSlot>(0, this, 0);
        auto* slot = static_cast<CNetSlot*>(made.get());
        slot->XMLLoad(n);
        if (FindSlot(slot->m_Number) != nullptr)
            throw ErrorXML(Format("Slot %d:%d already exist in structure", {m_Number, slot->m_Number}), 0);
        AddSlot(std::move(made));
    }
}

void CNetSlot::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    m_PartnerModule = -1;
    m_PartnerSlot = -1;
    const CNetDisp* root = NetRoot(this);
    const auto error = [&](const char* attr) { return XmlAttributeErrorId(root, kReadError, 0, "Slot", attr); };
    ReadInt(element, "Number", m_Number, error);
    ReadInt(element, "TypSlot", m_Type, error);
    ReadBool(element, "Program", m_Program, error);
    ReadInt(element, "LinkUM", m_PartnerModule, error);
    ReadInt(element, "LinkSlot", m_PartnerSlot, error);
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (IsElement(n, "TabLinkNet"))
            XMLLoadLinkNet(n);
        else if (IsElement(n, "TabLinkVELN"))
            XMLLoadLinkVELN(n);
        else if (IsElement(n, "TabDev"))
            XMLLoadDevTab(n);
    }
}

void CNetSlot::XMLLoadLinkNet(xmlNodePtr element)
{
    m_LinkNetNode.m_Element = element;
    CDisp* root = Root();
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (!IsElement(n, "LinkNet"))
            continue;
        auto made = root ? root->NewSlotLink(this, -1, -1) : std::make_unique<CNetSlotLink>(-1, -1);
        auto* link = static_cast<CNetSlotLink*>(made.get());
        try {
            link->XMLLoad(n);
        } catch (const ErrorXML&) {
            throw;
        }
        for (const auto& other : m_Links) {
            if (other->m_PartnerModule == link->m_PartnerModule && other->m_PartnerSlot == link->m_PartnerSlot)
                throw ErrorXML(
                    Format("Link(%d:%d)->(%d:%d) already exist in structure",
                           {m_Module ? m_Module->m_Number : 0, m_Number, link->m_PartnerSlot, link->m_PartnerModule}),
                    0);
        }
        m_Links.Append(std::move(made));
    }
}

void CNetSlotLink::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    const auto error = [&](const char* attr) { return XmlAttributeErrorId(nullptr, kReadError, 0, "LinkNet", attr); };
    ReadInt(element, "UM", m_PartnerModule, error);
    ReadInt(element, "Slot", m_PartnerSlot, error);
}

void CNetSlot::XMLLoadLinkVELN(xmlNodePtr element)
{
    m_LinkVELNNode.m_Element = element;
    const CNetDisp* netRoot = NetRoot(this);
    const auto error = [&](const char* attr) {
        return XmlAttributeErrorId(netRoot, kReadError, 0, "TabLinkVELN", attr);
    };
    ReadInt(element, "VolRec", m_VolRec, error);
    ReadInt(element, "VolPlay", m_VolPlay, error);
    CDisp* root = Root();
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (!IsElement(n, "LinkVELN"))
            continue;
        auto made = root ? root->NewSlotEntry(this, 0) : std::make_unique<CNetSlotEntry>(0);
        auto* entry = static_cast<CNetSlotEntry*>(made.get());
        entry->XMLLoad(n);
        for (const auto& other : m_Entries) {
            if (other->m_Number == entry->m_Number)
                throw ErrorXML(Format("Link (%d:%d)->(%d:%d) already exist in structure",
                                      {m_Module ? m_Module->m_Number : 0, m_Number, entry->m_Slot, entry->m_UM}),
                               0);
        }
        m_Entries.Append(std::move(made));
    }
}

void CNetSlotEntry::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    const auto error = [&](const char* attr) { return XmlAttributeErrorId(nullptr, kReadError, 0, "LinkVELN", attr); };
    ReadInt(element, "Number", m_Number, error);
    ReadInt(element, "UM", m_UM, error);
    ReadInt(element, "Slot", m_Slot, error);
    ReadInt(element, "TimeLife", m_TimeLife, error);
    ReadInt(element, "TypModem", m_TypModem, error);
    ReadInt(element, "TimeLink", m_TimeLink, error);
    ReadText(element, "Fone", m_Fone, true);
    const std::pair<const char*, std::array<std::uint8_t, 4>*> ips[] = {
        {"IP", &m_IP}, {"IPDop1", &m_IPDop1}, {"IPDop2", &m_IPDop2}, {"Mask", &m_Mask}, {"GTW", &m_GTW}};
    for (const auto& [name, field] : ips)
        if (auto text = XmlAttribute(element, name))
            *field = ParseIp(*text);
    if (auto text = XmlAttribute(element, "MAC"))
        ParseMac(*text, m_MAC);
    int port = m_DataPort;
    ReadInt(element, "DataPort", port, error);
    m_DataPort = static_cast<std::uint16_t>(port);
    port = m_VoicePort;
    ReadInt(element, "VoicePort", port, error);
    m_VoicePort = static_cast<std::uint16_t>(port);
}

void CNetSlot::XMLLoadDevTab(xmlNodePtr element)
{
    m_DevTabNode.m_Element = element;
    CDisp* root = Root();
    for (xmlNodePtr n = element->children; n != nullptr; n = n->next) {
        if (!IsElement(n, "Dev"))
            continue;
        auto made = root ? root->NewDevice(this, 0) : std::make_unique<CNetDev>(0, this);
        auto* dev = static_cast<CNetDev*>(made.get());
        dev->XMLLoad(n);
        if (FindDevice(dev->m_Number) != nullptr)
            throw ErrorXML(Format("Device %d:%d:%d already exist in structute",
                                  {m_Module ? m_Module->m_Number : 0, m_Number, dev->m_Number}),
                           0);
        AddDevice(std::move(made));
    }
}

void CNetDev::XMLLoad(xmlNodePtr element)
{
    m_Element = element;
    const CNetDisp* root = NetRoot(m_Slot);
    const auto error = [&](const char* attr) { return XmlAttributeError(root, "Error read", 0, "Dev", attr); };
    ReadInt(element, "Addr", m_Number, error);
}

// --- Saving -------------------------------------------------------------------------------

void CNetDisp::XMLSave()
{
    if (m_Element == nullptr)
        throw XmlElementError(this, "Error query interfaces", 0, "Disp");
    const std::string number = std::to_string(m_Number);
    if (xmlSetProp(m_Element, reinterpret_cast<const xmlChar*>("Number"),
                   reinterpret_cast<const xmlChar*>(number.c_str())) == nullptr)
        throw XmlAttributeError(this, "Error addition", 0, "Disp", "Number");
    if (xmlSetProp(m_Element, reinterpret_cast<const xmlChar*>("Name"),
                   reinterpret_cast<const xmlChar*>(m_Name.c_str())) == nullptr)
        throw XmlAttributeError(this, "Error addition", 0, "Disp", "Name");
    if (m_Param)
        m_Param->XMLSave();
}

void CNetDisp::XMLSaveFile(const std::string& path, bool unicode)
{
    const char* encoding = unicode ? "Unicode" : "windows-1251";
    if (m_Doc == nullptr)
        throw ErrorXML("Error read XML string", 0);
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_Doc, &text, &size, "UTF-8");
    if (text == nullptr)
        throw ErrorXML("Error read XML string", 0);
    std::string xml(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    // Refused before the old file is touched: it stays as it was.
    if (const std::string fault = XmlWriteFault(m_Doc, encoding); !fault.empty())
        throw ErrorXML("Error save XML configuration: " + fault, 0);
    std::string lined = LineBetweenTags(xml);
    // The buffer is UTF-8 whatever its declaration says.
    XmlDoc second = Parse(lined.data(), static_cast<int>(lined.size()), "loadXML", "UTF-8", XML_PARSE_IGNORE_ENC);
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlChar* bytes = nullptr;
    size = 0;
    xmlDocDumpMemoryEnc(second.get(), &bytes, &size, encoding);
    if (bytes == nullptr || size < 0)
        throw ErrorXML("Error save XML configuration", 0);
    const XmlFileSave saved = SaveXmlFile(
        path, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)), false);
    xmlFree(bytes);
    if (!saved.fault.empty())
        throw ErrorXML("Error save XML configuration: " + saved.fault, 0);
    if (saved.error != 0)
        throw ErrorXML("Error save XML configuration", saved.error);
    ClearMarks();
}
