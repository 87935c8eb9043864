// Kvintor's link layer behind the serial input: any byte stream, cut into reads of any size,
// queues only valid frames from other stations, with the marks and idents taken by the link
// layer's receive step.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "kvintor/link/bus_subnet.h"
#include "kvintor/link/comm.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::TermiosSerialPort unopened;
    SerialOutQueue out;
    ReceivedQueue received;
    BusTiming timing;
    platform::ManualClock clock;
    CBusSubnet subnet(out, timing, clock, nullptr);
    CComm comm({unopened, out, received, nullptr, nullptr, timing});
    comm.SetFrameFilter([&](ReceivedFrame& item) { subnet.LinkLayerStep(item); });
    fuzz::FuzzInput in(data, size);
    while (!in.Empty())
        comm.HandleInput(in.Take(1 + in.Byte() % 64));
    for (ReceivedFrame item; received.TryPop(item);) {
        FUZZ_CHECK(item.frame.IsValid());
        FUZZ_CHECK(item.frame.GetSourceNibble() != 8);
        FUZZ_CHECK(item.frame.Length() <= CPackFrame::kMaxLength);
    }
    return 0;
}
