#include "core/nvram/nvram_job.h"

#include "core/bus/error_xml.h"
#include "core/nvram/nvram_file.h"
#include "core/nvram/nvram_strings.h"
#include "platform/hresult.h"
#include "core/text/text_format.h"
#include "platform/number_words.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace nvram {

// Unwinds a job to its end with the result to report.
struct CNvramJobRunner::Stop {
    NvramJobResult result;
};

namespace {

NvramJobResult Cancelled() { return {NvramJobResult::End::Cancelled, {}, 0, false}; }

NvramJobResult Failed(std::string message, int code = 0)
{
    return {NvramJobResult::End::Failed, std::move(message), code, false};
}

} // namespace

CNvramJobRunner::CNvramJobRunner(const SollixTarget& target, CNvramExchange& exchange, INvramRequests& requests,
                                 INvramJobHost& host, TextLoader texts, NvramTimeouts timeouts)
    : m_Target(target), m_Exchange(exchange), m_Requests(requests), m_Host(host), m_Texts(std::move(texts)),
      m_Timeouts(timeouts)
{
}

std::string CNvramJobRunner::Text(int id) const { return m_Texts ? m_Texts(id) : std::string(); }

std::string CNvramJobRunner::LogText(NvramJob job, const std::string& path) const
{
    const bool save = job == NvramJob::Save;
    const SollixTarget& t = m_Target;
    if (!t.withSubnet)
        return t.liftUnit ? FormatText(Text(save ? ids::kLogSaveLiftUnit : ids::kLogLoadLiftUnit),
                                       {t.module, t.slot, t.address, path})
                          : FormatText(Text(save ? ids::kLogSaveLinkController : ids::kLogLoadLinkController),
                                       {t.module, t.slot, path});
    if (!t.liftUnit)
        return FormatText(Text(save ? ids::kLogSaveLinkController : ids::kLogLoadLinkController),
                          {t.subnet, t.module, t.slot, path});
    if (t.manager >= 1)
        return FormatText(Text(save ? ids::kLogSaveManager : ids::kLogLoadManager), {t.manager, path});
    return FormatText(Text(save ? ids::kLogSaveLiftUnit : ids::kLogLoadLiftUnit),
                      {t.subnet, t.module, t.slot, t.address, path});
}

void CNvramJobRunner::Send(const std::function<void()>& send)
{
    if (!m_Exchange.EnterLinkCall())
        throw Stop{Cancelled()};
    struct Leave {
        CNvramExchange& exchange;
        ~Leave() { exchange.LeaveLinkCall(); }
    } leave{m_Exchange};
    send();
}

// --- Waits --------------------------------------------------------------------------------

ReplyState CNvramJobRunner::Exchange(const std::function<void()>& begin, const std::function<void()>& send,
                                     const std::string& noAnswer, const std::function<bool(const ReplyState&)>& done)
{
    int sendings = 0;
    for (;;) {
        begin();
        if (!m_Exchange.WaitWhileBusy())
            throw Stop{Cancelled()};
        Send(send);
        ++sendings;
        if (m_Exchange.WaitReply(m_Timeouts.reply)) {
            if (m_Exchange.IsCancelled())
                throw Stop{Cancelled()};
            const ReplyState reply = m_Exchange.Reply();
            if (done(reply))
                return reply;
            if (!reply.answered && (reply.busyNotice || m_Exchange.IsBusy())) {
                --sendings; // held back by the slot, not unanswered
                continue;
            }
        }
        if (sendings >= kSendings)
            throw Stop{Failed(noAnswer)};
    }
}

std::uint16_t CNvramJobRunner::WordExchange(const std::function<void()>& begin, const std::function<void()>& send,
                                            const std::string& noAnswer, const std::string& badReply)
{
    // A refusal counts as a sending without an answer.
    const ReplyState reply = Exchange(begin, send, noAnswer, [&](const ReplyState& r) {
        if (r.badReply)
            throw Stop{Failed(badReply)};
        return r.answered && !r.refused;
    });
    return reply.value;
}

std::array<std::uint8_t, kBlockSize> CNvramJobRunner::BlockExchange(const std::function<void()>& begin,
                                                                    const std::function<void()>& send,
                                                                    const std::string& noAnswer)
{
    return Exchange(begin, send, noAnswer, [](const ReplyState& r) { return r.answered; }).block;
}

std::uint16_t CNvramJobRunner::ReadNvramWord(int word, int shownNumber)
{
    return WordExchange([&] { m_Exchange.BeginWordRead(word); }, [&] { m_Requests.ReadWord(word); },
                        FormatText(Text(ids::kNoWordAnswer), {shownNumber}),
                        FormatText(Text(ids::kBadWordReply), {shownNumber}));
}

void CNvramJobRunner::WriteNvramByte(int address, std::uint8_t value, const std::string& noAnswer,
                                     const std::string& badReply)
{
    WordExchange([&] { m_Exchange.BeginByteWrite(address, value); },
                 [&] { m_Requests.WriteByte(address, m_Exchange.DataByte()); }, noAnswer, badReply);
}

std::array<std::uint8_t, kBlockSize> CNvramJobRunner::ReadMemoryBlock(int offset, const std::string& noAnswer)
{
    return BlockExchange([&] { m_Exchange.BeginBlockRead(offset); }, [&] { m_Requests.ReadBlock(offset); }, noAnswer);
}

void CNvramJobRunner::WriteMemoryBlock(int offset, std::span<const std::uint8_t> data, const std::string& noAnswer)
{
    BlockExchange([&] { m_Exchange.BeginBlockWrite(offset, data); },
                  [&] {
                      const auto block = m_Exchange.BlockToSend();
                      m_Requests.WriteBlock(offset, std::span(block).first(data.size()));
                  },
                  noAnswer);
}

// --- Jobs ---------------------------------------------------------------------------------

NvramJobResult CNvramJobRunner::RunSteps(const std::function<void()>& steps)
{
    try {
        steps();
    } catch (Stop& stop) {
        return std::move(stop.result);
    } catch (const ErrorXML& e) {
        return Failed(e.Text(), e.ReportedCode());
    }
    return {};
}

NvramJobResult CNvramJobRunner::Finish(NvramJob job, NvramJobResult result, const std::string& logText)
{
    if (m_Exchange.IsCancelled()) {
        if (!logText.empty())
            m_Host.WriteLog(logText + " ОТМЕНА");
        result = Cancelled();
    }
    if (job == NvramJob::Detect && result.end != NvramJobResult::End::Done)
        result.closeWindow = true;
    m_Host.ShowStep({});
    return result;
}

void CNvramJobRunner::BrokenOff(NvramJob job, NvramJobResult& result, const std::string& logText, std::int64_t read,
                                const std::string& partial, const std::string& targetKept)
{
    if (result.end != NvramJobResult::End::Failed || m_Exchange.IsCancelled())
        return;
    m_Host.WriteLog(logText + " ОШИБКА");
    std::vector<std::string> parts;
    const bool liftUnit = m_Target.liftUnit;
    const Reached& r = m_Reached;
    if (job == NvramJob::Save) {
        if (!r.before && !r.whole)
            parts.push_back(
                FormatText(Text(liftUnit ? ids::kSaveStoppedAtWord : ids::kSaveStoppedAtBlock), {r.shown, r.total}));
        if (!targetKept.empty())
            parts.push_back(FormatText(Text(ids::kFileKept), {targetKept}));
        if (read > 0)
            parts.push_back(FormatText(Text(ids::kPartialHolds),
                                       {platform::CountText(read, platform::CountedWord::Byte), partial}));
    } else if (!r.before) {
        if (r.shown == 0)
            parts.push_back(Text(ids::kLoadStoppedAtStateByte));
        else
            parts.push_back(
                FormatText(Text(liftUnit ? ids::kLoadStoppedAtByte : ids::kLoadStoppedAtBlock), {r.shown, r.total}));
        if (!liftUnit)
            parts.push_back(FormatText(Text(ids::kNotRestarted),
                                       {platform::CountText(r.confirmed, platform::CountedWord::Byte), read}));
        else if (r.confirmed == 0 && m_Device.nvramState == kStateActive)
            parts.push_back(Text(ids::kNothingConfirmed));
        else
            parts.push_back(Text(ids::kUnitInactive));
    }
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    result.consequence = std::move(text);
}

void CNvramJobRunner::DetectSteps()
{
    const bool liftUnit = m_Target.liftUnit;
    int attempts = 0;
    while (attempts < kDetectAttempts) {
        if (liftUnit)
            m_Exchange.BeginIdentify();
        else
            m_Exchange.BeginNodeInfo();
        if (!m_Exchange.WaitWhileBusy())
            throw Stop{Cancelled()};
        Send([&] {
            if (liftUnit)
                m_Requests.Identify();
            else
                m_Requests.NodeInfo();
        });
        m_Exchange.WaitReply(m_Timeouts.detect);
        if (m_Exchange.IsCancelled())
            throw Stop{Cancelled()};
        const ReplyState reply = m_Exchange.Reply();
        if (!reply.answered && (reply.busyNotice || m_Exchange.IsBusy())) {
            if (!m_Exchange.WaitWhileBusy())
                throw Stop{Cancelled()};
            continue; // not counted
        }
        ++attempts;
        if (liftUnit ? m_Exchange.Unit().nvramSupport : IsLinkControllerNode(m_Exchange.Node().nodeKind))
            break;
    }
    m_Device.unit = m_Exchange.Unit();
    m_Device.node = m_Exchange.Node();
    if (!liftUnit) {
        if (!IsLinkControllerNode(m_Device.node.nodeKind))
            throw Stop{Failed(Text(ids::kNotLinkController))};
        return;
    }
    if (!m_Device.unit.nvramSupport)
        throw Stop{Failed(Text(ids::kNoNvramSupport))};
    m_Device.version = ReadNvramWord(0, 0);
    const std::uint16_t state = ReadNvramWord(kStateWord, kStateWord);
    m_Device.nvramState = state >> 8;
}

NvramJobResult CNvramJobRunner::Detect()
{
    m_Exchange.ClearCancel();
    m_Host.ShowStep(Text(ids::kStepDetect));
    return Finish(NvramJob::Detect, RunSteps([&] { DetectSteps(); }), {});
}

void CNvramJobRunner::SaveSteps(std::vector<std::uint8_t>& image)
{
    if (m_Target.liftUnit) {
        for (int w = 0; w < kLiftUnitWords; ++w) {
            m_Reached = {w + 1, kLiftUnitWords, 0, false};
            m_Host.ShowStep(FormatText(Text(ids::kProgressSave), {w + 1, kLiftUnitWords}));
            const std::uint16_t value = ReadNvramWord(w, w + 1);
            image.push_back(static_cast<std::uint8_t>(value & 0xFF));
            image.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        return;
    }
    for (int k = 0; k < kLinkControllerBlocks; ++k) {
        const int offset = k * kBlockSize;
        m_Reached = {k + 1, kLinkControllerBlocks, 0, false};
        m_Host.ShowStep(FormatText(Text(ids::kProgressSave), {k + 1, kLinkControllerBlocks}));
        const auto block = ReadMemoryBlock(offset, FormatText(Text(ids::kNoWordAnswer), {offset}));
        image.insert(image.end(), block.begin(), block.end());
    }
}

NvramJobResult CNvramJobRunner::Save(const std::string& path)
{
    m_Exchange.ClearCancel();
    m_Host.ShowStep(Text(ids::kStepSave));
    // Refused before the device is asked anything; the target is replaced only by a whole image.
    if (const int refused = CheckImageTarget(path); refused != 0)
        return Finish(NvramJob::Save, Failed(Text(ids::kFileOpenError) + path, refused), {});
    std::error_code missing;
    const bool targetExists = std::filesystem::exists(path, missing);
    m_Reached = {};
    const std::string logText = LogText(NvramJob::Save, path);
    m_Host.WriteLog(logText + " НАЧАЛО");
    std::vector<std::uint8_t> image;
    bool written = false;
    NvramJobResult result = RunSteps([&] {
        SaveSteps(image);
        if (m_Exchange.IsCancelled())
            return;
        m_Reached.whole = true;
        if (const int error = WriteImageFile(path, image); error != 0)
            throw Stop{Failed(Text(ids::kFileWriteError) + path, error)};
        written = true;
        RemovePartialImage(path);
        m_Host.WriteLog(logText + " КОНЕЦ");
    });
    // A save that read nothing (no answer, a lost link, a cancel at once) leaves nothing.
    // What a failed save read goes beside the target, where that name is the program's own.
    std::int64_t kept = 0;
    if (!written && !image.empty() && KeepPartialImage(path, image) == 0)
        kept = static_cast<std::int64_t>(image.size());
    BrokenOff(NvramJob::Save, result, logText, kept, PartialPath(path), targetExists ? path : std::string());
    return Finish(NvramJob::Save, std::move(result), logText);
}

void CNvramJobRunner::LoadSteps(std::span<const std::uint8_t> image)
{
    if (m_Target.liftUnit) {
        const int size = static_cast<int>(image.size());
        const bool active = m_Device.nvramState == kStateActive;
        for (const ByteWrite& step : LiftUnitLoadOrder(image, active)) {
            const int place = step.progress != 0 ? step.progress : kStateByte;
            m_Reached.shown = step.progress;
            m_Reached.total = size;
            m_Reached.before = false;
            if (step.progress != 0)
                m_Host.ShowStep(FormatText(Text(ids::kProgressLoad), {step.progress, size}));
            else
                m_Host.ShowStep(Text(ids::kProgressStateByte));
            if (!step.write)
                continue;
            WriteNvramByte(step.address, step.value, FormatText(Text(ids::kNoByteAnswer), {place}),
                           FormatText(Text(ids::kBadByteReply), {place}));
            ++m_Reached.confirmed;
        }
        return;
    }
    for (const BlockWrite& piece : LinkControllerLoadPlan(image)) {
        m_Reached.shown = piece.piece;
        m_Reached.total = piece.pieces;
        m_Reached.before = false;
        m_Host.ShowStep(FormatText(Text(ids::kProgressLoad), {piece.piece, piece.pieces}));
        if (piece.skipped)
            continue;
        const auto data = image.subspan(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.length));
        WriteMemoryBlock(piece.offset, data, FormatText(Text(ids::kNoByteAnswer), {piece.offset}));
        m_Reached.confirmed += piece.length;
    }
    Send([&] { m_Requests.Restart(); });
}

NvramJobResult CNvramJobRunner::Load(const std::string& path, std::span<const std::uint8_t> image)
{
    m_Exchange.ClearCancel();
    m_Host.ShowStep(Text(ids::kStepLoad));
    const std::string logText = LogText(NvramJob::Load, path);
    m_Host.WriteLog(logText + " НАЧАЛО");
    m_Reached = {};
    NvramJobResult result = RunSteps([&] {
        LoadSteps(image);
        if (!m_Exchange.IsCancelled())
            m_Host.WriteLog(logText + " КОНЕЦ");
    });
    BrokenOff(NvramJob::Load, result, logText, static_cast<std::int64_t>(image.size()));
    return Finish(NvramJob::Load, std::move(result), logText);
}

// --- Load preparation ---------------------------------------------------------------------

SavePreparation PrepareSave(const std::string& path, const TextLoader& texts)
{
    SavePreparation prep;
    if (const int refused = CheckImageTarget(path); refused != 0) {
        prep.error = texts(ids::kFileOpenError) + path;
        prep.code = refused;
        return prep;
    }
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        prep.questions.push_back(FormatText(texts(ids::kAskReplaceFile), {path}));
    return prep;
}

LoadPreparation PrepareLoad(const std::string& path, bool liftUnit, std::uint16_t unitVersion, const TextLoader& texts)
{
    auto text = [&](int id) { return texts ? texts(id) : std::string(); };
    LoadPreparation prep;
    // Read one byte past the largest image, so a longer file is seen and refused unread.
    const std::uintmax_t limit = static_cast<std::uintmax_t>(liftUnit ? kLiftUnitImageSize : kLinkControllerImageSize);
    // What a failed save left beside an image matches the image's filter, but is none.
    if (std::string_view(path).ends_with(PartialPath(""))) {
        prep.error = text(ids::kFileOpenError) + path;
        prep.code = FILE_E_PARTIAL_FILE;
        return prep;
    }
    ImageRead read = ReadImageFile(path, limit);
    switch (read.failure) {
    case ImageRead::Failure::Open:
        prep.error = text(ids::kFileOpenError) + path;
        prep.code = read.error;
        return prep;
    case ImageRead::Failure::Size:
        prep.error = text(ids::kFileSizeError) + path;
        prep.code = read.error;
        return prep;
    case ImageRead::Failure::Read:
        prep.error = text(ids::kFileReadError) + path;
        prep.code = read.error;
        return prep;
    case ImageRead::Failure::None:
        break;
    }
    const auto size = static_cast<std::int64_t>(read.size);
    switch (CheckImageSize(liftUnit, read.size)) {
    case ImageSizeCheck::Fits:
        break;
    case ImageSizeCheck::WrongLiftUnitSize:
        prep.error =
            FormatText(text(ids::kLiftUnitImageSize), {path, platform::CountText(size, platform::CountedWord::Byte)});
        return prep;
    case ImageSizeCheck::EmptyLinkController:
    case ImageSizeCheck::LinkControllerTooLong:
        prep.error = FormatText(text(ids::kLinkControllerImageSize),
                                {path, platform::CountText(size, platform::CountedWord::Byte)});
        return prep;
    }
    prep.image = std::move(read.bytes);
    if (liftUnit) {
        const LiftUnitLoadQuestions q = CheckLiftUnitImage(prep.image, unitVersion);
        if (q.versionDiffers)
            prep.questions.push_back(text(ids::kAskVersionDiffers));
        if (q.inactive)
            prep.questions.push_back(text(ids::kAskImageInactive));
    }
    return prep;
}

} // namespace nvram
