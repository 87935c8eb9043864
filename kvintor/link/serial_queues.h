#pragma once

// The two queues between the serial driver's threads and the rest of the program.

#include "core/bus/pack_frame.h"
#include "platform/wait_queue.h"

#include <functional>

// An element of the frames waiting to go out.
struct SerialOutElement {
    CPackFrame frame;
    bool acknowledged = false;
    // Called once by the output thread when the frame has left the line (or could not be
    // written): its station queue counts its wait from then.
    std::function<void()> onWire;
};

// Frames waiting to go out, filled by the station queues, emptied by the output thread, which
// Stop wakes for the end of the driver.
class SerialOutQueue final : public platform::WaitQueue<SerialOutElement> {
public:
    using Element = SerialOutElement;
};

// A received frame with the link layer's verdict, taken on the input thread.
struct ReceivedFrame {
    CPackFrame frame;
    // The station's ident was the same as last time: acknowledged again, packs to be skipped.
    bool repeat = false;
    // Made by the program itself (a notice): no link-layer step applies to it.
    bool synthetic = false;
};

// Good frames received, filled by the input thread (and by the program's own notices),
// drained by the user-interface thread with TryPop, emptied when the port closes. Consumers
// are told by a post.
class ReceivedQueue final : public platform::WaitQueue<ReceivedFrame> {
public:
    // Drained on the GUI thread, which never waits without a limit.
    bool Pop(ReceivedFrame&) = delete;
};
