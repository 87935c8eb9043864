#pragma once

// The device tree: CDisp (root) > CPult (subnet N) > CUM (node module U) > CSlot (slot S) >
// CDev (device, bus address A). Each level owns the levels below it; back pointers are not
// owning. A command for a device becomes a pack from the subnet's own address to the device's
// slot, appended to the frame of the sending slot: the device's own slot, or with routing on,
// the slot of the own module where the chain of links down to the device starts. Flushing
// hands that frame to the root's SendPack.
//
// Programs extend the levels: each level is owned through its base class (virtual
// destructors), and the tree creates every level through the root's factory hooks
// (CDisp::NewSubnet ... NewSlotLink), so a program that derives its root returns its own
// subnet, module, slot, device, slot entry and slot link types wherever the tree creates one.
//
// Sending from several threads: each sending slot has a send lock that a thread takes with its
// first AddPack (or SetFrameKind) and keeps until its Flush, so the packs of one thread's batch
// travel together and never interleave with another thread's. A thread holds one sending slot
// at a time. The sender may name its own direct channel with each pack; a frame carries packs of
// one direct channel only and hands it to the root's SendFrame.

#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"
#include "platform/clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

class CDisp;
class CPult;
class CUM;
class CSlot;
class CDev;

using TreeTime = std::chrono::system_clock::time_point;

// A program's parameter object attached to one tree level; destroyed with the level.
// Abstract: each program derives its own.
class CParam {
public:
    virtual ~CParam() = 0;
    // Store the values (the handheld build keeps them in the level's XML element).
    virtual void XMLSave() { }
};
inline CParam::~CParam() = default;
using ParamPtr = std::unique_ptr<CParam>;

// An outer-layer object a tree level holds and releases with itself (the handheld build's XML
// document and elements; the desktop programs leave them empty). Opaque to the core.
class CTreeHandle {
public:
    virtual ~CTreeHandle() = 0;
};
inline CTreeHandle::~CTreeHandle() = default;
using TreeHandle = std::unique_ptr<CTreeHandle>;

// The direct channel a sender names with its packs when it has none of its own: the root's
// own rule applies.
inline constexpr int kNoDirectChannel = -1;

// The send lock of one sending slot. A thread takes it with its first AddPack and keeps it
// until its Flush; while it holds it, taking it again does not block.
class CSendLock {
public:
    CSendLock() = default;
    CSendLock(const CSendLock&) = delete;
    CSendLock& operator=(const CSendLock&) = delete;

    // Takes the lock unless this thread holds it already.
    void Hold();
    // Gives the lock up if this thread holds it; otherwise nothing.
    void Release() noexcept;
    bool HeldByThisThread() const noexcept { return m_Holder.load() == std::this_thread::get_id(); }

private:
    std::mutex m_Mutex;
    std::atomic<std::thread::id> m_Holder{};
};

// Why a pack did not reach a frame. Append only: the names appear in logs.
enum class PackRefusal : int {
    NoRoute,     // no subnet, or no chain of links from the own module to the slot
    Length,      // a pack outside 5..58 bytes: no receiver takes it
    TooMuchData, // the command's data does not fit one pack
    MarkByte,    // a byte 0x40..0x7F: the receiver would read it as a mark
    Separator,   // a byte 0xFF: the serial line would end the frame there
};
inline constexpr int kPackRefusalKinds = 5;
// "NoRoute", "Length", "TooMuchData", "MarkByte", "Separator".
const char* PackRefusalName(PackRefusal kind) noexcept;
// Which way a refused pack was going: out to its receiver, or in from its sender.
enum class PackWay { Sent, Received };
// The log line of a refused pack:
//   sent:     "Пакет не отправлен (Length): команда 77, 4 байта, получатель 5:3"
//   received: "Принятый пакет отвергнут (MarkByte): команда 77, 12 байт, отправитель 3:2"
// A command with a name is named ("NodeInfo"), another is "команда N".
std::string PackRefusalLine(PackRefusal kind, const CPack& pack, PackWay way);
// Why no bus frame can carry the pack (Length, MarkByte, Separator, checked in that order);
// none when one can.
std::optional<PackRefusal> CarryRefusal(const CPack& pack) noexcept;

// Refused packs counted per kind, from any thread.
class CPackRefusals {
public:
    // True for the first of its kind: the one to log.
    bool Count(PackRefusal kind) noexcept;
    unsigned Of(PackRefusal kind) const noexcept;

private:
    std::array<std::atomic<unsigned>, kPackRefusalKinds> m_Counts{};
};

// --- Slot types -------------------------------------------------------------------------

namespace SlotType {
inline constexpr int kDevice = 1; // the program addresses devices on it
inline constexpr int kAttach = 4; // the program's own position; the first one gives the own address
} // namespace SlotType

// A link start type and the type of its far end. A single link has one partner, named by the
// slot's partner module and slot; a listed link one partner per CSlotLink.
struct SlotLinkKind {
    int start;
    int end;
    bool listed;
};

inline constexpr SlotLinkKind kSlotLinkKinds[] = {
    {2, 3, false}, {18, 19, false}, {5, 6, true},   {7, 8, true},
    {9, 10, true}, {12, 13, true},  {14, 15, true}, {16, 17, true},
};

// The link kind that starts at a slot of this type; null for any other type.
const SlotLinkKind* FindLinkStart(int slotType) noexcept;
// True for the far end of a link: 3, 6, 8, 10, 13, 15, 17, 19.
bool IsLinkEnd(int slotType) noexcept;

// --- Slot records -----------------------------------------------------------------------

// One partner of a listed link start. Programs may derive their own (CDisp::NewSlotLink).
struct CSlotLink {
    CSlotLink() = default;
    CSlotLink(int partnerModule, int partnerSlot) : m_PartnerModule(partnerModule), m_PartnerSlot(partnerSlot) { }
    CSlotLink(const CSlotLink&) = delete;
    CSlotLink& operator=(const CSlotLink&) = delete;
    virtual ~CSlotLink() = default;

    int m_PartnerModule = -1;
    int m_PartnerSlot = -1;
    CSlot* m_Linked = nullptr; // set by linking
    ParamPtr m_Param;
    TreeHandle m_Handle;
};

// An entry of a slot that the node-setup program and the handheld configuration fill; they
// derive their own (CDisp::NewSlotEntry).
struct CSlotEntry {
    CSlotEntry() = default;
    explicit CSlotEntry(int number) : m_Number(number) { }
    CSlotEntry(const CSlotEntry&) = delete;
    CSlotEntry& operator=(const CSlotEntry&) = delete;
    virtual ~CSlotEntry() = default;

    int m_Number = 0;
    std::string m_Name;
    ParamPtr m_Param;
    TreeHandle m_Handle;
};

// --- Owned lists -----------------------------------------------------------------------

// Destroys every element in list order; during that the list already reads empty.
template <class T> void DestroyInOrder(std::vector<std::unique_ptr<T>>& list)
{
    std::vector<std::unique_ptr<T>> items;
    items.swap(list);
    for (auto& item : items)
        item.reset();
}

// The first element with that number, or null.
template <class T> T* FindByNumber(int number, const std::vector<std::unique_ptr<T>>& list) noexcept
{
    for (const auto& item : list)
        if (item && item->m_Number == number)
            return item.get();
    return nullptr;
}

// Appends `item` with its back pointer `back` set to `owner`; an item whose number is already
// listed is refused (null; the item is destroyed).
template <class T, class Owner>
T* AddNumbered(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item, Owner* T::*back, Owner* owner)
{
    if (!item || FindByNumber(item->m_Number, list) != nullptr)
        return nullptr;
    (*item).*back = owner;
    list.push_back(std::move(item));
    return list.back().get();
}

// One owned list of a slot, with the parameter object and outer-layer handle of the list itself.
template <class T> class CSlotTable {
public:
    CSlotTable() = default;
    CSlotTable(const CSlotTable&) = delete;
    CSlotTable& operator=(const CSlotTable&) = delete;
    ~CSlotTable()
    {
        Clear();
        m_Param.reset();
        m_Handle.reset();
    }

    // Destroys every element in list order; during that the list already reads empty.
    void Clear() { DestroyInOrder(m_Items); }

    T* Append(std::unique_ptr<T> item)
    {
        if (!item)
            return nullptr;
        m_Items.push_back(std::move(item));
        return m_Items.back().get();
    }

    std::size_t size() const noexcept { return m_Items.size(); }
    bool empty() const noexcept { return m_Items.empty(); }
    auto begin() noexcept { return m_Items.begin(); }
    auto end() noexcept { return m_Items.end(); }
    auto begin() const noexcept { return m_Items.begin(); }
    auto end() const noexcept { return m_Items.end(); }

    std::vector<std::unique_ptr<T>> m_Items;
    ParamPtr m_Param;
    TreeHandle m_Handle;
};

// The devices of a slot.
class CDevTab : public CSlotTable<CDev> {
public:
    explicit CDevTab(CSlot* owner) : m_Owner(owner) { }
    // The first device with that bus address, or null.
    CDev* Find(int address) const noexcept;
    // Appends the device and makes the owner slot its slot; a device whose address is already
    // listed is refused (null; the device is destroyed).
    CDev* Add(std::unique_ptr<CDev> device);

    CSlot* m_Owner;
};

class CSlotLinkTab : public CSlotTable<CSlotLink> { };
class CSlotEntryTab : public CSlotTable<CSlotEntry> { };

// --- Lookups ----------------------------------------------------------------------------

template <class T> T* FindByNumber(int number, const CSlotTable<T>& list) noexcept
{
    return FindByNumber(number, list.m_Items);
}

// --- Levels -----------------------------------------------------------------------------

// The root. Each program derives its own to reach its link and, through the factory hooks, to
// have the tree create the program's own level types. Subclasses are deleted through this
// class; the tree goes after the subclass, so nothing in a device's destructor may send.
class CDisp {
public:
    CDisp();
    CDisp(const CDisp&) = delete;
    CDisp& operator=(const CDisp&) = delete;

    // Virtual operations, in this order.
    // Hands a flushed frame to the link; may throw ErrorXML (the frame then keeps its packs).
    virtual void SendPack(CPult* subnet, CPackFrame* frame) = 0;
    // The same without asking the far end for an acknowledgement; by default nothing.
    virtual void SendPackNoIdent(CPult* subnet, CPackFrame* frame);
    virtual void SpareHook1(void* first, void* second);
    virtual void SpareHook2(void* first, void* second);
    // A subclass with its own receive queue takes the next frame into `frame`; false when none.
    virtual bool ReadFrame(CPult* subnet, CPackFrame* frame);
    // Link-layer handling of a received frame; true to go on with it.
    virtual bool FilterFrame(CPult* subnet, CPackFrame* frame);
    virtual void SpareHook3(void* a, void* b, void* c, void* d, void* e, void* f);
    // The slot of the subnet's own module where the links down to `module` start.
    virtual CSlot* FindGatewaySlot(CPult* subnet, int module);
    virtual ~CDisp();
    // A flushed frame with the direct channel its senders named (kNoDirectChannel: none). By
    // default SendPack or SendPackNoIdent; a root that honours the sender's direct channel
    // overrides this. Throws as SendPack.
    virtual void SendFrame(CPult* subnet, CPackFrame* frame, bool noIdent, int directChannel);

    // A pack the tree refused to send: counted per kind; the first of each kind goes to
    // LogRefusal.
    void CountRefusal(PackRefusal kind, const CPack& pack);
    unsigned RefusalCount(PackRefusal kind) const noexcept;
    // Writes the first refusal of a kind to the program's log; by default nothing.
    virtual void LogRefusal(PackRefusal kind, const CPack& pack);

    // Factory hooks: every level the tree creates comes from these (the parent is where it will
    // be appended). By default the core's own types; a program returns its subclasses.
    virtual std::unique_ptr<CPult> NewSubnet(int number);
    virtual std::unique_ptr<CUM> NewModule(CPult* subnet, int number);
    virtual std::unique_ptr<CSlot> NewSlot(CUM* module, int number, int type);
    virtual std::unique_ptr<CDev> NewDevice(CSlot* slot, int address);
    virtual std::unique_ptr<CSlotEntry> NewSlotEntry(CSlot* slot, int number);
    virtual std::unique_ptr<CSlotLink> NewSlotLink(CSlot* slot, int partnerModule, int partnerSlot);

    CPult* FindSubnet(int number) const noexcept;
    // Appends the subnet and makes this its root; a subnet whose number is already listed is
    // refused (null; the subnet is destroyed).
    CPult* AddSubnet(std::unique_ptr<CPult> subnet);
    // Creates the subnet through NewSubnet and appends it; null when the number is listed.
    CPult* CreateSubnet(int number);
    void ClearSubnets();

    // The clock of the tree's time stamps; the system clock unless set.
    void SetClock(platform::Clock& clock) noexcept { m_Clock = &clock; }
    platform::Clock& Clock() const noexcept { return *m_Clock; }

    std::vector<std::unique_ptr<CPult>> m_Subnets;
    std::string m_Name;
    int m_Number = 0;
    ParamPtr m_Param;
    TreeHandle m_Handle;       // the handheld build's configuration document
    TreeHandle m_SecondHandle; // the handheld build's root element

private:
    CPackRefusals m_Refusals;
    platform::Clock* m_Clock = &platform::SystemClock::Instance();
};

// One subnet, numbered N: the line server's channel, or 65536 + index on the manager server.
class CPult {
public:
    explicit CPult(int number);
    CPult(const CPult&) = delete;
    CPult& operator=(const CPult&) = delete;
    // Takes the lock before the modules go, so destruction waits for any other holder.
    virtual ~CPult();

    CUM* FindModule(int number) const noexcept;
    // Appends the module and makes this its subnet; a module whose number is already listed is
    // refused (null; the module is destroyed).
    CUM* AddModule(std::unique_ptr<CUM> module);
    // Creates the module through the root's NewModule (the core's type without a root) and
    // appends it; null when the number is listed.
    CUM* CreateModule(int number);
    // Destroys every module (takes no lock: the destructor holds it around this).
    void ClearModules();

    // Pairs the link slots of every module, then takes the own address from the first attach
    // slot (and resets every slot's frame); without one the own address and frames stay.
    void BuildLinks();
    // Links a single-link start (2 or 18) with the slot its partner module and slot name,
    // creating module and slot when missing. Returns the partner, or null for an address
    // outside 0..255 / 0..15.
    CSlot* LinkSinglePartner(CSlot* slot, int partnerType);
    // Links a listed-link start with the slot of each of its CSlotLink records.
    void LinkListedPartners(CSlot* slot, int partnerType);
    void ResetSlots();
    // The slot of the own module at which the chain of links down to `module` starts; null for
    // the own module, a module not listed, a chain that breaks off or one that runs in a circle.
    CSlot* FindGatewaySlot(int module) const noexcept;
    // The first module's attach slot, in module order.
    CSlot* FindAttachSlot() const noexcept;

    int m_OwnModule = 0; // the program's own address: the source of every pack it builds
    int m_OwnSlot = 0;
    std::vector<std::unique_ptr<CUM>> m_Modules;
    std::mutex m_Lock; // guards the module list for the programs; taken when it is destroyed
    bool m_Routing = true;
    std::string m_Name;
    int m_Number;
    ParamPtr m_Param;
    CDisp* m_Root = nullptr;
    bool m_Default = false;
    TreeHandle m_Handle;

private:
    CSlot* FindOrCreateSlot(int module, int slot, int type);
};

// One node module, numbered U (0..255).
class CUM {
public:
    explicit CUM(int number);
    CUM(const CUM&) = delete;
    CUM& operator=(const CUM&) = delete;
    virtual ~CUM();

    CSlot* FindSlot(int number) const noexcept;
    // Appends the slot and makes this its module; a slot whose number is already listed is
    // refused (null; the slot is destroyed).
    CSlot* AddSlot(std::unique_ptr<CSlot> slot);
    // Creates the slot through the root's NewSlot (the core's type without a root) and appends
    // it; null when the number is listed.
    CSlot* CreateSlot(int number, int type);
    void ClearSlots();
    // The first slot that is the linked far end of a link: the way towards the own module.
    CSlot* FindUplinkSlot() const noexcept;
    CSlot* FindAttachSlot() const noexcept;

    std::uint8_t m_Flags = 0;
    std::uint8_t m_SecondFlags = 0;
    int m_Number;
    CPult* m_Subnet = nullptr;
    std::vector<std::unique_ptr<CSlot>> m_Slots;
    ParamPtr m_Param;
    TreeHandle m_Handle;
};

// One slot of a module, numbered S (0..15), with its outgoing frame.
class CSlot {
public:
    CSlot(int number, CUM* module, int type, ParamPtr param = nullptr);
    CSlot(const CSlot&) = delete;
    CSlot& operator=(const CSlot&) = delete;
    virtual ~CSlot();

    CPult* Subnet() const noexcept;
    CDisp* Root() const noexcept;

    // The slot whose frame carries packs for this one (climbing through the gateways); null
    // when there is no route.
    CSlot* FindSendingSlot() noexcept;
    // Sets the kind byte of the sending slot's frame (takes its send lock, as AddPack).
    bool SetFrameKind(int kind);
    // Appends the pack to the sending slot's frame with that kind byte, taking the slot's send
    // lock until this thread's Flush. The frame is flushed first when it is full, or when it
    // holds packs sent on another direct channel. False when the pack was refused (no route,
    // or a pack that no frame can carry; counted and logged by the root). A send failure
    // (ErrorXML) passes to the caller and gives the lock up.
    bool AddPack(int kind, const CPack& pack, int directChannel = kNoDirectChannel);
    // Hands the sending slot's frame to the root when it holds more than its header and empties
    // it; then gives this thread's send lock up (also when the send throws). True when a frame
    // went out.
    bool Flush();
    bool FlushNoIdent();
    // Gives this thread's send lock on the sending slot up without sending (a batch abandoned).
    void EndSend() noexcept;
    // Command packs from the subnet's own address to this slot; appended, not flushed. False
    // when refused as AddPack, or when the data does not fit one pack.
    bool SendShort(int kind, PackCommand command, int data, int directChannel = kNoDirectChannel);
    bool SendCommand(std::span<const std::uint8_t> data, int kind, PackCommand command, int subCommand, int address,
                     int tail = CPack::kNoTail, int directChannel = kNoDirectChannel);
    // A lift unit's self-test request to the device at `address` (core/bus/self_test_pack.h).
    bool SendSelfTest(int kind, int address, int op, std::span<const std::uint8_t> data = {},
                      int directChannel = kNoDirectChannel);
    // First two time stamps now; frame header (own slot << 4 | slot number), frame emptied.
    // Takes no lock: for building the tree, before any thread sends.
    void ResetFrame();

    CDev* FindDevice(int address) const noexcept { return m_Devices.Find(address); }
    CDev* AddDevice(std::unique_ptr<CDev> device) { return m_Devices.Add(std::move(device)); }
    // Creates the device through the root's NewDevice (the core's type without a root) and
    // appends it; null when the address is listed.
    CDev* CreateDevice(int address);
    // Creates an entry or a listed-link partner through the root's hooks and appends it.
    CSlotEntry* CreateEntry(int number);
    CSlotLink* CreateLink(int partnerModule, int partnerSlot);
    void ClearDevices() { m_Devices.Clear(); }
    void ClearEntries() { m_Entries.Clear(); }
    void ClearLinks() { m_Links.Clear(); }

    int m_Number;
    std::array<TreeTime, 4> m_Times;
    int m_Type;
    int m_NodeKind = -1;             // kind of node device on the slot; -1 until known
    std::array<int, 4> m_NodeInfo{}; // values of the node's identification reply
    CSlot* m_Partner = nullptr;      // the slot at the other end of this slot's link
    CSlotLinkTab m_Links;
    CSlotEntryTab m_Entries;
    CUM* m_Module;
    CPackFrame m_Frame;
    CDevTab m_Devices;
    ParamPtr m_Param;
    TreeHandle m_Handle;
    int m_PartnerModule = -1; // address of the partner slot; -1 = none
    int m_PartnerSlot = -1;
    bool m_Busy = false;                  // the node reports itself busy
    CSendLock m_SendLock;                 // of this slot as a sending slot
    int m_FrameDirect = kNoDirectChannel; // the direct channel of the packs in m_Frame

private:
    bool SendFrame(bool noIdent);
    bool Refuse(PackRefusal kind, const CPack& pack);
};

// One device on a slot's line bus, numbered by its bus address A. Programs derive their own
// (Movix's lifts); the slot deletes them through this class.
class CDev {
public:
    CDev(int number, CSlot* slot, int type = 0, ParamPtr param = nullptr);
    CDev(const CDev&) = delete;
    CDev& operator=(const CDev&) = delete;
    virtual ~CDev();

    // A command from the subnet's own address to this device (its number as address), on the
    // device's own direct channel.
    bool SendCommand(int kind, PackCommand command, int subCommand, std::span<const std::uint8_t> data = {},
                     int tail = CPack::kNoTail);
    // The self-test request `op` with up to two data bytes to this device, on its direct
    // channel; appended, not flushed.
    bool SendSelfTest(int kind, int op, std::span<const std::uint8_t> data = {});
    bool Flush();

    // Name of the lift-unit kind of type and subtype: defined with the shared string table.
    std::string GetTypeName() const;
    // Station message dictionary for type and subtype (the selection table of core/text).
    int GetStationDictionaryKey() const;

    int m_Number;
    std::array<TreeTime, 2> m_Times;
    int m_Type;        // lift-unit kind; 0 while not known
    int m_SubType = 0; // kind of lift control station served
    int m_Flags = 0;   // bits taken from the identification reply
    CSlot* m_Slot;
    std::array<CDevState, 2> m_States{};
    ParamPtr m_Param;
    TreeHandle m_Handle;
    int m_DirectChannel = kNoDirectChannel; // the channel this device's packs name when flushed
};

// The tree of one device as the desktop programs build it: the subnet (routing off), the
// module, the slot (type 1) found or created in that order, the device appended, links built,
// then the own address set ((255, 15) on the line server, (0, 8) on the manager server).
// Null when a device with that address is already on the slot (the new one is destroyed).
CDev* AddDesktopDevice(CDisp& root, int subnet, int module, int slot, std::unique_ptr<CDev> device, int ownModule,
                       int ownSlot);
// The same with the device created through the root's NewDevice; a device already on the slot
// with that address is kept and returned.
CDev* AddDesktopDevice(CDisp& root, int subnet, int module, int slot, int address, int ownModule, int ownSlot);
