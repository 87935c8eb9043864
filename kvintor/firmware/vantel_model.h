#pragma once

// The firmware dialog's work, without the window: one loader row and eight page rows, each
// with at most one worker thread that speaks the IAP protocol with the equipment, the
// decoding of the answers, and the page locks. The window shows what the view is told and
// hands in the received packs; workers never touch the window.

#include "kvintor/firmware/firmware_image.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kvintor/firmware/iap_protocol.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/named_lock.h"

class CPack;

enum VantelJob { VJ_NONE = 0, VJ_DETECT = 1, VJ_ERASE = 2, VJ_ACTIVATE = 3, VJ_LOAD = 4, VJ_READ_PAGES = 5 };
enum PageRowState { PRS_NONE = 0, PRS_ERASABLE = 1, PRS_EMPTY = 2, PRS_IMAGE = 3 };

inline constexpr int kVantelRows = 9; // row 0 the loader, rows 1..8 the pages

struct VantelTiming {
    std::chrono::milliseconds reply{30000};     // one wait for an answer
    std::chrono::milliseconds detect{2000};     // one wait for an identification
    std::chrono::milliseconds readPause{1000};  // device mode, after updating the page states
    std::chrono::milliseconds erasePause{2000}; // device mode, after an erase, a load, an error
    std::chrono::milliseconds activatePagePause{3000};
    std::chrono::milliseconds activateLoaderPause{5000};
    // The longest wait for a busy device to report ready before the job gives up.
    std::chrono::milliseconds busyCeiling{600000};
};

// How the rows reach the equipment. Every call sends and flushes at once (kind byte 16).
class VantelLink {
public:
    virtual ~VantelLink() = default;
    // Device mode: command 58 sub-function 17 to the device; slot mode: command 46 with the
    // marker 1 to the slot.
    virtual bool SendIap(std::span<const std::uint8_t> request) = 0;
    // Device mode: command 58 sub-function 0; slot mode: the short command 40, and with
    // `slotStatus` also the short command 56 with data 0.
    virtual bool SendIdentification(bool slotStatus) = 0;
};

// What one row shows.
struct VantelRowDisplay {
    bool active = false; // the flag box
    bool flagEnabled = false;
    std::string stateOrLength; // page rows
    std::string hardwarePart;
    std::string softwarePart;
    std::string descriptor; // page rows
    bool buttonEnabled = false;
    std::string buttonText;
    bool operator==(const VantelRowDisplay&) const = default;
};

// Told from the GUI thread and from workers alike; the window marshals to its own thread
// and never blocks a worker.
class VantelView {
public:
    virtual ~VantelView() = default;
    virtual void ShowRow(int row, const VantelRowDisplay& display) = 0;
    virtual void SetStatus(int row, const std::string& text) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // A failure for the user: a line in the error log (with the system's text when `code`
    // is not 0, then the bytes of `dump` in hexadecimal) and an error box with the text.
    virtual void Report(const std::string& text, int code, std::span<const std::uint8_t> dump = {}) = 0;
    // A line in the error log only.
    virtual void LogLine(const std::string& line) = 0;
    // The row's worker has ended (its button may change again).
    virtual void JobEnded(int row) = 0;
};

struct VantelTarget {
    int module = 0;
    int slot = 0;
    int device = 0;          // bus address of the device in device mode; 0 in slot mode
    bool deviceMode = false; // a device was given
};

class VantelModel {
public:
    VantelModel(VantelTarget target, VantelLink& link, VantelView& view, std::filesystem::path lockFolder,
                VantelTiming timing = {}, platform::Clock& clock = platform::SystemClock::Instance());
    ~VantelModel(); // closes
    VantelModel(const VantelModel&) = delete;
    VantelModel& operator=(const VantelModel&) = delete;

    // Shows every row disabled, sets the title, starts the detection on the loader row.
    void Open();
    // Ends every worker (cancelled, woken, joined); no box is shown for a cancelled job.
    void Close();

    // A pack received from the bus (after the link layer's checks), on the GUI thread.
    void OnPack(const CPack& pack);

    // --- User actions; each answers what the window must say, if anything. ---
    enum class Action {
        Started,
        NotPresent,      // "Страница отсутствует в устройстве"
        AskCancel,       // the row runs: "Отменить операцию ?"
        ChooseFile,      // an empty page: choose an image, then Load
        ShowMenu,        // an image, not active: erase or activate
        AskErase,        // an erasable page: confirm, then Erase
        AskActivate,     // the loader: confirm, then Activate(0)
        PageBusy,        // "Страница занята"
        ActivateBlocked, // "Активация не возможна - производятся действия с другими страницами"
        ImageRefused,    // the file was refused here (reported); nothing was sent
        Nothing,
    };
    // Page action button n (1..8).
    Action PageAction(int page);
    // Loader action button.
    Action LoaderAction();
    // Refresh button: reads the pages when the loader row is idle.
    void Refresh();
    // Reads the image first: a file refused here is reported and puts nothing on the wire.
    Action Load(int page, const std::filesystem::path& image);
    Action Erase(int page);
    Action Activate(int row); // 0: the loader
    // Asynchronous: the row's worker ends soon after; JobEnded tells when.
    void Cancel(int row);

    // --- State for the window and tests. ---
    bool IsRunning(int row) const;
    PageRowState RowState(int row) const;
    int PageCount() const;
    int LoaderHardwarePart() const;
    bool IapSupported() const { return m_IapSupported.load(); }
    bool Busy() const { return m_Busy.load(); }
    const VantelTarget& Target() const { return m_Target; }
    VantelRowDisplay RowDisplay(int row) const;

private:
    struct Row;
    friend struct Row;

    Action StartJob(int row, VantelJob job, std::filesystem::path image = {}, FirmwareImage loaded = {});
    // Load and erase: the page's own lock, then the job.
    Action StartPageJob(int page, VantelJob job, const std::filesystem::path& image = {}, FirmwareImage loaded = {});
    enum class LockResult { Taken, Busy, Refused };
    // Refused: the lock folder or file is not private to the user; the view was told why.
    LockResult TakeLock(Row& row, int page);
    void ReleaseLocks(Row& row);
    void Worker(Row& row);
    void RunJob(Row& row);
    void Detect(Row& row);
    void ReadAllPages(Row& row, bool updateFirst);
    void Erase(Row& row);
    void Activate(Row& row);
    void LoadImage(Row& row);
    void AfterError(Row& row);
    // The action button of an idle row, by its state (the model's mutex held).
    void IdleButton(Row& row);

    void SendRequest(Row& row, std::span<const std::uint8_t> request);
    void SendShort(Row& row, IapOp op, int page);
    void Resend(Row& row);
    void WaitReply(Row& row, const std::string& noAnswer);
    // False when cancelled or closed.
    bool WaitWhileBusy(Row& row);
    // True when woken by an answer or a cancel before the limit.
    bool WaitReplyOrCancel(Row& row, std::chrono::milliseconds limit);
    // Pauses; false when the row was cancelled or the model closed meanwhile.
    bool Pause(Row& row, std::chrono::milliseconds d);
    [[noreturn]] void EndQuietly();
    void CheckCancel(Row& row);

    void OnDeviceAnswer(const CPack& pack);
    void OnNodeAnswer(const CPack& pack);
    void DecodeForAllRows(const IapAnswer& answer, bool refused, std::span<const std::uint8_t> dump);
    // True when the answer is the row's awaited one: its worker is to be woken.
    bool DecodeAnswer(int rowIndex, const IapAnswer& answer, bool refused, std::span<const std::uint8_t> dump);
    void ShowGeneral(const IapGeneral& general);
    void ShowDescriptor(int row, const PageDescriptor& d);
    void Show(int row, const VantelRowDisplay& display);
    void WakeAwaiting(int awaited);
    void SetBusy(bool busy);
    std::string JobLine(const char* what, int page) const;

    const VantelTarget m_Target;
    VantelLink& m_Link;
    VantelView& m_View;
    const std::filesystem::path m_LockFolder;
    const VantelTiming m_Timing;
    platform::Clock& m_Clock;

    mutable std::mutex m_Mutex; // the rows' answer fields, displays and the page data
    platform::Event m_NotBusy;
    std::atomic<bool> m_Busy{false};
    std::atomic<bool> m_Open{false};
    std::atomic<bool> m_IapSupported{false};
    int m_PageCount = 0;
    int m_LoaderInactive = 0;
    int m_LoaderHardware = 0;
    int m_DeviceType = 0;
    int m_DeviceSubtype = 0;
    std::array<std::unique_ptr<Row>, kVantelRows> m_Rows;
};
