#include "core/link/server_sinks.h"

#include <limits>
#include <span>

SinkTarget QueueSinkTarget(platform::GuiQueue<CPackFrame>& queue, std::function<void()> framesArrived)
{
    SinkTarget target;
    target.deliver = [&queue, arrived = std::move(framesArrived)](const CPackFrame& frame) {
        queue.Push(frame);
        if (arrived)
            arrived();
    };
    return target;
}

void CSinkDelivery::Deliver(int channel, std::int32_t length, const std::uint8_t* bytes)
{
    ++m_Received;
    const std::size_t count = (bytes != nullptr && length > 0) ? static_cast<std::size_t>(length) : 0;
    CPackFrame frame;
    frame.Load(std::span<const std::uint8_t>(bytes, count), CPackFrame::kNoKind);
    frame.SetChannel(channel);
    if (m_Target.deliver)
        m_Target.deliver(frame);
}

void CSinkDelivery::PassNotify(std::int32_t value) const
{
    if (m_Target.notify)
        m_Target.notify(value);
}

void CSinkDelivery::PassLost() const
{
    if (m_Target.lost)
        m_Target.lost();
}

HRESULT CReceive::ReceivePack(std::int32_t channel, std::int32_t length, const std::uint8_t* bytes)
{
    Deliver(channel, length, bytes);
    return S_OK;
}

HRESULT CReceive::Notify(std::int32_t value)
{
    PassNotify(value);
    return S_OK;
}

HRESULT CReceivePro::ReceivePack(std::int32_t index, std::int32_t length, const std::uint8_t* bytes)
{
    if (index < 0 || index > std::numeric_limits<int>::max() - kManagerChannelBase) {
        ++m_Rejected;
        return S_OK;
    }
    Deliver(index + kManagerChannelBase, length, bytes);
    return S_OK;
}

HRESULT CReceivePro::Notify(std::int32_t value)
{
    PassNotify(value);
    return S_OK;
}
