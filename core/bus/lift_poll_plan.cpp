#include "core/bus/lift_poll_plan.h"

#include <algorithm>

namespace bus {
namespace {

PollRequest Request(PollAction action, DeviceSubCommand sub, int format = -1, int period = 0)
{
    PollRequest request;
    request.action = action;
    request.sub = sub;
    request.period = period;
    if (format >= 0) {
        request.block[0] = static_cast<std::uint8_t>(format);
        request.blockSize = request.block.size();
    }
    return request;
}

PollRequest Ask(DeviceSubCommand sub, int format = -1) { return Request(PollAction::Ask, sub, format); }

bool Subscribes(const PollInputs& inputs) noexcept { return inputs.capable && inputs.type != 6; }

// Format 0 holds the main state and the floors; formats 1 and 2 the main state of their format.
void AddSubscriptions(std::vector<PollRequest>& out, int format, int period)
{
    if (format == 0) {
        out.push_back(Request(PollAction::Subscribe, DeviceSubCommand::MainState, -1, period));
        out.push_back(Request(PollAction::Subscribe, DeviceSubCommand::Floors, -1, period));
    } else if (format == 1 || format == 2) {
        out.push_back(Request(PollAction::Subscribe, DeviceSubCommand::MainState, format, period));
    }
}

void AddProbes(std::vector<PollRequest>& out)
{
    out.push_back(Ask(DeviceSubCommand::MainState, 2));
    out.push_back(Ask(DeviceSubCommand::MainState, 1));
    out.push_back(Ask(DeviceSubCommand::MainState));
}

} // namespace

std::array<PollRequest, 2> IdentificationRequests()
{
    return {Ask(DeviceSubCommand::Identification), Request(PollAction::AskState, DeviceSubCommand::Unknown)};
}

PollPlan PlanPollRound(const PollInputs& in)
{
    PollPlan plan;
    plan.period = in.longPeriodForType12 && in.type == 12 ? kLongSubscriptionPeriod : kSubscriptionPeriod;
    auto& out = plan.requests;
    if (in.round < 2 || in.format < 0) {
        if (in.round < 5)
            AddProbes(out);
        out.push_back(Ask(DeviceSubCommand::Floors));
    } else if (Subscribes(in)) {
        AddSubscriptions(out, in.format, plan.period);
        plan.subscribes = true;
    } else if (in.format == 0) {
        out.push_back(Ask(DeviceSubCommand::MainState));
        out.push_back(Ask(DeviceSubCommand::Floors));
    } else {
        out.push_back(Ask(DeviceSubCommand::MainState, in.format));
    }
    if (!in.identified)
        for (const PollRequest& r : IdentificationRequests())
            out.push_back(r);
    if (!in.slotAnswered)
        out.push_back(Request(PollAction::AskSlotReport, DeviceSubCommand::Unknown));
    return plan;
}

std::vector<PollRequest> PlanSubscriptionEnd(const PollInputs& inputs)
{
    std::vector<PollRequest> out;
    if (Subscribes(inputs))
        AddSubscriptions(out, inputs.format, 0);
    return out;
}

void SendSubscriptionEnd(const PollInputs& inputs, const std::function<void(const PollRequest&)>& send,
                         const std::function<void()>& flush)
{
    const std::vector<PollRequest> end = PlanSubscriptionEnd(inputs);
    if (end.empty())
        return;
    for (const PollRequest& request : end)
        send(request);
    flush();
}

std::string PollRequestText(const PollRequest& r)
{
    switch (r.action) {
    case PollAction::AskState:
        return "AskState";
    case PollAction::AskSlotReport:
        return "AskSlotReport";
    case PollAction::Ask:
    case PollAction::Subscribe:
        break;
    }
    std::string text = r.action == PollAction::Ask ? "Ask " : "Subscribe ";
    text += DeviceSubCommandName(r.sub);
    if (r.blockSize > 0)
        text += " [" + std::to_string(r.block[0]) + "]";
    if (r.action == PollAction::Subscribe)
        text += " " + std::to_string(r.period) + " s";
    return text;
}

bool SendDeviceRequest(CDev& device, int kind, DeviceSubCommand sub, std::span<const std::uint8_t> data)
{
    return device.SendCommand(kind, PackCommand::DeviceRequest, static_cast<int>(sub), data);
}

int SubscriptionPeriodCode(int periodSeconds) noexcept
{
    if (periodSeconds <= 0)
        return 0;
    const int period = std::min(periodSeconds, kLongestSubscriptionPeriod);
    return ((period - 1) / 20 + 1) & 0x0F;
}

CPack BuildSubscription(int dstModule, int dstSlot, int ownModule, int ownSlot, int address, int periodSeconds,
                        int subCommand, std::span<const std::uint8_t> data) noexcept
{
    const int groups = data.empty() ? 0 : ((static_cast<int>(data.size()) - 1) / 4 + 1) & 3;
    std::array<std::uint8_t, 7 + 12> payload{};
    const SextetPair own = PackPair(ownModule, ownSlot);
    payload[0] = 2;
    payload[1] = own.first;
    payload[2] = own.second;
    payload[3] = static_cast<std::uint8_t>(SubscriptionPeriodCode(periodSeconds));
    payload[4] = static_cast<std::uint8_t>(groups);
    const SextetPair target = PackPair(address, subCommand);
    payload[5] = static_cast<std::uint8_t>(target.first | (subCommand > 15 ? 0x20 : 0));
    payload[6] = target.second;
    for (int i = 0; i < 4 * groups; ++i)
        payload[7 + static_cast<std::size_t>(i)] =
            i < static_cast<int>(data.size()) ? data[static_cast<std::size_t>(i)] : 0;
    CPack pack;
    pack.BuildShort(dstModule, dstSlot, ownModule, ownSlot, PackCommand::Subscription,
                    std::span<const std::uint8_t>(payload.data(), 7 + 4 * static_cast<std::size_t>(groups)));
    return pack;
}

bool SendPollRequest(CDev& device, int kind, const PollRequest& request)
{
    switch (request.action) {
    case PollAction::Ask:
        return SendDeviceRequest(device, kind, request.sub, request.Data());
    case PollAction::AskState:
        return device.SendCommand(kind, PackCommand::UnitRequest, kStateRecordUnitRequest);
    case PollAction::Subscribe:
    case PollAction::AskSlotReport:
        break;
    }
    CSlot* slot = device.m_Slot;
    const CPult* subnet = slot != nullptr ? slot->Subnet() : nullptr;
    if (subnet == nullptr || slot->m_Module == nullptr)
        return false;
    CPack pack;
    if (request.action == PollAction::Subscribe)
        pack = BuildSubscription(slot->m_Module->m_Number, slot->m_Number, subnet->m_OwnModule, subnet->m_OwnSlot,
                                 device.m_Number, request.period, static_cast<int>(request.sub), request.Data());
    else
        pack.BuildShort(slot->m_Module->m_Number, slot->m_Number, subnet->m_OwnModule, subnet->m_OwnSlot,
                        PackCommand::SlotReportRequest, std::span<const std::uint8_t>());
    return slot->AddPack(kind, pack, device.m_DirectChannel);
}

} // namespace bus
