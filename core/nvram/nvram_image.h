#pragma once

// NVRAM image files of lift units and link controllers, their names and file-dialog filters,
// and the order in which a load writes them. No I/O here: images are byte spans.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nvram {

// Lift unit: 32 words, word n at bytes 2n (low) and 2n + 1 (high).
inline constexpr int kLiftUnitWords = 32;
inline constexpr int kLiftUnitImageSize = 2 * kLiftUnitWords;
// High byte of word 8: 0x55 marks the image as active. A load writes it last, so an image
// becomes active only after all its other bytes are in.
inline constexpr int kStateByte = 17;
inline constexpr int kStateWord = 8;
inline constexpr std::uint8_t kStateActive = 0x55;

// Link controller: 2048 bytes in 64 blocks of 32.
inline constexpr int kBlockSize = 32;
inline constexpr int kLinkControllerBlocks = 64;
inline constexpr int kLinkControllerImageSize = kBlockSize * kLinkControllerBlocks;

// The three blocks at 1536, 1568 and 1600 (bytes 1536..1631): a save reads them, a load never
// writes them back.
bool IsSkippedBlock(int offset) noexcept;

// Node kinds whose memory these images hold.
bool IsLinkControllerNode(int nodeKind) noexcept;

// Word 0: low byte = major * 10 + minor, high byte = build; "%d.%d.%d".
std::string VersionText(std::uint16_t versionWord);
// The version text without its dots: 0x0341 gives "653".
std::string VersionDigits(std::uint16_t versionWord);
// Word n of a lift-unit image, low byte first; 0 beyond the image.
std::uint16_t ImageWord(std::span<const std::uint8_t> image, int word) noexcept;

// --- File names -------------------------------------------------------------------------

struct LiftUnitName {
    int subnet = 0;  // N
    int module = 0;  // U
    int slot = 0;    // S
    int address = 0; // A
    int manager = 0; // R; >= 1 names the unit by its manager index alone
    int type = 0;
    int subtype = 0;
    std::uint16_t version = 0;
};

struct LinkControllerName {
    int subnet = 0;
    int module = 0;
    int slot = 0;
    int nodeKind = 0;
};

// "%05d_%03d_%02d_%03d.N%02d%02d%s" or, with a manager index, "%05d.N%02d%02d%s".
std::string SollixFileName(const LiftUnitName& unit);
// "%05d_%03d_%02d.N%02d".
std::string SollixFileName(const LinkControllerName& node);
// Kvintor's names: "%03d_%d_%03d.N%02d%02d%s" and "%03d_%d.N%02d" (no subnet).
std::string KvintorFileName(const LiftUnitName& unit);
std::string KvintorFileName(const LinkControllerName& node);

// File-dialog filter: "<description> NVRAM(<pattern>)" showing files that match the pattern.
struct FileFilter {
    std::string pattern; // "*.N0102653"
    // The class library's form: "<prefix> NVRAM(<pattern>)|<pattern>||".
    std::string LibraryForm(const std::string& prefix) const;
    // "<prefix> NVRAM(<pattern>)" for a name-filter list.
    std::string Label(const std::string& prefix) const;
};

// A save name typed without an extension gets the filter's ("*.N0407653" gives ".N0407653"),
// so that the load dialog's filter shows the file; a name with one, or a filter without one,
// stays as it is, and so does a name that stands for something other than a regular file
// (a device, a folder, a pipe, a dangling link): the save then refuses what it names.
std::string WithFilterExtension(const std::string& path, const FileFilter& filter);

// A save offers the same version ("*.N%02d%02d%s"); a load any version of the same type and
// subtype ("*.N%02d%02d*"); a link controller its node kind ("*.N%02d").
FileFilter LiftUnitSaveFilter(int type, int subtype, std::uint16_t version);
FileFilter LiftUnitLoadFilter(int type, int subtype);
FileFilter LinkControllerFilter(int nodeKind);

// --- Load order -------------------------------------------------------------------------

struct ByteWrite {
    int address; // byte address in the NVRAM
    std::uint8_t value;
    int progress; // 1-based place of the byte in the file; 0 for the closing state byte
    bool write;   // false for the state byte in its file place: it is only kept
};

// The steps of a lift-unit load: one per file byte in file order, each written at its own
// address except the state byte, which is held back and written in a closing step. An image
// shorter than 18 bytes has no state byte to hold back. On a unit whose image is active
// (`unitActive`), a first step writes the state byte 0x00 (progress 0), so that a load ended
// half-way never leaves an active image of old and new bytes.
std::vector<ByteWrite> LiftUnitLoadOrder(std::span<const std::uint8_t> image, bool unitActive = false);

struct BlockWrite {
    int offset;
    int length; // 32, or the rest for the last piece
    int piece;  // 1-based
    int pieces; // pieces in the file, skipped ones included
    bool skipped;
};

// The pieces of a link-controller load in file order, skipped ones marked.
std::vector<BlockWrite> LinkControllerLoadPlan(std::span<const std::uint8_t> image);

// --- Image checks -----------------------------------------------------------------------

enum class ImageSizeCheck {
    Fits,
    WrongLiftUnitSize,     // a lift unit takes exactly 64 bytes
    EmptyLinkController,   // nothing to load
    LinkControllerTooLong, // more than the controller's 2048 bytes
};

// Whether an image of `size` bytes may be loaded into the device at all.
ImageSizeCheck CheckImageSize(bool liftUnit, std::uintmax_t size) noexcept;

// The questions a lift-unit load asks before writing, in this order.
struct LiftUnitLoadQuestions {
    bool versionDiffers = false; // word 0 of the file is not the unit's
    bool inactive = false;       // byte 17 of the file is not 0x55
};
LiftUnitLoadQuestions CheckLiftUnitImage(std::span<const std::uint8_t> image, std::uint16_t unitVersion) noexcept;

} // namespace nvram
