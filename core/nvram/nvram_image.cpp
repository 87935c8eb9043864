#include "core/nvram/nvram_image.h"

#include <filesystem>

#include "core/text/text_format.h"

#include <algorithm>
#include <array>

namespace nvram {

bool IsSkippedBlock(int offset) noexcept { return offset == 1536 || offset == 1568 || offset == 1600; }

bool IsLinkControllerNode(int nodeKind) noexcept
{
    switch (nodeKind) {
    case 37:
    case 38:
    case 39:
    case 41:
    case 50:
    case 51:
    case 52:
    case 53:
        return true;
    default:
        return false;
    }
}

std::string VersionText(std::uint16_t versionWord)
{
    const int low = versionWord & 0xFF;
    const int high = versionWord >> 8;
    return FormatText("%d.%d.%d", {low / 10, low % 10, high});
}

std::string VersionDigits(std::uint16_t versionWord)
{
    std::string text = VersionText(versionWord);
    std::erase(text, '.');
    return text;
}

std::uint16_t ImageWord(std::span<const std::uint8_t> image, int word) noexcept
{
    if (word < 0)
        return 0;
    const std::size_t at = static_cast<std::size_t>(word) * 2;
    if (at + 1 >= image.size())
        return 0;
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

std::string SollixFileName(const LiftUnitName& unit)
{
    const std::string digits = VersionDigits(unit.version);
    if (unit.manager >= 1)
        return FormatText("%05d.N%02d%02d%s", {unit.manager, unit.type, unit.subtype, digits});
    return FormatText("%05d_%03d_%02d_%03d.N%02d%02d%s",
                      {unit.subnet, unit.module, unit.slot, unit.address, unit.type, unit.subtype, digits});
}

std::string SollixFileName(const LinkControllerName& node)
{
    return FormatText("%05d_%03d_%02d.N%02d", {node.subnet, node.module, node.slot, node.nodeKind});
}

std::string KvintorFileName(const LiftUnitName& unit)
{
    const std::string digits = VersionDigits(unit.version);
    return FormatText("%03d_%d_%03d.N%02d%02d%s",
                      {unit.module, unit.slot, unit.address, unit.type, unit.subtype, digits});
}

std::string KvintorFileName(const LinkControllerName& node)
{
    return FormatText("%03d_%d.N%02d", {node.module, node.slot, node.nodeKind});
}

std::string FileFilter::LibraryForm(const std::string& prefix) const { return Label(prefix) + "|" + pattern + "||"; }

std::string FileFilter::Label(const std::string& prefix) const { return prefix + " NVRAM(" + pattern + ")"; }

FileFilter LiftUnitSaveFilter(int type, int subtype, std::uint16_t version)
{
    return {FormatText("*.N%02d%02d%s", {type, subtype, VersionDigits(version)})};
}

FileFilter LiftUnitLoadFilter(int type, int subtype) { return {FormatText("*.N%02d%02d*", {type, subtype})}; }

FileFilter LinkControllerFilter(int nodeKind) { return {FormatText("*.N%02d", {nodeKind})}; }

std::vector<ByteWrite> LiftUnitLoadOrder(std::span<const std::uint8_t> image, bool unitActive)
{
    std::vector<ByteWrite> steps;
    steps.reserve(image.size() + 2);
    if (unitActive && image.size() > static_cast<std::size_t>(kStateByte))
        steps.push_back({kStateByte, 0x00, 0, true});
    for (std::size_t j = 0; j < image.size(); ++j) {
        const int address = static_cast<int>(j);
        steps.push_back({address, image[j], address + 1, address != kStateByte});
    }
    if (image.size() > static_cast<std::size_t>(kStateByte))
        steps.push_back({kStateByte, image[kStateByte], 0, true});
    return steps;
}

std::vector<BlockWrite> LinkControllerLoadPlan(std::span<const std::uint8_t> image)
{
    std::vector<BlockWrite> plan;
    const int size = static_cast<int>(std::min<std::size_t>(image.size(), 0x7FFFFFFF));
    const int pieces = (size + kBlockSize - 1) / kBlockSize;
    plan.reserve(static_cast<std::size_t>(pieces));
    for (int k = 0; k < pieces; ++k) {
        const int offset = k * kBlockSize;
        plan.push_back({offset, std::min(kBlockSize, size - offset), k + 1, pieces, IsSkippedBlock(offset)});
    }
    return plan;
}

ImageSizeCheck CheckImageSize(bool liftUnit, std::uintmax_t size) noexcept
{
    if (liftUnit)
        return size == static_cast<std::uintmax_t>(kLiftUnitImageSize) ? ImageSizeCheck::Fits
                                                                       : ImageSizeCheck::WrongLiftUnitSize;
    if (size == 0)
        return ImageSizeCheck::EmptyLinkController;
    if (size > static_cast<std::uintmax_t>(kLinkControllerImageSize))
        return ImageSizeCheck::LinkControllerTooLong;
    return ImageSizeCheck::Fits;
}

LiftUnitLoadQuestions CheckLiftUnitImage(std::span<const std::uint8_t> image, std::uint16_t unitVersion) noexcept
{
    LiftUnitLoadQuestions questions;
    questions.versionDiffers = image.size() < 2 || ImageWord(image, 0) != unitVersion;
    questions.inactive = image.size() <= static_cast<std::size_t>(kStateByte) || image[kStateByte] != kStateActive;
    return questions;
}

std::string WithFilterExtension(const std::string& path, const FileFilter& filter)
{
    const std::string& pattern = filter.pattern;
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0 || pattern.find_first_of("*?", 2) != std::string::npos)
        return path;
    if (path.empty() || !std::filesystem::path(path).extension().empty())
        return path;
    // The name typed is judged as what it names: a device, a folder, a pipe or a link that
    // leads to no regular file keeps its name, and the save refuses it as such.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)) &&
        !std::filesystem::is_regular_file(std::filesystem::status(path, ec)))
        return path;
    return path + pattern.substr(1);
}

} // namespace nvram
