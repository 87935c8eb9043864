#include "tools/vocalis/vocalis_session.h"

#include "core/bus/self_test_pack.h"
#include "core/text/text_format.h"
#include "platform/text.h"
#include "tools/vocalis/vocalis_ids.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vocalis {

namespace {

constexpr int kSubIdentify = 0;
constexpr int kSubNvram = 15;
constexpr int kValuesBytes = 33; // the op-8 reply's 44 data sextets

constexpr const char* kSpinner[] = {" -", " \\", " |", " /"};

platform::Duration Divide(platform::Duration period, double scale)
{
    const auto ms = std::chrono::duration<double, std::milli>(period).count() / scale;
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(ms)));
}

} // namespace

Timing Timing::Scaled(double scale) const
{
    Timing t = *this;
    if (scale <= 1.0)
        return t;
    t.spinner = Divide(spinner, scale);
    t.resend = Divide(resend, scale);
    t.write = Divide(write, scale);
    return t;
}

std::optional<double> ParseTimeScale(const std::string& text)
{
    const auto value = platform::ParseNumber<long>(text, 1, 1000);
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

CVocalisSession::CVocalisSession(IRequests& requests, ITimers& timers, IHost& host, TextLoader texts,
                                 std::string baseTitle, int channel, int module, int slot, int address, Timing timing)
    : m_Requests(requests), m_Timers(timers), m_Host(host), m_Texts(std::move(texts)),
      m_BaseTitle(std::move(baseTitle)), m_Channel(channel), m_Module(module), m_Slot(slot), m_Address(address),
      m_Timing(timing)
{
    m_View.title = m_BaseTitle;
}

std::string CVocalisSession::Text(int id) const { return m_Texts ? m_Texts(id) : std::string(); }

bool CVocalisSession::IsCriterionValid(bool enabled) const noexcept
{
    return m_View.criterion >= 1 && m_View.criterion <= 100 && m_StateKnown && (m_NvramState == kActive || enabled);
}

void CVocalisSession::Refresh()
{
    m_View.criterionValid = IsCriterionValid(m_View.enabled);
    m_View.saveEnabled = m_SaveAllowed && m_Pending.empty();
    m_Host.Changed();
}

void CVocalisSession::Open(bool linked)
{
    if (!linked) {
        m_Phase = Phase::Idle;
        m_Failed = true;
        Refresh();
        return;
    }
    m_Phase = Phase::Identifying;
    m_Timers.Start(TimerId::Spinner, m_Timing.spinner);
    m_Requests.Identify();
    m_Timers.Start(TimerId::Identify, m_Timing.resend);
    Refresh();
}

void CVocalisSession::KillAll()
{
    for (TimerId id : {TimerId::Spinner, TimerId::Identify, TimerId::Query, TimerId::Write})
        m_Timers.Kill(id);
}

void CVocalisSession::Fail(int textId)
{
    KillAll();
    m_Phase = Phase::Closed;
    m_Failed = true;
    m_Host.Box(Text(textId), BoxButtons::Ok, BoxIcon::Error);
    m_Host.Close();
}

void CVocalisSession::OnTimer(TimerId id)
{
    if (m_Phase == Phase::Closed || m_Phase == Phase::Idle)
        return;
    switch (id) {
    case TimerId::Spinner:
        if (m_QueryAnswered)
            return;
        if (m_SpinnerCount < m_Timing.spinnerTicks) {
            ++m_SpinnerCount;
            m_View.title = m_BaseTitle + kSpinner[m_SpinnerCount % 4];
            Refresh();
            return;
        }
        Fail(m_Identified ? vocalis::ids::kNoSelfTest : vocalis::ids::kNoAnswer);
        return;
    case TimerId::Identify:
        m_Requests.Identify();
        return;
    case TimerId::Query: {
        m_Requests.SelfTest(kOpQuery, {});
        return;
    }
    case TimerId::Write:
        OnWriteTick();
        return;
    }
}

void CVocalisSession::OnFrame(const CPackFrame& frame)
{
    if (frame.Channel() != m_Channel) {
        ++m_Ignored;
        return;
    }
    if (!frame.IsValid()) {
        ++m_Ignored;
        return;
    }
    CPack pack;
    for (auto packs = frame.Packs(); packs.Next(pack) && m_Phase != Phase::Closed;)
        OnPack(pack);
}

void CVocalisSession::OnPack(const CPack& pack)
{
    if (m_Phase == Phase::Closed || m_Phase == Phase::Idle)
        return;
    if (pack.m_SrcModule != m_Module || pack.m_SrcSlot != m_Slot || pack.m_Address != m_Address ||
        pack.Command() != PackCommand::DeviceReply) {
        ++m_Ignored;
        return;
    }
    switch (pack.m_SubCommand) {
    case kSubIdentify:
        OnIdentify(pack);
        return;
    case kSelfTestSubCommand:
        OnSelfTest(pack);
        return;
    case kSubNvram:
        OnWordAccess(pack);
        return;
    default:
        ++m_Ignored;
        return;
    }
}

void CVocalisSession::OnIdentify(const CPack& pack)
{
    if (m_Phase != Phase::Identifying) {
        ++m_OutOfTurn;
        return;
    }
    if (!pack.IsConfirmed()) {
        Fail(vocalis::ids::kNoAnswer);
        return;
    }
    const int type = pack.GetByte(2);
    if (type != kTypeMiral && type != kTypeGarna) {
        Fail(vocalis::ids::kNotMiral);
        return;
    }
    if ((pack.GetByte(4) & 0x04) == 0) {
        Fail(vocalis::ids::kNoSelfTest);
        return;
    }
    m_Identified = true;
    m_Phase = Phase::Querying;
    m_Timers.Kill(TimerId::Identify);
    m_Requests.SelfTest(kOpQuery, {});
    m_Timers.Start(TimerId::Query, m_Timing.resend);
}

void CVocalisSession::OnSelfTest(const CPack& pack)
{
    // Self-test requests go only to an identified unit: the query while querying, op 8 once
    // the self-test is known to be there.
    const int op = pack.IsConfirmed() ? pack.GetByte(2) : -1;
    const bool asked = op < 0
        ? m_Phase == Phase::Querying || m_Phase == Phase::Ready
        : (op == kOpQuery && m_Phase == Phase::Querying) || (op == kOpValues && m_Phase == Phase::Ready);
    if (!asked) {
        if (op < 0 || op == kOpQuery || op == kOpValues)
            ++m_OutOfTurn;
        else
            ++m_Ignored;
        return;
    }
    if (op < 0) {
        Fail(vocalis::ids::kNoSelfTest);
        return;
    }
    if (op == kOpQuery) {
        m_QueryAnswered = true;
        m_Timers.Kill(TimerId::Spinner);
        m_Timers.Kill(TimerId::Query);
        m_View.title = m_BaseTitle;
        if ((pack.GetByte(4) & 0x10) == 0) {
            Fail(vocalis::ids::kNoSelfTest);
            return;
        }
        m_Phase = Phase::Ready;
        Refresh();
        m_Requests.SelfTest(kOpValues, {});
        return;
    }
    std::array<std::uint8_t, kValuesBytes> bytes{};
    pack.GetPayloadBytes(bytes);
    m_View.valuesKnown = true;
    m_View.criterion = bytes[1];
    m_View.measured = bytes[2];
    m_View.average = bytes[3];
    m_View.attemptsLeft = bytes[4];
    m_View.enabled = IsCriterionValid(m_View.enabled);
    Refresh();
    m_Host.Beep();
    if (!m_StateKnown) {
        m_WordAsked = true;
        m_Requests.ReadWord(kStateWord);
    }
}

void CVocalisSession::OnWordAccess(const CPack& pack)
{
    int address = 0;
    std::uint16_t value = 0;
    std::uint8_t kind = 0;
    if (!pack.IsConfirmed() || !pack.GetWordReply(address, value, kind)) {
        ++m_Ignored;
        return;
    }
    if (kind == 1) {
        if (!m_WordAsked || address != kStateWord) {
            ++m_OutOfTurn;
            return;
        }
        m_WordAsked = false;
        m_StateKnown = true;
        m_NvramState = value >> 8;
        m_View.enabled = IsCriterionValid(m_View.enabled);
        m_View.measureEnabled = m_View.enabled;
        m_View.readEnabled = true;
        m_View.checkEnabled = true;
        Refresh();
        return;
    }
    // The echo of a byte write: it confirms the pending write of that byte and value.
    const auto it = std::find(m_Pending.begin(), m_Pending.end(), ByteWrite{address, static_cast<std::uint8_t>(value)});
    if (it == m_Pending.end()) {
        ++m_OutOfTurn;
        return;
    }
    if (it->address == kStateByte)
        m_NvramState = it->value;
    m_Pending.erase(it);
    if (!m_Pending.empty())
        return;
    m_Timers.Kill(TimerId::Write);
    Refresh();
    if (m_SavingEnables)
        m_Host.Box(Text(vocalis::ids::kSavedEnabled), BoxButtons::Ok, BoxIcon::Information);
    else
        m_Host.Box(Text(vocalis::ids::kSavedDisabled), BoxButtons::Ok, BoxIcon::Information);
}

void CVocalisSession::OnWriteTick()
{
    if (m_Pending.empty()) {
        m_Timers.Kill(TimerId::Write);
        return;
    }
    if (m_Resends < kWriteResends) {
        ++m_Resends;
        m_Requests.WriteBytes(m_Pending);
        return;
    }
    m_Timers.Kill(TimerId::Write);
    const int address = m_Pending.front().address;
    m_Pending.clear();
    // The user may try again.
    m_SaveAllowed = true;
    Refresh();
    m_Host.Box(FormatText(Text(vocalis::ids::kNoByteAnswer), {std::int64_t{address}}), BoxButtons::Ok, BoxIcon::Error);
}

void CVocalisSession::OnReadValues()
{
    if (m_Phase == Phase::Ready && m_View.readEnabled)
        m_Requests.SelfTest(kOpValues, {});
}

void CVocalisSession::OnMeasure()
{
    if (m_Phase != Phase::Ready || !m_View.measureEnabled)
        return;
    const std::uint8_t data[] = {kMeasureData};
    m_Requests.SelfTest(kOpValues, data);
}

void CVocalisSession::OnEnableClicked(bool checked)
{
    if (m_Phase != Phase::Ready || !m_View.checkEnabled)
        return;
    m_View.enabled = checked;
    m_View.criterion = checked ? kDefaultCriterion : 0;
    m_View.valuesKnown = true;
    m_View.measureEnabled = m_View.enabled;
    m_SaveAllowed = true;
    Refresh();
}

void CVocalisSession::OnCriterionDragged(int criterion)
{
    criterion = std::clamp(criterion, 1, 100);
    if (m_Phase != Phase::Ready || criterion == m_View.criterion || !m_View.criterionValid)
        return;
    m_View.criterion = criterion;
    m_SaveAllowed = true;
    Refresh();
}

void CVocalisSession::OnSaveCriterion()
{
    if (m_Phase != Phase::Ready || !m_SaveAllowed || !m_Pending.empty())
        return;
    std::vector<ByteWrite> writes;
    if (m_View.enabled) {
        const bool activate = m_NvramState != kActive;
        if (activate &&
            m_Host.Box(Text(vocalis::ids::kAskActivate), BoxButtons::YesNo, BoxIcon::Question) != BoxAnswer::Yes)
            return;
        writes.push_back({kCriterionByte, static_cast<std::uint8_t>(m_View.criterion)});
        if (activate)
            writes.push_back({kStateByte, kActive});
    } else {
        writes.push_back({kCriterionByte, 0});
    }
    m_SavingEnables = m_View.enabled;
    m_SaveAllowed = false;
    m_Pending = writes;
    m_Resends = 0;
    Refresh();
    m_Requests.WriteBytes(writes);
    m_Timers.Start(TimerId::Write, m_Timing.write);
}

} // namespace vocalis
