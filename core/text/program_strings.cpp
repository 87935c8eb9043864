#include "core/text/program_strings.h"

#include "core/text/shared_strings.h"

namespace {

std::optional<std::string> NonEmpty(std::optional<std::string_view> text)
{
    if (!text.has_value() || text->empty()) {
        return std::nullopt;
    }
    return std::string(*text);
}

} // namespace

CProgramStrings::CProgramStrings() { m_Own.Add(SharedStrings()); }

CProgramStrings& CProgramStrings::Instance()
{
    static CProgramStrings instance;
    return instance;
}

bool CProgramStrings::AddOwnTable(std::span<const StringRow> rows)
{
    std::unique_lock lock(m_Lock);
    return m_Own.Add(rows);
}

void CProgramStrings::SetResourceLibrary(std::shared_ptr<const CStringModule> library)
{
    std::unique_lock lock(m_Lock);
    m_Library = std::move(library);
}

std::optional<std::string> CProgramStrings::FindInResourceModule(int id) const
{
    std::shared_lock lock(m_Lock);
    if (m_Library) {
        return NonEmpty(m_Library->FindString(id));
    }
    return NonEmpty(m_Own.FindString(id));
}

std::optional<std::string> CProgramStrings::FindAnywhere(int id) const
{
    std::shared_lock lock(m_Lock);
    if (m_Library) {
        if (auto text = NonEmpty(m_Library->FindString(id))) {
            return text;
        }
    }
    return NonEmpty(m_Own.FindString(id));
}

std::optional<std::string> CProgramStrings::FindOwn(int id) const
{
    std::shared_lock lock(m_Lock);
    return NonEmpty(m_Own.FindString(id));
}

std::string TruncateUtf8(std::string_view text, std::size_t max_chars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) { // a lead byte starts the next character
            if (chars == max_chars) {
                return std::string(text.substr(0, i));
            }
            ++chars;
        }
    }
    return std::string(text);
}

std::string LoadResourceString(const CProgramStrings& strings, int id)
{
    if (auto text = strings.FindInResourceModule(id)) {
        return TruncateUtf8(*text, kResourceStringMaxChars);
    }
    return "S" + std::to_string(id);
}

std::string LoadResourceString(int id) { return LoadResourceString(CProgramStrings::Instance(), id); }
