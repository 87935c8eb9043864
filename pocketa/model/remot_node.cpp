#include "pocketa/model/remot_node.h"

#include "core/bus/error_xml.h"
#include "core/text/program_strings.h"
#include "core/text/shared_strings.h"
#include "core/text/text_format.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "remote/net_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr const char* kElement = "D";
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

enum ErrorId : int {
    kErrAdd = 41076,
    kErrRead = 41077,
    kErrCreate = 41078,
    kErrInterface = 41079,
    kErrParser = 41080,
    kErrLoadXml = 41083,
    kErrFirstChild = 41084,
    kErrGetXml = 41087,
    kErrSave = 41088,
    kErrLoadFile = 41089,
    kErrDomNode = 41090,
};

[[noreturn]] void ElementError(int id, const char* element, int code = 0)
{
    throw ErrorXML(FormatText(LoadResourceString(kElementErrorPattern), {LoadResourceString(id), std::string(element)}),
                   code);
}

[[noreturn]] void AttributeError(int id, const char* attribute, const char* element, int code = 0)
{
    throw ErrorXML(FormatText(LoadResourceString(kAttributeErrorPattern),
                              {LoadResourceString(id), std::string(attribute), std::string(element)}),
                   code);
}

[[noreturn]] void PlainError(int id, int code = 0) { throw ErrorXML(LoadResourceString(id), code); }

void SetAttribute(xmlNodePtr element, const char* name, const std::string& value)
{
    if (xmlSetProp(element, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.c_str())) ==
        nullptr)
        AttributeError(kErrAdd, name, kElement);
}

int ReadInteger(xmlNodePtr element, const char* name, int current)
{
    const auto text = XmlAttribute(element, name);
    if (!text)
        return current;
    const auto value = platform::ParseNumber<int>(platform::Trim(*text), INT_MIN, INT_MAX);
    if (!value)
        AttributeError(kErrRead, name, kElement);
    return *value;
}

bool IsElementD(xmlNodePtr node)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
        std::strcmp(reinterpret_cast<const char*>(node->name), kElement) == 0;
}

// One "%d" as a scanf reads it: blanks, an optional sign, at least one digit.
bool ScanInt(const std::string& text, std::size_t& at, long long& value)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::size_t start = at;
    long long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        if (v < 10000000000LL)
            v = v * 10 + (text[at] - '0');
        ++at;
    }
    if (at == start)
        return false;
    value = negative ? -v : v;
    return true;
}

std::string DumpUtf8(xmlDocPtr doc)
{
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &buffer, &size, "UTF-8");
    if (buffer == nullptr)
        PlainError(kErrGetXml);
    std::string text(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    xmlFree(buffer);
    return text;
}

// Configuration texts carry no document type: one with its own entities could make reading
// an attribute expand without bound, so it is refused as unreadable.
xmlDocPtr RefuseDtd(xmlDocPtr doc)
{
    if (doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr)) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

// `keepBlanks`: the line ends the save puts between tags stay as text.
xmlDocPtr ParseUtf8(const std::string& text, bool keepBlanks = false)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    const int options = (keepBlanks ? XML_PARSE_NONET : kParseOptions) | XML_PARSE_IGNORE_ENC;
    return RefuseDtd(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
}

} // namespace

NodeKey ParseNodeKey(const std::string& text, int single)
{
    NodeKey key;
    key.single = single;
    if (text.find(':') == std::string::npos) {
        std::size_t at = 0;
        long long m = 0;
        if (!ScanInt(text, at, m))
            m = 0;
        m = std::clamp<long long>(m, INT_MIN, INT_MAX);
        key.single = static_cast<int>(m);
        key.subnet = static_cast<int>(m);
        key.node = 0;
        key.slot = 7;
        key.address = 1;
        return key;
    }
    long long v[4] = {0, 0, 0, 0};
    std::size_t at = 0;
    int read = 0;
    for (; read < 4; ++read) {
        if (read > 0) {
            if (at >= text.size() || text[at] != ':')
                break;
            ++at;
        }
        if (!ScanInt(text, at, v[read]))
            break;
    }
    const bool valid = read == 4 && v[0] >= 0 && v[0] <= 65534 && v[1] >= 0 && v[1] <= 254 && v[2] >= 0 && v[2] <= 14 &&
        v[3] >= 0 && v[3] <= 63 && v[3] != 32;
    if (!valid)
        return key; // subnet -1, the rest 0, the single number kept
    key.subnet = static_cast<int>(v[0]);
    key.node = static_cast<int>(v[1]);
    key.slot = static_cast<int>(v[2]);
    key.address = static_cast<int>(v[3]);
    return key;
}

// --- CRemotNode -------------------------------------------------------------------------

CRemotNode::CRemotNode(CRemotNode* parent, int kind) : m_Kind(kind), m_Parent(parent) { }

CRemotNode::~CRemotNode() = default;

const std::vector<CRemotNode*>& CRemotNode::Children() const
{
    static const std::vector<CRemotNode*> kNone;
    return kNone;
}

CRemotNode* CRemotNode::AddChild(int) { return nullptr; }

CRemotNode* CRemotNode::GetRoot()
{
    CRemotNode* node = this;
    while (node->m_Parent != nullptr)
        node = node->m_Parent;
    return node;
}

CRemotNode* CRemotNode::FindNode(int number)
{
    if (m_Number == number)
        return this;
    for (CRemotNode* child : Children())
        if (CRemotNode* found = child->FindNode(number))
            return found;
    return nullptr;
}

CRemotNode* CRemotNode::FindNextToAsk()
{
    if (m_Kind != kNodeLiftUnit && m_Kind != kNodeOtherUnit && !m_Loaded && !m_Asked)
        return this;
    for (CRemotNode* child : Children())
        if (CRemotNode* found = child->FindNextToAsk())
            return found;
    return nullptr;
}

bool CRemotNode::HasPending() const
{
    if (m_Kind != kNodeLiftUnit && m_Kind != kNodeOtherUnit && !m_Loaded)
        return true;
    return std::any_of(Children().begin(), Children().end(), [](const CRemotNode* c) { return c->HasPending(); });
}

void CRemotNode::ClearAsked()
{
    m_Asked = false;
    for (CRemotNode* child : Children())
        child->ClearAsked();
}

std::string CRemotNode::GetPath() const
{
    std::string path = m_Name;
    for (const CRemotNode* node = m_Parent; node != nullptr; node = node->m_Parent)
        path += "," + node->m_Name;
    return path;
}

void CRemotNode::Clear()
{
    m_TreeItem = 0;
    m_Kind = 0;
    m_Name.clear();
    m_KeyText.clear();
    m_Subnet = -1;
    m_Parent = nullptr;
    m_Asked = false;
    m_Number = 0;
    m_NodeNumber = 0;
    m_Slot = 0;
    m_Single = 0;
    m_Address = 0;
    ClearChildren();
}

void CRemotNode::ReleaseElements()
{
    m_Element = nullptr;
    for (CRemotNode* child : Children())
        child->ReleaseElements();
}

CConfigPieces::Result CRemotNode::AddPiece(unsigned index, std::u16string text, bool last,
                                           std::vector<unsigned>& missing)
{
    std::lock_guard lock(m_PiecesLock);
    return m_Pieces.Add(index, std::move(text), last, missing);
}

std::u16string CRemotNode::JoinPieces() const
{
    std::lock_guard lock(m_PiecesLock);
    return m_Pieces.Join();
}

std::size_t CRemotNode::PieceCount() const
{
    std::lock_guard lock(m_PiecesLock);
    return m_Pieces.Count();
}

void CRemotNode::SetKey(const NodeKey& key, const std::string& text)
{
    m_KeyText = text;
    m_Subnet = key.subnet;
    m_NodeNumber = key.node;
    m_Slot = key.slot;
    m_Single = key.single;
    m_Address = key.address;
}

void CRemotNode::XMLLoad(xmlNodePtr element, int depth)
{
    if (depth > kMaxNodeDepth)
        ElementError(kErrLoadXml, kElement);
    m_Element = element;
    if (element == nullptr)
        ElementError(kErrInterface, kElement);
    if (const auto name = XmlAttribute(element, "N"))
        m_Name = std::string(platform::Trim(*name));
    m_Number = ReadInteger(element, "I", m_Number);
    if (const auto key = XmlAttribute(element, "A")) {
        m_KeyText = std::string(platform::Trim(*key));
        if (!m_KeyText.empty())
            SetKey(ParseNodeKey(m_KeyText, m_Single), m_KeyText);
    }
    m_Kind = ReadInteger(element, "T", m_Kind);
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (!IsElementD(child))
            continue;
        CRemotNode* node = AddChild(0);
        if (node == nullptr)
            break;
        node->XMLLoad(child, depth + 1);
        m_Loaded = true;
    }
}

void CRemotNode::MakeKey()
{
    if (m_Element == nullptr)
        ElementError(kErrInterface, kElement);
    SetAttribute(m_Element, "N", m_Name);
    SetAttribute(m_Element, "T", std::to_string(m_Kind));
    SetAttribute(m_Element, "I", std::to_string(m_Number));
    if (m_Kind == kNodeLiftUnit || m_Kind == kNodeOtherUnit)
        m_KeyText = m_Single != 0 ? std::to_string(m_Single)
                                  : FormatText("%d:%d:%d:%d", {m_Subnet, m_NodeNumber, m_Slot, m_Address});
    else
        m_KeyText.clear();
    SetAttribute(m_Element, "A", m_KeyText);
}

void CRemotNode::XMLAdd()
{
    CRemotNode* root = GetRoot();
    if (root == nullptr)
        throw ErrorXML("CRemotNode::XMLAdd() !pRoot", 0);
    xmlDocPtr doc = root->GetDOM();
    if (doc == nullptr)
        throw ErrorXML("CRemotNode::XMLAdd() !pRoot->GetDOM()", 0);
    xmlNodePtr element = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(kElement), nullptr);
    if (element == nullptr)
        ElementError(kErrCreate, kElement);
    xmlNodePtr parent = root == this ? reinterpret_cast<xmlNodePtr>(doc) : m_Parent->m_Element;
    if (parent == nullptr) {
        xmlFreeNode(element);
        if (root == this)
            ElementError(kErrDomNode, kElement);
        ElementError(kErrAdd, kElement);
    }
    if (xmlAddChild(parent, element) == nullptr) {
        xmlFreeNode(element);
        ElementError(kErrAdd, kElement);
    }
    m_Element = element;
    MakeKey();
}

// --- CRemotNodeTree ---------------------------------------------------------------------

CRemotNodeTree::~CRemotNodeTree() { ClearChildren(); }

CRemotNode* CRemotNodeTree::AddChild(int kind)
{
    m_Children.push_back(std::make_unique<CRemotNodeTree>(this, kind));
    m_ChildView.push_back(m_Children.back().get());
    return m_ChildView.back();
}

void CRemotNodeTree::ClearChildren()
{
    m_ChildView.clear();
    m_Children.clear();
}

// --- CRoot ------------------------------------------------------------------------------

CRoot::CRoot() : CRemotNodeTree(nullptr, kNodeRoot) { }

CRoot::~CRoot() { CloseDOM(); }

void CRoot::CreateDOM()
{
    CloseDOM();
    m_XMLDOM = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (m_XMLDOM == nullptr)
        PlainError(kErrParser);
    m_XMLDOM->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("windows-1251"));
}

void CRoot::CloseDOM()
{
    ReleaseElements();
    if (m_XMLDOM != nullptr) {
        xmlFreeDoc(m_XMLDOM);
        m_XMLDOM = nullptr;
    }
}

void CRoot::LoadFromDocument()
{
    for (xmlNodePtr node = m_XMLDOM->children; node != nullptr; node = node->next)
        if (IsElementD(node)) {
            XMLLoad(node);
            return;
        }
}

void CRoot::LoadFile(const std::string& path)
{
    if (m_XMLDOM == nullptr)
        CreateDOM();
    // Read without blocking, a regular file only: a named pipe or a folder in the cache's
    // place is a cache that did not load.
    const platform::RegularFileRead file = platform::ReadRegularFile(path, kXmlMaxFileBytes);
    xmlDocPtr doc = file ? RefuseDtd(xmlReadMemory(file.bytes.data(), static_cast<int>(file.bytes.size()), nullptr,
                                                   nullptr, kParseOptions))
                         : nullptr;
    if (doc == nullptr)
        PlainError(kErrLoadFile);
    ReleaseElements();
    xmlFreeDoc(m_XMLDOM);
    m_XMLDOM = doc;
    LoadFromDocument();
}

void CRoot::LoadText(const std::u16string& text) { LoadText(platform::Utf16ToUtf8(text).text); }

void CRoot::LoadText(const std::string& utf8)
{
    if (m_XMLDOM == nullptr)
        CreateDOM();
    xmlDocPtr doc = ParseUtf8(utf8);
    if (doc == nullptr)
        PlainError(kErrLoadXml);
    ReleaseElements();
    xmlFreeDoc(m_XMLDOM);
    m_XMLDOM = doc;
    LoadFromDocument();
}

std::string CRoot::Serialise() const { return m_XMLDOM == nullptr ? std::string() : DumpUtf8(m_XMLDOM); }

void CRoot::Save(const std::string& path) const
{
    if (m_XMLDOM == nullptr)
        return;
    // Every refusal names the file it was for.
    const std::string failed = LoadResourceString(kErrSave) + " " + path;
    // Refused before the old file is touched: it stays as it was.
    if (const std::string fault = XmlWriteFault(m_XMLDOM, "Unicode"); !fault.empty())
        throw ErrorXML(failed + ": " + fault, 0);
    const std::string text = LineBetweenTags(DumpUtf8(m_XMLDOM));
    xmlDocPtr second = ParseUtf8(text, true);
    if (second == nullptr)
        PlainError(kErrLoadXml);
    if (second->children == nullptr) {
        xmlFreeDoc(second);
        PlainError(kErrFirstChild);
    }
    // The declaration is written with this encoding (UTF-16LE with its mark).
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(second, &bytes, &size, "Unicode");
    xmlFreeDoc(second);
    if (bytes == nullptr || size < 0)
        throw ErrorXML(failed, 0);
    const std::string_view file(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    const XmlFileSave saved = SaveXmlFile(path, file, true);
    xmlFree(bytes);
    if (!saved.fault.empty())
        throw ErrorXML(failed + ": " + saved.fault, 0);
    if (saved.error != 0)
        throw ErrorXML(failed, saved.error);
}

std::vector<CRemotNode*> MergeNodeText(CRemotNode& node, const std::u16string& text)
{
    CRoot temp;
    temp.CreateDOM();
    temp.LoadText(text);
    bool changed = false;
    if (node.m_Kind != temp.m_Kind) {
        node.m_Kind = temp.m_Kind;
        changed = true;
    }
    node.m_Loaded = true;
    if (node.m_Name != temp.m_Name) {
        node.m_Name = temp.m_Name;
        changed = true;
    }
    if (node.m_KeyText != temp.m_KeyText) {
        node.SetKey(temp.Key(), temp.m_KeyText);
        changed = true;
    }
    if (changed)
        node.MakeKey();
    std::vector<CRemotNode*> added;
    for (const CRemotNode* c : temp.Children()) {
        CRemotNode* child = node.AddChild(c->m_Kind);
        if (child == nullptr)
            break;
        child->m_Name = c->m_Name;
        child->m_Number = c->m_Number;
        child->SetKey(c->Key(), c->m_KeyText);
        child->XMLAdd();
        added.push_back(child);
    }
    temp.CloseDOM();
    return added;
}
