#include "movix/model/scenario.h"

#include "movix/model/movix_strings.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {
constexpr int kMaxDataNumbers = 20;
constexpr int kReportKind = 255;
constexpr int kOwnModule = 255;
constexpr int kOwnSlot = 15;
} // namespace

std::optional<ScenarioStep> ParseScenarioLine(std::string_view line)
{
    if (line.size() > kScenarioMaxLine)
        return std::nullopt;
    const std::string text(line);
    int delay = 0, channel = 0, module = 0, slot = 0, address = 0, sub = 0;
    unsigned d[kMaxDataNumbers] = {};
    const int fields = std::sscanf(
        text.c_str(), "%d %d:%d:%d:%d:%d %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x", &delay, &channel,
        &module, &slot, &address, &sub, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10],
        &d[11], &d[12], &d[13], &d[14], &d[15], &d[16], &d[17], &d[18], &d[19]);
    if (slot < 0 || slot > 7 || address < 1 || address > 32)
        return std::nullopt;
    const int numbers = std::max(0, fields - 6);

    ScenarioStep step;
    step.delayMs = delay;
    step.frame.Init(slot, 0x0F, kReportKind);
    step.frame.SetChannel(channel);
    CPack pack;
    std::uint8_t data[kMaxDataNumbers + 2] = {};
    for (int i = 0; i < kMaxDataNumbers; ++i)
        data[i] = static_cast<std::uint8_t>(d[i] & 0xFF);
    if (address == 32) {
        pack.BuildShort(kOwnModule, kOwnSlot, module, slot, PackCommand::SlotReport,
                        std::span<const std::uint8_t>(data, 2));
    } else {
        const int count = std::max(numbers, 4);
        data[count] = 0;
        data[count + 1] = static_cast<std::uint8_t>(sub);
        pack.BuildCommand(kOwnModule, kOwnSlot, module, slot, address, PackCommand::DeviceReply, sub,
                          std::span<const std::uint8_t>(data, static_cast<std::size_t>(count) + 2));
    }
    step.frame.AddPack(pack);
    return step;
}

ScenarioRead ReadScenarioLine(std::istream& in, std::string& line)
{
    line.clear();
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof())
            return ScenarioRead::EndOfFile;
        if (c == '\n')
            break;
        line += static_cast<char>(c);
        // One character of room for a CR that the line break may bring.
        if (line.size() > kScenarioMaxLine + 1)
            return ScenarioRead::TooLong;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > kScenarioMaxLine ? ScenarioRead::TooLong : ScenarioRead::Line;
}

ScenarioReplay::ScenarioReplay(CWaitFrameQueue& inbound, platform::Clock& clock)
    : m_Inbound(inbound), m_Clock(clock), m_Timer(platform::ResetMode::Automatic, clock)
{
}

ScenarioReplay::~ScenarioReplay() { Stop(); }

bool ScenarioReplay::Start(const std::string& path, LiftViewSink& sink)
{
    Stop();
    // A regular file only: a named pipe would hold the start in open, a folder replays nothing.
    if (platform::OpenRegularFileStream(path, m_Stream) != 0) {
        sink.ShowError(movix::LoadString(movix::str::kScenarioOpenError) + path);
        return false;
    }
    m_Path = path;
    m_Running = true;
    try {
        m_Thread = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        m_Running = false;
        sink.ShowSystemError(error.code().value(), {});
        m_Stream.close();
        return false;
    }
    return true;
}

void ScenarioReplay::Stop()
{
    m_Running = false;
    m_Timer.SetDue(platform::Duration::zero());
    if (m_Thread.joinable())
        m_Thread.join();
    m_Stream.close();
}

void ScenarioReplay::Run()
{
    std::string line;
    bool queuedThisPass = false;
    while (m_Running) {
        if (!m_Stream.good())
            break;
        const ScenarioRead read = ReadScenarioLine(m_Stream, line);
        if (read == ScenarioRead::TooLong)
            break;
        if (read == ScenarioRead::EndOfFile) {
            ++m_Passes;
            m_Stream.close();
            m_Stream.clear();
            // A pass that queued nothing waits before the file is read again.
            if (!queuedThisPass) {
                m_Timer.SetDue(std::chrono::seconds(1));
                if (!m_Running)
                    break;
                m_Timer.Wait();
            }
            queuedThisPass = false;
            if (platform::OpenRegularFileStream(m_Path, m_Stream) != 0)
                m_Stream.setstate(std::ios::failbit); // ends the loop
            continue;
        }
        std::optional<ScenarioStep> step = ParseScenarioLine(line);
        if (!step)
            continue;
        const auto delay = std::chrono::milliseconds(step->delayMs > 0 ? step->delayMs : 0);
        m_Timer.SetDue(delay);
        if (!m_Running)
            break;
        m_Timer.Wait();
        m_Inbound.Push(step->frame);
        ++m_Queued;
        queuedThisPass = true;
    }
}
