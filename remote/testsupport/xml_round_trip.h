#pragma once

// Test-only: hostile documents for the XML writers' round trip (save, load, the same document)
// and the document compared as its loaders see it.
//
// The generator adds attributes and child elements to an element from pools of names and
// values such a document can come to hold: a file first saved in another encoding, a name
// typed by a user, a text received from a station. Each pool mixes what windows-1251 holds,
// what it does not (written as character references in values, never in names), what XML
// escapes (quotes, ampersands, angle brackets, line ends), and what XML does not allow at all.

#include <libxml/tree.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace xml_round_trip {

inline const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = {
        "Extra", "Имя",
        "Ü",     "名",
        "x-1.b", "_z",
        "Ñame",  "Ёлка", // Ü, 名, Ñ: not windows-1251
        "Data",  "A\xC3\xA9" /* Aé */,
        "Б2",    "a😀",
        "a b",   "1x", // no XML names at all
    };
    return names;
}

// Comments, CDATA sections and processing instructions (kind, name, text): what the parser
// reads back, and what it cannot ("--" or a last '-' in a comment, "]]>" in CDATA, "?>" or
// the name xml in an instruction).
struct Markup {
    xmlElementType type;
    const char* name;
    const char* text;
};

inline const std::vector<Markup>& Markups()
{
    static const std::vector<Markup> markups = {
        {XML_COMMENT_NODE, "", " Настройка - узел 5 "},
        {XML_COMMENT_NODE, "", "a--b"},
        {XML_COMMENT_NODE, "", "ends with -"},
        {XML_COMMENT_NODE, "", "-starts"},
        {XML_CDATA_SECTION_NODE, "", "<x> & y"},
        {XML_CDATA_SECTION_NODE, "", "a]]>b"},
        {XML_PI_NODE, "note", "x=1"},
        {XML_PI_NODE, "note", "a?>b"},
        {XML_PI_NODE, "xml", "version='1.0'"},
        {XML_PI_NODE, "1x", "y"},
    };
    return markups;
}

inline const std::vector<std::string>& Values()
{
    static const std::vector<std::string> values = {
        "",
        "1",
        " spaced ",
        "Дом 7",
        "\"q\" & <a> 'b'",
        "Ü und 名",
        "😀",
        "tab\there\nline\r\nend",
        "\x01",               // not allowed in XML
        "\xEF\xBF\xBE",       // U+FFFE: not allowed in XML
        "\x7F delete",        // allowed
        "\xE2\x80\xA8 break", // U+2028
    };
    return values;
}

// Adds up to `count` attributes (distinct names) and up to `count` empty child elements.
inline void Decorate(xmlNodePtr element, std::mt19937& random, int count)
{
    const auto& names = Names();
    const auto& values = Values();
    std::uniform_int_distribution<std::size_t> name(0, names.size() - 1);
    std::uniform_int_distribution<std::size_t> value(0, values.size() - 1);
    std::uniform_int_distribution<int> many(0, count);
    for (int i = many(random); i > 0; --i) {
        const std::string& n = names[name(random)];
        if (xmlHasProp(element, reinterpret_cast<const xmlChar*>(n.c_str())) == nullptr)
            xmlSetProp(element, reinterpret_cast<const xmlChar*>(n.c_str()),
                       reinterpret_cast<const xmlChar*>(values[value(random)].c_str()));
    }
    for (int i = many(random); i > 0; --i) {
        xmlNodePtr child =
            xmlNewChild(element, nullptr, reinterpret_cast<const xmlChar*>(names[name(random)].c_str()), nullptr);
        if (random() % 2 == 0)
            xmlSetProp(child, reinterpret_cast<const xmlChar*>("V"),
                       reinterpret_cast<const xmlChar*>(values[value(random)].c_str()));
    }
    if (random() % 4 == 0) {
        const Markup& m = Markups()[random() % Markups().size()];
        const auto* text = reinterpret_cast<const xmlChar*>(m.text);
        xmlNodePtr node = m.type == XML_COMMENT_NODE ? xmlNewDocComment(element->doc, text)
            : m.type == XML_CDATA_SECTION_NODE
            ? xmlNewCDataBlock(element->doc, text, xmlStrlen(text))
            : xmlNewDocPI(element->doc, reinterpret_cast<const xmlChar*>(m.name), text);
        xmlAddChild(element, node);
    }
}

namespace detail {
inline void Canonical(xmlNodePtr node, std::string& out, int depth)
{
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE) {
            const std::string text = node->content ? reinterpret_cast<const char*>(node->content) : "";
            // The writers put a line end between tags; their loaders drop blank text.
            if (text.find_first_not_of(" \t\r\n") != std::string::npos)
                out += std::string(depth, ' ') + "text '" + text + "'\n";
            continue;
        }
        const std::string content = node->content ? reinterpret_cast<const char*>(node->content) : "";
        if (node->type == XML_COMMENT_NODE)
            out += std::string(depth, ' ') + "comment '" + content + "'\n";
        if (node->type == XML_CDATA_SECTION_NODE)
            out += std::string(depth, ' ') + "cdata '" + content + "'\n";
        if (node->type == XML_PI_NODE)
            out += std::string(depth, ' ') + "pi " + reinterpret_cast<const char*>(node->name) + " '" + content + "'\n";
        if (node->type != XML_ELEMENT_NODE)
            continue;
        out += std::string(depth, ' ') + "<" + reinterpret_cast<const char*>(node->name);
        for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
            xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
            out += std::string(" ") + reinterpret_cast<const char*>(attr->name) + "='" +
                (value ? reinterpret_cast<const char*>(value) : "") + "'";
            xmlFree(value);
        }
        out += ">\n";
        Canonical(node->children, out, depth + 1);
    }
}
} // namespace detail

// Elements with their attributes in order, comments, CDATA sections, instructions and the
// text that is not blank, one per line.
inline std::string Canonical(xmlDocPtr doc)
{
    std::string out;
    if (doc != nullptr)
        detail::Canonical(doc->children, out, 0);
    return out;
}

} // namespace xml_round_trip
