#include "core/text/string_table_text.h"

#include "platform/unicode.h"

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// One row; false with the reason.
bool ParseRow(std::string_view line, StringTableTextRow& row, std::string& error)
{
    std::size_t i = 0;
    long long id = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        id = id * 10 + (line[i] - '0');
        if (id > 0x7FFFFFFF) {
            error = "id out of range";
            return false;
        }
        ++i;
    }
    if (i == 0 || id == 0) {
        error = "a row begins with its id (1 or more)";
        return false;
    }
    const std::size_t idEnd = i;
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
    }
    if (i == idEnd || i == line.size() || line[i] != '"') {
        error = "a blank and the quoted text follow the id";
        return false;
    }
    ++i;
    std::string text;
    bool closed = false;
    while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i == line.size()) {
            break;
        }
        switch (line[i++]) {
        case '"':
            text += '"';
            break;
        case '\\':
            text += '\\';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            error = "unknown escape";
            return false;
        }
    }
    if (!closed) {
        error = "the text has no closing quote";
        return false;
    }
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
    }
    if (i != line.size()) {
        error = "characters after the closing quote";
        return false;
    }
    for (std::string_view rest = text; !rest.empty();) {
        const platform::Utf8Step step = platform::DecodeUtf8(rest);
        if (!step.code_point.has_value()) {
            error = "the text is not UTF-8";
            return false;
        }
        rest.remove_prefix(step.length);
    }
    row.id = static_cast<int>(id);
    row.text = std::move(text);
    return true;
}

} // namespace

StringTableText ParseStringTableText(std::string_view content)
{
    StringTableText result;
    int lineNumber = 0;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) {
            ++first;
        }
        if (first == line.size() || line[first] == '#') {
            continue;
        }
        StringTableTextRow row;
        row.line = lineNumber;
        if (first != 0 || !ParseRow(line, row, result.error)) {
            if (result.error.empty()) {
                result.error = "a row begins at the start of its line";
            }
            result.errorLine = lineNumber;
            return result;
        }
        if (!result.rows.empty() && row.id <= result.rows.back().id) {
            result.error = "ids must rise from row to row";
            result.errorLine = lineNumber;
            return result;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::string FormatStringTableRow(int id, std::string_view text)
{
    std::string line = std::to_string(id) + " \"";
    for (char c : text) {
        switch (c) {
        case '"':
            line += "\\\"";
            break;
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
    line += '"';
    return line;
}
