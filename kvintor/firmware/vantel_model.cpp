#include "kvintor/firmware/vantel_model.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "core/bus/error_xml.h"
#include "core/bus/pack.h"
#include "core/text/kind_names.h"
#include "kvintor/firmware/firmware_image.h"

namespace {

constexpr int kAwaitNone = -1;
constexpr int kAwaitIdentification = 0;
constexpr int kAwaitIap = 17;
constexpr int kMaxSends = 5;
constexpr int kDetectTries = 5;
constexpr const char* kPlaceholder = "**************";

constexpr int kSubIdentification = 0;
constexpr int kSubIap = 17;

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The data sextets of a pack from data byte n on.
std::span<const std::uint8_t> DataFrom(const CPack& pack, int n)
{
    const auto bytes = pack.Bytes();
    const std::size_t at = static_cast<std::size_t>(6 + n);
    return at < bytes.size() ? bytes.subspan(at) : std::span<const std::uint8_t>();
}

VantelRowDisplay AbsentPage()
{
    VantelRowDisplay d;
    d.buttonText = kvintor::Text(kvintor::ids::kAbsentState);
    return d;
}

} // namespace

struct VantelModel::Row {
    explicit Row(int n, platform::Clock& clock)
        : number(n), reply(platform::ResetMode::Manual, false, clock),
          cancelled(platform::ResetMode::Manual, false, clock)
    {
    }

    const int number;
    VantelJob job = VJ_NONE;
    std::thread thread;
    std::atomic<bool> running{false};
    platform::Event reply;
    platform::Event cancelled; // set by Cancel and Close; wakes every wait of the worker
    std::atomic<bool> cancel{false};
    std::vector<std::unique_ptr<platform::NamedLock>> locks;
    std::filesystem::path image;
    FirmwareImage loaded; // the image of a load, read before the job starts

    // Guarded by the model's mutex.
    int awaited = kAwaitNone;
    int op = 0;
    int page = 0;
    bool malformed = false;
    bool refused = false;
    bool error = false;
    bool answered = false; // an answer to the outstanding request has come
    std::vector<std::uint8_t> request;
    int reported = -1;
    int sent = 0;
    bool last = false;
    PageRowState state = PRS_NONE;
    bool active = false;
    bool errorFlag = false; // the last answer for this row carried the error bit
    VantelRowDisplay display;

    int Page() const { return number; }
};

VantelModel::VantelModel(VantelTarget target, VantelLink& link, VantelView& view, std::filesystem::path lockFolder,
                         VantelTiming timing, platform::Clock& clock)
    : m_Target(target), m_Link(link), m_View(view), m_LockFolder(std::move(lockFolder)), m_Timing(timing),
      m_Clock(clock), m_NotBusy(platform::ResetMode::Manual, true, clock)
{
    for (int i = 0; i < kVantelRows; ++i)
        m_Rows[static_cast<std::size_t>(i)] = std::make_unique<Row>(i, clock);
}

VantelModel::~VantelModel() { Close(); }

void VantelModel::Open()
{
    if (m_Target.deviceMode) {
        char title[64];
        std::snprintf(title, sizeof title, "%d:%d:%d", m_Target.module, m_Target.slot, m_Target.device);
        m_View.SetTitle(title);
    } else {
        m_View.SetTitle(Format("%d:%d", m_Target.module, m_Target.slot));
    }
    VantelRowDisplay loader;
    loader.buttonText = kvintor::Text(kvintor::ids::kActivateAction);
    Show(0, loader);
    for (int i = 1; i < kVantelRows; ++i)
        Show(i, AbsentPage());
    m_Open = true;
    StartJob(0, VJ_DETECT);
}

void VantelModel::Close()
{
    m_Open = false;
    m_NotBusy.Set(); // a worker waiting for not-busy goes on and sees the close
    for (auto& row : m_Rows) {
        row->cancel = true;
        row->cancelled.Set();
        row->reply.Set();
    }
    for (auto& row : m_Rows) {
        if (row->thread.joinable())
            row->thread.join();
        ReleaseLocks(*row);
    }
}

// --- Actions ---------------------------------------------------------------------------

VantelModel::Action VantelModel::PageAction(int page)
{
    if (page < 1 || page >= kVantelRows || page > PageCount())
        return Action::NotPresent;
    Row& row = *m_Rows[static_cast<std::size_t>(page)];
    if (row.running)
        return Action::AskCancel;
    std::lock_guard lock(m_Mutex);
    switch (row.state) {
    case PRS_EMPTY:
        return Action::ChooseFile;
    case PRS_IMAGE:
        return row.active ? Action::Nothing : Action::ShowMenu;
    case PRS_ERASABLE:
        return Action::AskErase;
    case PRS_NONE:
        break;
    }
    return Action::Nothing;
}

VantelModel::Action VantelModel::LoaderAction() { return m_Rows[0]->running ? Action::AskCancel : Action::AskActivate; }

void VantelModel::Refresh()
{
    if (!m_Rows[0]->running)
        StartJob(0, VJ_READ_PAGES);
}

VantelModel::Action VantelModel::Load(int page, const std::filesystem::path& image)
{
    FirmwareImage loaded;
    try {
        loaded = FirmwareImage::Read(image);
    } catch (const ErrorXML& e) {
        m_View.Report(e.Text(), e.Code());
        return Action::ImageRefused;
    }
    return StartPageJob(page, VJ_LOAD, image, std::move(loaded));
}

VantelModel::Action VantelModel::Erase(int page) { return StartPageJob(page, VJ_ERASE); }

VantelModel::Action VantelModel::StartPageJob(int page, VantelJob job, const std::filesystem::path& image,
                                              FirmwareImage loaded)
{
    if (page < 1 || page >= kVantelRows)
        return Action::NotPresent;
    Row& row = *m_Rows[static_cast<std::size_t>(page)];
    if (row.running)
        return Action::Nothing;
    switch (TakeLock(row, page)) {
    case LockResult::Busy:
        return Action::PageBusy;
    case LockResult::Refused:
        return Action::Nothing;
    case LockResult::Taken:
        break;
    }
    return StartJob(page, job, image, std::move(loaded));
}

VantelModel::Action VantelModel::Activate(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= kVantelRows)
        return Action::NotPresent;
    Row& row = *m_Rows[static_cast<std::size_t>(rowIndex)];
    if (row.running)
        return Action::Nothing;
    // The page being activated is locked first, then every other one.
    std::vector<int> pages{rowIndex};
    for (int p = 1; p <= PageCount(); ++p)
        if (p != rowIndex)
            pages.push_back(p);
    for (int p : pages) {
        const LockResult taken = TakeLock(row, p);
        if (taken == LockResult::Taken)
            continue;
        ReleaseLocks(row);
        if (taken == LockResult::Refused)
            return Action::Nothing;
        return p == rowIndex ? Action::PageBusy : Action::ActivateBlocked;
    }
    return StartJob(rowIndex, VJ_ACTIVATE);
}

void VantelModel::Cancel(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= kVantelRows)
        return;
    Row& row = *m_Rows[static_cast<std::size_t>(rowIndex)];
    if (!row.running)
        return;
    row.cancel = true;
    row.cancelled.Set();
    row.reply.Set();
    m_View.SetStatus(rowIndex, kvintor::Text(kvintor::ids::kCancelledStatus));
}

VantelModel::LockResult VantelModel::TakeLock(Row& row, int page)
{
    const std::string name = m_Target.deviceMode ? PageLockName(m_Target.module, m_Target.slot, m_Target.device, page)
                                                 : PageLockName(m_Target.module, m_Target.slot, page);
    auto lock = std::make_unique<platform::NamedLock>(m_LockFolder, name);
    if (!lock->TryLock()) {
        if (lock->Error().empty())
            return LockResult::Busy;
        m_View.Report(lock->Error(), 0);
        return LockResult::Refused;
    }
    row.locks.push_back(std::move(lock));
    return LockResult::Taken;
}

void VantelModel::ReleaseLocks(Row& row) { row.locks.clear(); }

VantelModel::Action VantelModel::StartJob(int rowIndex, VantelJob job, std::filesystem::path image,
                                          FirmwareImage loaded)
{
    Row& row = *m_Rows[static_cast<std::size_t>(rowIndex)];
    if (row.running)
        return Action::Nothing;
    if (row.thread.joinable())
        row.thread.join(); // the previous worker has ended; only its thread is left
    row.job = job;
    row.image = std::move(image);
    row.loaded = std::move(loaded);
    row.cancel = false;
    row.cancelled.Reset();
    {
        std::lock_guard lock(m_Mutex);
        VantelRowDisplay d = row.display;
        if (job == VJ_ERASE || job == VJ_ACTIVATE) {
            d.buttonEnabled = false;
            d.buttonText = kvintor::Text(kvintor::ids::kNoActionButton);
        } else {
            d.buttonEnabled = true;
            d.buttonText = kvintor::Text(kvintor::ids::kCancelButton);
        }
        row.display = d;
    }
    m_View.ShowRow(rowIndex, RowDisplay(rowIndex));
    row.running = true;
    try {
        row.thread = std::thread([this, &row] { Worker(row); });
    } catch (const std::system_error& e) {
        row.running = false;
        ReleaseLocks(row);
        m_View.Report(kvintor::Text(kvintor::ids::kThreadNotStarted), e.code().value());
        return Action::Nothing;
    }
    return Action::Started;
}

// --- Worker ----------------------------------------------------------------------------

void VantelModel::IdleButton(Row& row)
{
    VantelRowDisplay& d = row.display;
    if (row.number == 0) {
        d.buttonText = kvintor::Text(kvintor::ids::kActivateAction);
        d.buttonEnabled = m_LoaderInactive != 0;
        return;
    }
    switch (row.state) {
    case PRS_NONE:
        d.buttonText = kvintor::Text(kvintor::ids::kAbsentState);
        d.buttonEnabled = false;
        break;
    case PRS_EMPTY:
        d.buttonText = kvintor::Text(kvintor::ids::kLoadButton);
        d.buttonEnabled = true;
        break;
    case PRS_IMAGE:
        d.buttonText =
            row.active ? kvintor::Text(kvintor::ids::kNoActionButton) : kvintor::Text(kvintor::ids::kMenuButton);
        d.buttonEnabled = !row.active;
        break;
    case PRS_ERASABLE:
        d.buttonText = kvintor::Text(kvintor::ids::kEraseButton);
        d.buttonEnabled = true;
        break;
    }
}

void VantelModel::Worker(Row& row)
{
    try {
        RunJob(row);
    } catch (const ErrorXML& e) {
        AfterError(row);
        if (!e.Text().empty())
            m_View.Report(e.Text(), e.Code());
    }
    {
        std::lock_guard lock(m_Mutex);
        row.awaited = kAwaitNone;
        row.op = 0;
        row.page = 0;
        IdleButton(row);
    }
    ReleaseLocks(row);
    row.loaded = {};
    row.running = false;
    m_View.ShowRow(row.number, RowDisplay(row.number));
    m_View.JobEnded(row.number);
}

void VantelModel::RunJob(Row& row)
{
    switch (row.job) {
    case VJ_DETECT:
        Detect(row);
        ReadAllPages(row, true);
        break;
    case VJ_READ_PAGES:
        ReadAllPages(row, true);
        break;
    case VJ_ERASE:
        Erase(row);
        break;
    case VJ_ACTIVATE:
        Activate(row);
        break;
    case VJ_LOAD:
        LoadImage(row);
        break;
    case VJ_NONE:
        break;
    }
}

void VantelModel::AfterError(Row& row)
{
    if (!m_Open || !m_IapSupported || row.cancel)
        return;
    SendShort(row, IapOp::Update, row.Page());
    if (m_Target.deviceMode && !Pause(row, m_Timing.erasePause))
        return;
    SendShort(row, IapOp::Descriptor, row.Page());
}

void VantelModel::EndQuietly() { throw ErrorXML(std::string(), 0); }

void VantelModel::CheckCancel(Row& row)
{
    if (row.cancel || !m_Open)
        EndQuietly();
}

bool VantelModel::Pause(Row& row, std::chrono::milliseconds d)
{
    row.cancelled.Wait(d);
    return !row.cancel && m_Open;
}

bool VantelModel::WaitReplyOrCancel(Row& row, std::chrono::milliseconds limit)
{
    // The cancel event stays set, so a cancel that came before the reply event was reset
    // for the request is not lost.
    platform::Waitable* objects[] = {&row.reply, &row.cancelled};
    return platform::WaitAny(std::span<platform::Waitable* const>(objects), limit).has_value();
}

bool VantelModel::WaitWhileBusy(Row& row)
{
    if (!m_Busy)
        return true;
    platform::Waitable* objects[] = {&m_NotBusy, &row.cancelled};
    const auto woken = platform::WaitAny(std::span<platform::Waitable* const>(objects), m_Timing.busyCeiling);
    if (row.cancel || !m_Open)
        return false;
    if (!woken)
        throw ErrorXML(kvintor::Text(kvintor::ids::kDeviceStaysBusy), 0);
    return true;
}

void VantelModel::SendRequest(Row& row, std::span<const std::uint8_t> request)
{
    row.reply.Reset();
    if (!WaitWhileBusy(row))
        EndQuietly();
    {
        // Recorded before the send, so that an answer that comes at once finds its row.
        std::lock_guard lock(m_Mutex);
        row.awaited = kAwaitIap;
        row.op = request[0] & 0x1F;
        row.page = request[1] & 0x0F;
        row.malformed = row.refused = row.error = row.answered = false;
        row.request.assign(request.begin(), request.end());
    }
    m_Link.SendIap(request);
}

void VantelModel::SendShort(Row& row, IapOp op, int page)
{
    const auto request = BuildIapShortRequest(op, page);
    SendRequest(row, request);
}

void VantelModel::Resend(Row& row)
{
    std::vector<std::uint8_t> request;
    {
        std::lock_guard lock(m_Mutex);
        request = row.request;
    }
    SendRequest(row, request);
}

void VantelModel::WaitReply(Row& row, const std::string& noAnswer)
{
    int failures = 0;
    for (;;) {
        const bool woken = WaitReplyOrCancel(row, m_Timing.reply);
        bool failed = !woken;
        if (woken) {
            bool answered;
            {
                std::lock_guard lock(m_Mutex);
                answered = row.answered || row.refused;
            }
            // Woken by a busy notice (even one the ready notice has already followed).
            if (!answered && !row.cancel && m_Open) {
                Resend(row); // waits for the ready notice first; not a failure
                continue;
            }
            bool malformed, error, refused;
            int reported, sent;
            bool last;
            int op;
            {
                std::lock_guard lock(m_Mutex);
                malformed = row.malformed;
                error = row.error;
                refused = row.refused;
                reported = row.reported;
                sent = row.sent;
                last = row.last;
                op = row.op;
            }
            if (malformed || error || !m_Open || row.cancel)
                EndQuietly();
            if (refused) {
                failed = true;
            } else if (op != static_cast<int>(IapOp::WriteFragment)) {
                return;
            } else {
                switch (CheckFragmentAck(sent, last, reported)) {
                case FragmentAck::Acknowledged:
                    return;
                case FragmentAck::Repeated:
                    failed = true;
                    break;
                case FragmentAck::Broken:
                    throw ErrorXML(kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kFragmentOrderBroken),
                                                          {ExpectedFragmentAck(sent, last), reported}),
                                   0);
                }
            }
        }
        if (failed) {
            CheckCancel(row);
            if (failures < kMaxSends - 1)
                Resend(row);
            ++failures;
            if (failures >= kMaxSends)
                throw ErrorXML(noAnswer, 0);
        }
    }
}

void VantelModel::Detect(Row& row)
{
    {
        std::lock_guard lock(m_Mutex);
        row.display.hardwarePart = kPlaceholder;
        row.display.softwarePart = kPlaceholder;
    }
    m_View.ShowRow(row.number, RowDisplay(row.number));
    m_View.SetStatus(row.number, "IAP ?");
    for (int tries = 0; tries < kDetectTries;) {
        row.reply.Reset();
        {
            std::lock_guard lock(m_Mutex);
            row.awaited = kAwaitIdentification;
            row.refused = false;
        }
        m_Link.SendIdentification(true);
        WaitReplyOrCancel(row, m_Timing.detect);
        if (m_Busy && !row.cancel && m_Open) {
            if (!WaitWhileBusy(row))
                EndQuietly();
            continue;
        }
        CheckCancel(row);
        if (m_IapSupported)
            break;
        ++tries;
    }
    if (!m_IapSupported)
        throw ErrorXML(kvintor::Text(kvintor::ids::kNoIap), 0);
}

void VantelModel::ReadAllPages(Row& row, bool updateFirst)
{
    if (updateFirst) {
        m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kRefreshStatus));
        SendShort(row, IapOp::Update, 0);
        WaitReply(row, kvintor::Text(kvintor::ids::kNoPageStates));
        CheckCancel(row);
        if (m_Target.deviceMode && !Pause(row, m_Timing.readPause))
            EndQuietly();
    }
    m_View.SetStatus(row.number, "IAP");
    SendShort(row, IapOp::General, 0);
    WaitReply(row, kvintor::Text(kvintor::ids::kNoIapParameters));
    const int count = PageCount();
    for (int i = 1; i <= count; ++i) {
        m_View.SetStatus(row.number, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kPageStatus), {i}));
        CheckCancel(row);
        SendShort(row, IapOp::Descriptor, i);
        WaitReply(row, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoPageParameters), {i}));
    }
    if (row.number == 0) {
        m_View.SetStatus(0, std::to_string(LoaderHardwarePart()));
    } else {
        std::lock_guard lock(m_Mutex);
        m_View.SetStatus(row.number, row.display.stateOrLength);
    }
}

std::string VantelModel::JobLine(const char* what, int page) const
{
    char text[256];
    std::snprintf(text, sizeof text, "%d:%d:%d - %s %d", m_Target.module, m_Target.slot, m_Target.device, what, page);
    return text;
}

namespace {

void Placeholders(VantelRowDisplay& d, bool pageRow)
{
    d.hardwarePart = kPlaceholder;
    d.softwarePart = kPlaceholder;
    if (pageRow) {
        d.stateOrLength.clear();
        d.descriptor = kPlaceholder;
    }
}

} // namespace

void VantelModel::Erase(Row& row)
{
    const int p = row.Page();
    m_View.LogLine(JobLine(kvintor::Text(kvintor::ids::kJobErase), p) + kvintor::Text(kvintor::ids::kJobBegins));
    {
        std::lock_guard lock(m_Mutex);
        Placeholders(row.display, true);
    }
    m_View.ShowRow(row.number, RowDisplay(row.number));
    m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kErasingStatus));
    SendShort(row, IapOp::Erase, p);
    WaitReply(row, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoEraseAnswer), {p}));
    CheckCancel(row);
    if (m_Target.deviceMode && !Pause(row, m_Timing.erasePause))
        EndQuietly();
    m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kRefreshingStatus));
    SendShort(row, IapOp::Descriptor, p);
    WaitReply(row, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoDescriptorAnswer), {p}));
    m_View.LogLine(JobLine(kvintor::Text(kvintor::ids::kJobErase), p) + kvintor::Text(kvintor::ids::kJobEnds));
}

void VantelModel::Activate(Row& row)
{
    const int p = row.Page();
    m_View.LogLine(JobLine(kvintor::Text(kvintor::ids::kJobActivate), p) + kvintor::Text(kvintor::ids::kJobBegins));
    {
        std::lock_guard lock(m_Mutex);
        Placeholders(row.display, p != 0);
    }
    m_View.ShowRow(row.number, RowDisplay(row.number));
    m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kActivatingStatus));
    SendShort(row, IapOp::Activate, p);
    WaitReply(row,
              p == 0 ? std::string(kvintor::Text(kvintor::ids::kNoLoaderActivationAnswer))
                     : kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoPageActivationAnswer), {p}));
    CheckCancel(row);
    if (!Pause(row, p == 0 ? m_Timing.activateLoaderPause : m_Timing.activatePagePause))
        EndQuietly();
    ReadAllPages(row, false);
    m_Link.SendIdentification(false);
    m_View.LogLine(JobLine(kvintor::Text(kvintor::ids::kJobActivate), p) + kvintor::Text(kvintor::ids::kJobEnds));
}

void VantelModel::LoadImage(Row& row)
{
    const int p = row.Page();
    {
        std::lock_guard lock(m_Mutex);
        Placeholders(row.display, true);
    }
    m_View.ShowRow(row.number, RowDisplay(row.number));
    m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kLoadingStatus));
    const FirmwareImage& image = row.loaded;
    const int n = image.FragmentCount();
    const std::string head = kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kLogLoadPage),
                                                    {m_Target.module, m_Target.slot, m_Target.device, p}) +
        row.image.string();
    m_View.LogLine(head + kvintor::Text(kvintor::ids::kJobBegins));
    for (int i = 0; i < n; ++i) {
        CheckCancel(row);
        m_View.SetStatus(row.number,
                         kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kFragmentProgress), {i + 1, n}));
        const bool last = i == n - 1;
        const auto request = BuildIapFragmentRequest(image.Fragment(i), p, i, last);
        {
            std::lock_guard lock(m_Mutex);
            row.sent = i;
            row.last = last;
            row.reported = -1;
        }
        SendRequest(row, request);
        WaitReply(row, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoFragmentAnswer), {p, i + 1}));
    }
    m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kRefreshingStatus));
    SendShort(row, IapOp::Update, p);
    WaitReply(row, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoPageRefreshAnswer), {p}));
    CheckCancel(row);
    if (m_Target.deviceMode && !Pause(row, m_Timing.erasePause))
        EndQuietly();
    m_View.SetStatus(row.number, kvintor::Text(kvintor::ids::kReadingStatus));
    SendShort(row, IapOp::Descriptor, p);
    WaitReply(row, kvintor::FormatNumbers(kvintor::Text(kvintor::ids::kNoDescriptorReadAnswer), {p}));
    m_View.LogLine(head + kvintor::Text(kvintor::ids::kJobEnds));
}

// --- Answers ---------------------------------------------------------------------------

void VantelModel::OnPack(const CPack& pack)
{
    const bool fromSlot = pack.m_SrcModule == m_Target.module && pack.m_SrcSlot == m_Target.slot;
    if (!fromSlot)
        return;
    switch (pack.Command()) {
    case PackCommand::DeviceReply:
        if (m_Target.deviceMode && pack.m_Address == m_Target.device)
            OnDeviceAnswer(pack);
        break;
    case PackCommand::SlotReport:
        if (!m_Target.deviceMode) {
            m_IapSupported = pack.Length() >= 10 && (pack.GetByte(3) & 1) != 0;
            WakeAwaiting(kAwaitIdentification);
        }
        break;
    case PackCommand::NodeInfo: {
        char title[160];
        std::snprintf(title, sizeof title, "(%d:%d) %s V %d", m_Target.module, m_Target.slot,
                      GetNodeTypeName(pack.GetByte(2)).c_str(), pack.GetByte(3) * 100 + pack.GetByte(4));
        m_View.SetTitle(title);
        break;
    }
    case PackCommand::SlotAnswer:
        if (!m_Target.deviceMode && pack.GetByte(0) == 1)
            OnNodeAnswer(pack);
        break;
    case PackCommand::Notice:
        if (pack.NoticeCode() == CPack::kNoticeBusy)
            SetBusy(true);
        else if (pack.NoticeCode() == CPack::kNoticeReady)
            SetBusy(false);
        break;
    default:
        break;
    }
}

void VantelModel::SetBusy(bool busy)
{
    m_Busy = busy;
    if (busy) {
        m_NotBusy.Reset();
        for (auto& row : m_Rows)
            row->reply.Set();
    } else {
        m_NotBusy.Set();
    }
}

void VantelModel::WakeAwaiting(int awaited)
{
    std::lock_guard lock(m_Mutex);
    for (auto& row : m_Rows)
        if (row->awaited == awaited)
            row->reply.Set();
}

void VantelModel::OnDeviceAnswer(const CPack& pack)
{
    if (pack.m_SubCommand == kSubIdentification) {
        if (pack.IsConfirmed()) {
            m_DeviceType = pack.GetByte(2);
            m_DeviceSubtype = pack.GetByte(5);
            m_IapSupported = (pack.GetByte(4) & 0x10) != 0;
            char title[160];
            std::snprintf(title, sizeof title, "%d:%d:%d - %s", m_Target.module, m_Target.slot, m_Target.device,
                          GetLiftUnitKindName(m_DeviceType, m_DeviceSubtype).c_str());
            m_View.SetTitle(title);
        } else {
            std::lock_guard lock(m_Mutex);
            for (auto& row : m_Rows)
                if (row->awaited == kAwaitIdentification)
                    row->refused = true;
        }
        WakeAwaiting(kAwaitIdentification);
        return;
    }
    if (pack.m_SubCommand != kSubIap)
        return;
    const auto answer = DecodeIapAnswer(DataFrom(pack, 2));
    if (!answer)
        return;
    // The answer's data bytes, from the byte after the command, go into the log with a report.
    DecodeForAllRows(*answer, !pack.IsConfirmed(), DataFrom(pack, 0));
}

void VantelModel::OnNodeAnswer(const CPack& pack)
{
    const auto answer = DecodeIapAnswer(DataFrom(pack, 1));
    if (!answer)
        return;
    DecodeForAllRows(*answer, false, DataFrom(pack, 0));
}

void VantelModel::DecodeForAllRows(const IapAnswer& answer, bool refused, std::span<const std::uint8_t> dump)
{
    // Every row sees the answer (and its report goes out) before a worker wakes for it.
    std::vector<Row*> wake;
    for (int i = 0; i < kVantelRows; ++i)
        if (DecodeAnswer(i, answer, refused, dump))
            wake.push_back(m_Rows[static_cast<std::size_t>(i)].get());
    for (Row* row : wake)
        row->reply.Set();
}

bool VantelModel::DecodeAnswer(int rowIndex, const IapAnswer& answer, bool refused, std::span<const std::uint8_t> dump)
{
    Row& row = *m_Rows[static_cast<std::size_t>(rowIndex)];
    const IapHeader& h = answer.header;
    std::string report;
    bool malformed = false;
    {
        std::unique_lock lock(m_Mutex);
        const bool awaited = row.awaited == kAwaitIap && h.op == row.op && h.page == row.page;
        if (refused) {
            if (awaited)
                row.refused = true;
            return awaited;
        }
        if (!awaited) {
            // Other rows and other instances provoke answers: follow them while idle.
            const bool idle = !row.running && !row.errorFlag && !h.error;
            lock.unlock();
            if (!idle)
                return false;
            if (h.op == static_cast<int>(IapOp::Descriptor) && h.page == row.number && row.number >= 1) {
                if (const auto d = DecodePageDescriptor(answer.payload))
                    ShowDescriptor(row.number, *d);
            } else if (h.op == static_cast<int>(IapOp::General) && row.number == 0) {
                if (const auto g = DecodeIapGeneral(answer.payload))
                    ShowGeneral(*g);
            }
            return false;
        }
        row.errorFlag = h.error;
        row.error = h.error;
        row.answered = true;
        const std::string suffix = h.error ? IapErrorSuffix(answer.errorCode) : std::string();
        switch (static_cast<IapOp>(h.op)) {
        case IapOp::General:
            if (h.error) {
                report = kvintor::Text(kvintor::ids::kIapParametersError) + suffix;
            } else if (answer.payload.size() < 4) {
                row.malformed = true;
                report = kvintor::Text(kvintor::ids::kIapParametersGarbled);
            }
            break;
        case IapOp::Descriptor:
            if (h.error) {
                report = kvintor::Text(kvintor::ids::kDescriptorError) + suffix;
            } else if (answer.payload.size() < 16) {
                row.malformed = true;
                report = kvintor::Text(kvintor::ids::kDescriptorGarbled);
            }
            break;
        case IapOp::Erase:
            if (h.error)
                report = kvintor::Text(kvintor::ids::kEraseFailed) + suffix;
            break;
        case IapOp::WriteFragment:
            row.reported = h.fragment;
            if (h.error)
                report = kvintor::Text(kvintor::ids::kFragmentFailed) + suffix;
            break;
        case IapOp::Activate:
            if (h.error)
                report = kvintor::Text(kvintor::ids::kActivationFailed) + suffix;
            break;
        case IapOp::Update:
            if (h.error)
                report = kvintor::Text(kvintor::ids::kPageRefreshFailed) + suffix;
            break;
        default:
            return false;
        }
        malformed = row.malformed;
    }
    if (!h.error && !malformed) {
        if (h.op == static_cast<int>(IapOp::General)) {
            if (const auto g = DecodeIapGeneral(answer.payload))
                ShowGeneral(*g);
        } else if (h.op == static_cast<int>(IapOp::Descriptor) && h.page >= 1 && h.page == row.number) {
            if (const auto d = DecodePageDescriptor(answer.payload))
                ShowDescriptor(row.number, *d);
        }
    }
    if (!report.empty())
        m_View.Report(report, 0, dump);
    return true;
}

void VantelModel::ShowGeneral(const IapGeneral& g)
{
    {
        std::lock_guard lock(m_Mutex);
        m_PageCount = std::min(g.pageCount, kIapMaxPages);
        m_LoaderInactive = g.loaderInactive;
        m_LoaderHardware = g.hardwarePart;
        Row& loader = *m_Rows[0];
        loader.active = g.loaderInactive == 0;
        VantelRowDisplay& d = loader.display;
        d.active = loader.active;
        d.flagEnabled = false;
        d.hardwarePart = std::to_string(g.hardwarePart);
        d.softwarePart = std::to_string(g.softwarePart);
        d.buttonEnabled = g.loaderInactive != 0 && !loader.running;
        if (!loader.running)
            d.buttonText = kvintor::Text(kvintor::ids::kActivateAction);
    }
    m_View.ShowRow(0, RowDisplay(0));
}

void VantelModel::ShowDescriptor(int rowIndex, const PageDescriptor& pd)
{
    {
        std::lock_guard lock(m_Mutex);
        Row& row = *m_Rows[static_cast<std::size_t>(rowIndex)];
        VantelRowDisplay d;
        switch (pd.state) {
        case PageState::Empty:
            row.state = PRS_EMPTY;
            d.stateOrLength = kvintor::Text(kvintor::ids::kPageEmpty);
            d.buttonText = kvintor::Text(kvintor::ids::kLoadButton);
            break;
        case PageState::Image:
            row.state = PRS_IMAGE;
            d.stateOrLength = std::to_string(pd.length);
            d.buttonText =
                pd.active ? kvintor::Text(kvintor::ids::kNoActionButton) : kvintor::Text(kvintor::ids::kMenuButton);
            d.descriptor = pd.descriptor;
            break;
        case PageState::Loading:
            row.state = PRS_ERASABLE;
            d.stateOrLength = kvintor::Text(kvintor::ids::kLoadingStatus);
            d.buttonText = kvintor::Text(kvintor::ids::kEraseButton);
            break;
        case PageState::Garbage:
            row.state = PRS_ERASABLE;
            d.stateOrLength = kvintor::Text(kvintor::ids::kPageGarbage);
            d.buttonText = kvintor::Text(kvintor::ids::kEraseButton);
            break;
        }
        row.active = pd.active;
        d.active = pd.active;
        d.flagEnabled = !pd.active;
        d.buttonEnabled = !pd.active;
        d.hardwarePart = std::to_string(pd.hardwarePart);
        d.softwarePart = std::to_string(pd.softwarePart);
        if (row.running) {
            // A running row keeps its cancel button.
            d.buttonText = row.display.buttonText;
            d.buttonEnabled = row.display.buttonEnabled;
        }
        row.display = d;
    }
    m_View.ShowRow(rowIndex, RowDisplay(rowIndex));
}

void VantelModel::Show(int rowIndex, const VantelRowDisplay& display)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Rows[static_cast<std::size_t>(rowIndex)]->display = display;
    }
    m_View.ShowRow(rowIndex, display);
}

// --- State -----------------------------------------------------------------------------

bool VantelModel::IsRunning(int row) const
{
    return row >= 0 && row < kVantelRows && m_Rows[static_cast<std::size_t>(row)]->running;
}

PageRowState VantelModel::RowState(int row) const
{
    std::lock_guard lock(m_Mutex);
    return row >= 0 && row < kVantelRows ? m_Rows[static_cast<std::size_t>(row)]->state : PRS_NONE;
}

int VantelModel::PageCount() const
{
    std::lock_guard lock(m_Mutex);
    return m_PageCount;
}

int VantelModel::LoaderHardwarePart() const
{
    std::lock_guard lock(m_Mutex);
    return m_LoaderHardware;
}

VantelRowDisplay VantelModel::RowDisplay(int row) const
{
    std::lock_guard lock(m_Mutex);
    return m_Rows[static_cast<std::size_t>(row)]->display;
}
