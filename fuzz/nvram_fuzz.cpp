// NVRAM images and the replies to their requests. The first byte picks the device (bit 0: a
// lift unit), the request (bits 1-2: word read, byte write, block read, block write) and
// where the rest goes (bit 3: a received frame, else an image file).
//   - An image file is refused with a text, or taken whole at a size the device takes; its
//     load writes every byte once at its own address (the state byte last), or every block but
//     the three kept ones, in order.
//   - A received frame wakes the request only with a reply that answers it: the device's
//     address, the word or offset asked, a block read's whole 32 bytes.

#include "core/bus/pack_frame.h"
#include "core/nvram/nvram_exchange.h"
#include "core/nvram/nvram_image.h"
#include "core/nvram/nvram_job.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

using namespace nvram;

namespace {

constexpr int kModule = 12;
constexpr int kSlot = 5;
constexpr int kAddress = 3;
// A memory reply: header 0-5, address 6-7, count 8, status 9, data from byte 10.
constexpr int kMemoryData = 10;
// A block read's reply whole: its 32 bytes in 11 groups of four sextets (the last group's
// third byte padding).
constexpr int kWholeBlockReply = kMemoryData + 11 * 4;

void CheckImageFile(std::span<const std::uint8_t> bytes, bool liftUnit, std::uint16_t unitVersion)
{
    const auto path = fuzz::FuzzFile("nvram", bytes);
    const LoadPreparation prep =
        PrepareLoad(path.string(), liftUnit, unitVersion, [](int id) { return "text " + std::to_string(id); });
    if (!prep.error.empty() || prep.code != 0) {
        FUZZ_CHECK(prep.image.empty());
        FUZZ_CHECK(CheckImageSize(liftUnit, bytes.size()) != ImageSizeCheck::Fits);
        return;
    }
    FUZZ_CHECK(std::equal(prep.image.begin(), prep.image.end(), bytes.begin(), bytes.end()));
    if (liftUnit) {
        FUZZ_CHECK(prep.image.size() == static_cast<std::size_t>(kLiftUnitImageSize));
        const bool active = prep.image[kStateByte] == kStateActive;
        FUZZ_CHECK(prep.questions.size() ==
                   static_cast<std::size_t>((ImageWord(prep.image, 0) != unitVersion) + !active));
        const auto order = LiftUnitLoadOrder(prep.image, true);
        std::set<int> written;
        for (const ByteWrite& w : order) {
            if (!w.write)
                continue;
            FUZZ_CHECK(w.address >= 0 && w.address < kLiftUnitImageSize);
            if (w.progress != 0)
                FUZZ_CHECK(written.insert(w.address).second);
        }
        // The state byte is written first as 0 (the unit's image was active) and last as the file's.
        FUZZ_CHECK(order.front().address == kStateByte && order.front().value == 0);
        FUZZ_CHECK(order.back().address == kStateByte && order.back().value == prep.image[kStateByte]);
        FUZZ_CHECK(written.insert(kStateByte).second);
        FUZZ_CHECK(written.size() == static_cast<std::size_t>(kLiftUnitImageSize));
        return;
    }
    FUZZ_CHECK(!prep.image.empty() && prep.image.size() <= static_cast<std::size_t>(kLinkControllerImageSize));
    int next = 0;
    for (const BlockWrite& b : LinkControllerLoadPlan(prep.image)) {
        FUZZ_CHECK(b.offset == next);
        FUZZ_CHECK(b.length > 0 && b.length <= kBlockSize);
        FUZZ_CHECK(b.skipped == IsSkippedBlock(b.offset));
        next += b.length;
    }
    FUZZ_CHECK(next == static_cast<int>(prep.image.size()));
}

// Whether `pack` answers the request as the exchange must read it.
bool Answers(const CPack& pack, bool liftUnit, int request, int at, std::array<std::uint8_t, kBlockSize>& block,
             std::uint16_t& word)
{
    if (pack.m_SrcModule != kModule || pack.m_SrcSlot != kSlot)
        return false;
    if (liftUnit) {
        int address = 0;
        std::uint8_t kind = 0;
        return pack.Command() == PackCommand::DeviceReply && pack.m_Address == kAddress &&
            pack.m_SubCommand == kSubNvram &&
            (!pack.IsConfirmed() || !pack.GetWordReply(address, word, kind) ||
             (address == at && kind == (request == 0 ? 1 : 0)));
    }
    if (pack.Command() != PackCommand::MemoryReply)
        return false;
    // Bytes 6-7 the address (low sextet first), 8 the count, 9 the status, a byte past the
    // pack read as 0; a read's data follows as octets, three in four sextets.
    const auto bytes = pack.Bytes();
    const auto byte = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t{0}; };
    const int address = (byte(6) & 0x3F) | ((byte(7) & 0x3F) << 6);
    const int count = byte(8) & 0x3F;
    const bool read = request == 2;
    if (byte(9) != 0 || address != at || count != (read ? kBlockSize : 7))
        return false;
    if (!read)
        return true;
    if (pack.Length() < kWholeBlockReply)
        return false;
    for (std::size_t group = 0; group * 3 < block.size(); ++group) {
        const std::size_t s = kMemoryData + 4 * group;
        const auto octets = UnpackOctets(bytes[s], bytes[s + 1], bytes[s + 2], bytes[s + 3]);
        for (std::size_t k = 0; k < 3 && group * 3 + k < block.size(); ++k)
            block[group * 3 + k] = octets[k];
    }
    return true;
}

void CheckReplies(std::span<const std::uint8_t> bytes, bool liftUnit, int request, int at)
{
    CNvramExchange ex(liftUnit ? CNvramExchange::Mode::LiftUnit : CNvramExchange::Mode::LinkController, kModule, kSlot,
                      liftUnit ? kAddress : 0);
    const std::array<std::uint8_t, 7> piece{1, 2, 3, 4, 5, 6, 7};
    switch (request) {
    case 0:
        ex.BeginWordRead(at);
        break;
    case 1:
        ex.BeginByteWrite(at, 0x5A);
        break;
    case 2:
        ex.BeginBlockRead(at);
        break;
    default:
        ex.BeginBlockWrite(at, piece);
        break;
    }
    CPackFrame frame;
    frame.Load(bytes);
    ex.OnFrame(frame);
    const bool woken = ex.WaitReply(std::chrono::milliseconds(0));
    const ReplyState reply = ex.Reply();
    // What should have answered (the last of the packs that do counts), or a busy notice.
    bool answered = false;
    bool busy = false;
    std::optional<std::array<std::uint8_t, kBlockSize>> lastBlock;
    std::optional<std::uint16_t> lastWord;
    if (frame.IsValid()) {
        CPack pack;
        for (auto packs = frame.Packs(); packs.Next(pack);) {
            if (pack.m_SrcModule == kModule && pack.m_SrcSlot == kSlot && pack.NoticeCode() == CPack::kNoticeBusy)
                busy = true;
            std::array<std::uint8_t, kBlockSize> block{};
            std::uint16_t word = 0;
            if (!Answers(pack, liftUnit, request, at, block, word))
                continue;
            answered = true;
            int address = 0;
            std::uint8_t kind = 0;
            if (liftUnit && pack.IsConfirmed() && pack.GetWordReply(address, word, kind))
                lastWord = word;
            if (!liftUnit)
                lastBlock = block;
        }
    }
    FUZZ_CHECK(reply.answered == answered);
    if (lastWord)
        FUZZ_CHECK(reply.value == *lastWord);
    if (lastBlock && request == 2)
        FUZZ_CHECK(reply.block == *lastBlock);
    FUZZ_CHECK(woken == (answered || busy));
    FUZZ_CHECK(reply.busyNotice == busy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const std::uint8_t how = in.Byte();
    const bool liftUnit = (how & 1) != 0;
    const int request = (how >> 1) & 3;
    const std::uint8_t where = in.Byte();
    if ((how & 8) != 0) {
        // A lift unit's word (0..31) or byte (0..63); a block offset 0..2016.
        const int at = liftUnit ? (request == 0 ? where & 31 : where & 63) : (where & 63) * kBlockSize;
        if (liftUnit && request >= 2)
            return 0;
        if (!liftUnit && request < 2)
            return 0;
        CheckReplies(in.Rest(), liftUnit, request, at);
        return 0;
    }
    const std::uint16_t version = static_cast<std::uint16_t>(where | (in.Byte() << 8));
    CheckImageFile(in.Rest(), liftUnit, version);
    return 0;
}
