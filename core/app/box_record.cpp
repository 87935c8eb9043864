#include "core/app/box_record.h"
#include "platform/file_writer.h"

#include <fstream>
#include <utility>

#include "core/text/name_table.h"

namespace app {
namespace {

// The names are what the tests read: a changed name breaks every reader of old records.
constexpr NamedValue<BoxIcon> kIcons[] = {{BoxIcon::None, "none"},
                                          {BoxIcon::Information, "information"},
                                          {BoxIcon::Warning, "warning"},
                                          {BoxIcon::Error, "error"},
                                          {BoxIcon::Question, "question"}};
constexpr NamedValue<BoxButtons> kButtons[] = {{BoxButtons::Ok, "ok"},
                                               {BoxButtons::OkCancel, "ok-cancel"},
                                               {BoxButtons::YesNo, "yes-no"},
                                               {BoxButtons::YesNoCancel, "yes-no-cancel"},
                                               {BoxButtons::RetryCancel, "retry-cancel"}};

} // namespace

std::string BoxRecordLine(const ShownBox& box)
{
    std::string line = NameOf(kIcons, box.icon, "?");
    line += '|';
    line += NameOf(kButtons, box.buttons, "?");
    line += '|';
    for (const char c : box.text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    return line;
}

std::optional<ShownBox> ParseBoxRecordLine(std::string_view line)
{
    const auto first = line.find('|');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = line.find('|', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    ShownBox box{std::string(line.substr(second + 1)), BoxButtons::Ok, BoxIcon::None};
    if (!ValueOf(kIcons, line.substr(0, first), box.icon) ||
        !ValueOf(kButtons, line.substr(first + 1, second - first - 1), box.buttons))
        return std::nullopt;
    return box;
}

BoxRecordWriter::BoxRecordWriter(std::filesystem::path path) : m_Path(std::move(path)) { }

void BoxRecordWriter::Append(const ShownBox& box)
{
    const std::string line = BoxRecordLine(box) + '\n';
    std::lock_guard lock(m_Lock);
    platform::AppendToFile(m_Path, line);
}

BoxRecord ReadBoxRecord(const std::filesystem::path& path)
{
    BoxRecord record;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            record.unfinished = std::move(line);
            break;
        }
        if (auto box = ParseBoxRecordLine(line))
            record.boxes.push_back(std::move(*box));
        else
            record.refused.push_back(line);
    }
    return record;
}

} // namespace app
