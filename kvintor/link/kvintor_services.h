#pragma once

// What Kvintor's application object owns below the windows: both logs, the root and its
// subnet, the two queues and the port driver, the port settings and list, the receiver that
// is told of new frames, the answer-seen flag of the port search, and the notices.

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/bus_subnet.h"
#include "kvintor/link/bus_timing.h"
#include "kvintor/link/comm.h"
#include "kvintor/link/serial_queues.h"
#include "platform/clock.h"
#include "platform/micro_delay.h"
#include "platform/serial_port.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KvintorServices {
public:
    struct Options {
        platform::SerialPort* port = nullptr; // null: the termios port
        BusTiming timing;
        platform::Clock* clock = nullptr; // null: the system clock
        platform::MicroDelay* delay = nullptr;
        int logKeepCount = 0; // 0: every log file is kept
        // The termios port's modem lines emulated on every port, not only on a pseudo-terminal.
        bool emulateModemLines = false;
    };

    explicit KvintorServices(Options options);
    ~KvintorServices();
    KvintorServices(const KvintorServices&) = delete;
    KvintorServices& operator=(const KvintorServices&) = delete;

    // Folders LogTool/, BadTool/, NVRAM/ under the data root, both logs, "Start", the tree.
    void Start(const std::filesystem::path& dataRoot);
    // Closes the port and writes "Stop".
    void Stop();

    // The receiver of "frames waiting" (the active dialog); null: nobody is told.
    void SetFrameReceiver(std::function<void()> notify);
    // "Frames waiting" to the receiver, from the input thread.
    void NotifyFramesReceived();
    // Takes every waiting frame through the subnet's receive step and hands the packs of each
    // frame that is not a repeat to `onPack`, in order; how a receive loop without a window
    // (tests, benchmarks) drains the queue. With `wait`, it first waits that long for a frame
    // to come. The number of packs handed.
    int DeliverReceived(const std::function<void(const CPack&)>& onPack, platform::Duration wait = {});

    // A notice n as if (module, slot) had sent it: a command-31 pack queued in
    // ReceivedQueue (no notification: the running receive loop takes it), and two lines in
    // the error log.
    void RaiseNotice(int module, int slot, int notice);

    // Opens the port with the current name and speed.
    bool Open(int& code, std::string& message);
    void Close();
    bool IsOpen() const { return m_Comm->IsOpen(); }
    // The connect tail: own module 0, tree rebuilt, the identification request to all.
    void ConnectTail();

    std::string m_PortName = "COM1";
    int m_Speed = 9600;
    std::vector<std::string> m_PortList;
    std::atomic<bool> m_AnswerSeen{false};

    CComFile& Traffic() { return m_Traffic; }
    CBadLog& Errors() { return m_Errors; }
    CDispTool& Root() { return m_Root; }
    CBusSubnet& Subnet() { return *m_Subnet; }
    CComm& Comm() { return *m_Comm; }
    SerialOutQueue& OutQueue() { return m_Out; }
    ReceivedQueue& Received() { return m_Received; }
    const BusTiming& Timing() const { return m_Timing; }
    platform::Clock& Clock() { return *m_Clock; }
    const std::filesystem::path& DataRoot() const { return m_DataRoot; }

private:
    BusTiming m_Timing;
    platform::Clock* m_Clock;
    std::unique_ptr<platform::ModemLinesPort> m_OwnPort;
    int m_LinesLogged = -1; // which lines the log last named: 1 emulated, 0 the port's
    platform::SerialPort* m_Port;
    CComFile m_Traffic;
    CBadLog m_Errors;
    SerialOutQueue m_Out;
    ReceivedQueue m_Received;
    CDispTool m_Root;
    CBusSubnet* m_Subnet = nullptr;
    std::unique_ptr<CComm> m_Comm;
    std::mutex m_ReceiverLock;
    std::function<void()> m_Receiver;
    std::filesystem::path m_DataRoot;
};
