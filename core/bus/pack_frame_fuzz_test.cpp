// Hostile input for the receive path: whatever bytes a peer sends, loading, checking and
// splitting a frame and decoding its packs stay inside their buffers and keep the frame's
// invariants. Run under the sanitizer build this is the bounds check of the wire code.

#include "core/bus/crc8.h"
#include "core/bus/pack_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Generator of hostile frames. Every shape is one way a peer's bytes go wrong; lengths run
// from 0 to 300 so that the cut at 63 bytes is crossed both ways. The generator is seeded,
// so a failing case is reproduced by its seed and index (both are in the failure message).
class HostileFrames {
public:
    enum class Shape {
        RandomBytes,     // anything at all
        BadLengthByte,   // a well-formed frame with one length byte replaced
        MarksEverywhere, // a well-formed frame with mark bytes inserted at random places
        Truncated,       // a well-formed frame cut anywhere
        OneValue,        // one byte value repeated (0x00, 0x40, 0x80, 0xFF, 6, 59, ...)
        LongChains,      // length bytes that each claim the rest of the frame or more
        IdentAndMarks,   // an ident byte and nothing but marks
        Count
    };

    explicit HostileFrames(std::uint32_t seed) : m_Rng(seed) { }

    static const char* Name(Shape shape)
    {
        static const char* const names[] = {"random bytes", "bad length byte", "marks everywhere", "truncated",
                                            "one value",    "long chains",     "ident and marks"};
        return names[static_cast<int>(shape)];
    }

    Bytes Make(Shape shape)
    {
        switch (shape) {
        case Shape::RandomBytes: {
            Bytes b(Uniform(0, 300));
            for (auto& x : b)
                x = Byte();
            return b;
        }
        case Shape::BadLengthByte: {
            Bytes b = WellFormed();
            std::vector<std::size_t> lengths = LengthPositions(b);
            if (!lengths.empty())
                b[lengths[Uniform(0, lengths.size() - 1)]] = Byte();
            return b;
        }
        case Shape::MarksEverywhere: {
            Bytes b = WellFormed();
            const std::size_t marks = Uniform(1, 240);
            for (std::size_t i = 0; i < marks; ++i)
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(Uniform(1, b.size())), Mark());
            return b;
        }
        case Shape::Truncated: {
            Bytes b = WellFormed();
            b.resize(Uniform(0, b.size()));
            return b;
        }
        case Shape::OneValue: {
            static const std::uint8_t values[] = {0x00, 0x3F, 0x40, 0x7F, 0x80, 0xBF, 0xC0, 0xFF, 5, 6, 59, 60};
            return Bytes(Uniform(0, 300), values[Uniform(0, std::size(values) - 1)]);
        }
        case Shape::LongChains: {
            Bytes b{Byte()};
            const std::size_t n = Uniform(1, 300);
            while (b.size() < n)
                b.push_back(static_cast<std::uint8_t>(Uniform(0, 1) ? 59 : Uniform(40, 255)));
            return b;
        }
        case Shape::IdentAndMarks: {
            Bytes b{Byte(), static_cast<std::uint8_t>(0x80 | Uniform(0, 63))};
            const std::size_t n = Uniform(0, 300);
            while (b.size() < n)
                b.push_back(Mark());
            return b;
        }
        case Shape::Count:
            break;
        }
        return {};
    }

    // A frame as the system builds it: header, packs of sextets each behind its length byte.
    Bytes WellFormed()
    {
        Bytes b{Byte()};
        if (Uniform(0, 3) == 0)
            b.push_back(static_cast<std::uint8_t>(0x80 | Uniform(0, 63)));
        const std::size_t packs = Uniform(0, 8);
        for (std::size_t p = 0; p < packs; ++p) {
            const std::size_t length = Uniform(5, 58);
            if (b.size() + length + 1 > 63)
                break;
            b.push_back(static_cast<std::uint8_t>(length + 1));
            for (std::size_t i = 0; i < length; ++i)
                b.push_back(static_cast<std::uint8_t>(Uniform(0, 63)));
        }
        return b;
    }

    std::size_t Uniform(std::size_t low, std::size_t high)
    {
        return std::uniform_int_distribution<std::size_t>(low, high)(m_Rng);
    }

private:
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Uniform(0, 255)); }
    std::uint8_t Mark() { return static_cast<std::uint8_t>(0x40 | Uniform(0, 63)); }

    static std::vector<std::size_t> LengthPositions(const Bytes& b)
    {
        std::vector<std::size_t> at;
        std::size_t p = (b.size() > 1 && (b[1] & 0xC0) == 0x80) ? 2 : 1;
        while (p < b.size() && b[p] != 0) {
            at.push_back(p);
            p += b[p];
        }
        return at;
    }

    std::mt19937 m_Rng;
};

// Every read accessor of a decoded pack, with arguments beyond every range.
void ExercisePack(const CPack& pack)
{
    ASSERT_GE(pack.Length(), 0);
    ASSERT_LE(pack.Length(), CPack::kMaxLength);
    int address = 0;
    int count = 0;
    std::vector<std::uint8_t> buffer;
    for (std::size_t size : {0u, 1u, 7u, 64u}) {
        buffer.assign(size, 0xEE);
        const int status = pack.GetMemoryData(address, count, buffer);
        ASSERT_GE(status, 0);
        ASSERT_LE(count, 63);
        ASSERT_LT(address, 4096);
    }
    std::uint16_t value = 0;
    std::uint8_t kind = 0;
    (void)pack.GetWordReply(address, value, kind);
    (void)pack.IsConfirmed();
    for (int n : {INT_MIN, -1, 0, 1, 56, 57, 63, INT_MAX})
        (void)pack.GetByte(n);
    for (int flag = -5; flag < 300; ++flag)
        (void)pack.m_State.Test(flag);
    for (int flag : {1001, 1002, 1003, INT_MIN, INT_MAX})
        (void)pack.m_State.Test(flag);
    ASSERT_LE(pack.m_State.m_Count, CDevState::kMaxBytes);
    ASSERT_GE(pack.m_NoticeValue, 0);
    ASSERT_LT(pack.m_NoticeValue, std::int64_t{1} << 36);
}

struct Outcome {
    int valid = 0;
    int invalid = 0;
    int packs = 0;
};

// Load, check and split one received byte string; the frame's invariants must hold whatever it was.
void CheckReceived(const Bytes& wire, Outcome* outcome = nullptr)
{
    CPackFrame frame;
    frame.Load(wire, 255);
    const int kept = static_cast<int>(std::min<std::size_t>(wire.size(), 63));
    ASSERT_GE(frame.Length(), 0);
    ASSERT_LE(frame.Length() + frame.MarkCount(), kept);
    ASSERT_EQ(frame.CheckByte(), FrameCheckByte(frame.Bytes()));
    ASSERT_EQ(frame.FirstPackOffset(), frame.HasIdent() ? 2 : 1);
    for (std::size_t i = static_cast<std::size_t>(frame.FirstPackOffset()); i < frame.Bytes().size(); ++i)
        ASSERT_NE(frame.Bytes()[i] & 0xC0, 0x40) << "mark left at " << i;
    for (std::uint8_t mark : frame.Marks())
        ASSERT_LE(mark, 0x3F);

    const bool valid = frame.IsValid();
    const CPackFrame before = frame;
    CPackFrame rebuilt;
    rebuilt.Init(frame.GetSourceNibble(), frame.GetDestinationNibble(), 16);
    CPack pack;
    int packs = 0;
    auto reader = frame.Packs();
    while (reader.Next(pack)) {
        ASSERT_LE(++packs, 12);
        ASSERT_GE(pack.Length(), CPackFrame::kMinPackLength);
        ASSERT_LE(pack.Length(), CPackFrame::kMaxPackLength);
        ASSERT_EQ(pack.m_Kind, 255);
        ExercisePack(pack);
        if (CPackFrame::CanCarry(pack))
            (void)rebuilt.AddPack(pack);
    }
    ASSERT_EQ(pack, CPack{});
    if (outcome != nullptr) {
        ++(valid ? outcome->valid : outcome->invalid);
        outcome->packs += packs;
    }
    // The reader agrees with the split's verdict and leaves the frame as it was.
    ASSERT_EQ(reader.Offset() == frame.Length(), valid);
    ASSERT_EQ(frame, before);
    // What could be carried on goes into a frame that a receiver takes whole.
    ASSERT_LE(rebuilt.Length(), 61);
    CPackFrame again;
    again.Load(rebuilt.Bytes());
    ASSERT_TRUE(again.IsValid());
    ASSERT_EQ(again.MarkCount(), 0);

    // The same bytes straight into a pack: refused from 64 bytes on, decoded below.
    CPack direct;
    ASSERT_EQ(direct.Parse(wire), wire.size() < 64);
    ExercisePack(direct);
}

TEST(PackFrameHostile, GeneratedFrames)
{
    constexpr std::uint32_t kSeed = 0x1102u; // fixed: the same cases every run
    constexpr int kPerShape = 3000;
    HostileFrames gen(kSeed);
    for (int s = 0; s < static_cast<int>(HostileFrames::Shape::Count); ++s) {
        const auto shape = static_cast<HostileFrames::Shape>(s);
        Outcome outcome;
        for (int i = 0; i < kPerShape; ++i) {
            const Bytes wire = gen.Make(shape);
            SCOPED_TRACE(std::string(HostileFrames::Name(shape)) + " #" + std::to_string(i) + " seed " +
                         std::to_string(kSeed) + " length " + std::to_string(wire.size()));
            CheckReceived(wire, &outcome);
            if (HasFatalFailure())
                return;
        }
        // The shapes that start from a well-formed frame must reach the pack decoder and also
        // produce frames that are refused; otherwise the generator has gone blind.
        SCOPED_TRACE(HostileFrames::Name(shape));
        if (shape == HostileFrames::Shape::BadLengthByte || shape == HostileFrames::Shape::Truncated ||
            shape == HostileFrames::Shape::MarksEverywhere) {
            EXPECT_GT(outcome.valid, kPerShape / 20);
            EXPECT_GT(outcome.invalid, kPerShape / 20);
            EXPECT_GT(outcome.packs, kPerShape / 10);
        }
    }
}

TEST(PackFrameHostile, EveryLengthOfEveryFill)
{
    for (std::size_t n = 0; n <= 300; ++n)
        for (std::uint8_t fill : {0x00, 0x06, 0x3B, 0x3C, 0x40, 0x80, 0xFF}) {
            SCOPED_TRACE("length " + std::to_string(n) + " fill " + std::to_string(fill));
            CheckReceived(Bytes(n, fill));
            if (HasFatalFailure())
                return;
        }
}

// Marks inserted anywhere after the header come out in order and leave the frame as built.
TEST(PackFrameHostile, MarksAroundWellFormedFrames)
{
    HostileFrames gen(0x1103u); // fixed seed
    for (int i = 0; i < 3000; ++i) {
        const Bytes clean = gen.WellFormed();
        Bytes wire = clean;
        Bytes marks;
        const std::size_t start = (clean.size() > 1 && (clean[1] & 0xC0) == 0x80) ? 2 : 1;
        const std::size_t count = gen.Uniform(0, 63 - clean.size());
        std::vector<std::size_t> positions;
        for (std::size_t k = 0; k < count; ++k)
            positions.push_back(gen.Uniform(start, clean.size()));
        std::sort(positions.begin(), positions.end());
        std::size_t shift = 0;
        for (std::size_t pos : positions) {
            const auto mark = static_cast<std::uint8_t>(0x40 | gen.Uniform(0, 63));
            wire.insert(wire.begin() + static_cast<std::ptrdiff_t>(pos + shift), mark);
            marks.push_back(mark & 0x3F);
            ++shift;
        }
        SCOPED_TRACE("case " + std::to_string(i) + " with " + std::to_string(count) + " marks");
        ASSERT_LE(wire.size(), 63u);
        CPackFrame frame;
        frame.Load(wire);
        ASSERT_EQ(Bytes(frame.Bytes().begin(), frame.Bytes().end()), clean);
        ASSERT_EQ(Bytes(frame.Marks().begin(), frame.Marks().end()), marks);
        ASSERT_TRUE(frame.IsValid());
    }
}

// Frames from the field and from earlier faults, replayed as they are.
TEST(PackFrameHostile, Corpus)
{
    const Bytes corpus[] = {
        {},
        {0x80},
        {0x00, 0xBF},
        {0x00, 0x3B},
        {0x00, 0x3C, 0x3C, 0x3C},
        {0x00, 0x80, 0x06, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40},
        {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x1D},
        {0x00, 0x0F, 0, 0, 0, 0, 0, 31, 1, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
        {0x00, 0x0B, 0, 0, 0, 0, 0, 13, 0, 0, 63, 0},
    };
    for (const Bytes& wire : corpus) {
        SCOPED_TRACE("corpus length " + std::to_string(wire.size()));
        CheckReceived(wire);
    }
}

} // namespace
