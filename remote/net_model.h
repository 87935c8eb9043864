#pragma once

// The handheld build of the device tree: the core's tree (core/bus/device_tree.h) with the
// handheld's fields at every level, each level's XML element and mark flag, and the own
// address taken from the server's answer (SetHome). The root's factory hooks make the tree
// create these types wherever it creates a level, so linking and the XML loaders both build
// handheld levels. Element pointers are non-owning: the root owns the document and drops
// every pointer (ReleaseXML) before it frees it.

#include "core/bus/device_tree.h"
#include "core/text/string_table.h"

#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <string>

class CNetDisp;

// A block of bytes and two words a program keeps per slot; the library only clears it.
struct CDataBlock {
    int m_Count = 0;
    std::array<std::uint8_t, 128> m_Bytes{};
    std::array<std::uint16_t, 2> m_Words{};
    void Clear() noexcept { *this = CDataBlock(); }
};

// What every handheld level adds: its element in the document and the mark flag.
struct CNetNode {
    xmlNodePtr m_Element = nullptr;
    bool m_Mark = false;
};

class CNetSlotLink : public CSlotLink, public CNetNode {
public:
    using CSlotLink::CSlotLink;
    void XMLLoad(xmlNodePtr element);
};

// One LinkVELN record.
class CNetSlotEntry : public CSlotEntry, public CNetNode {
public:
    static constexpr int kUnset = 255;
    using CSlotEntry::CSlotEntry;
    void XMLLoad(xmlNodePtr element);

    int m_TimeLife = kUnset;
    int m_UM = kUnset;
    int m_Slot = kUnset;
    int m_TypModem = kUnset;
    int m_TimeLink = kUnset;
    int m_Spare1 = kUnset;
    int m_Spare2 = kUnset;
    std::string m_Fone;
    std::array<std::uint8_t, 4> m_IP{};
    std::array<std::uint8_t, 4> m_IPDop1{};
    std::array<std::uint8_t, 4> m_IPDop2{};
    std::array<std::uint8_t, 4> m_Mask{};
    std::array<std::uint8_t, 4> m_GTW{};
    std::array<std::uint8_t, 6> m_MAC{};
    std::uint16_t m_DataPort = 0;
    std::uint16_t m_VoicePort = 0;
};

class CNetDev : public CDev, public CNetNode {
public:
    using CDev::CDev;
    void XMLLoad(xmlNodePtr element);
};

class CNetSlot : public CSlot, public CNetNode {
public:
    using CSlot::CSlot;
    void XMLLoad(xmlNodePtr element);
    void XMLLoadLinkNet(xmlNodePtr element);
    void XMLLoadLinkVELN(xmlNodePtr element);
    void XMLLoadDevTab(xmlNodePtr element);

    bool m_Program = false;
    int m_VolRec = 0;
    int m_VolPlay = 0;
    CDataBlock m_DataBlock;
    CNetNode m_LinkNetNode;  // TabLinkNet
    CNetNode m_LinkVELNNode; // TabLinkVELN
    CNetNode m_DevTabNode;   // TabDev
};

class CNetUM : public CUM, public CNetNode {
public:
    using CUM::CUM;
    void XMLLoad(xmlNodePtr element);

    bool m_NoAdmin = false;
};

class CNetPult : public CPult, public CNetNode {
public:
    using CPult::CPult;
    void XMLLoad(xmlNodePtr element);

    // The own address from the server's answer (the handheld's variation of linking): on a
    // subnet without nodes, a node `node` with one attach slot `slot` and the subnet named
    // after the dispatch room (string 41126); then every link is built, which makes that slot
    // the own address.
    void SetHome(int node, int slot);
};

// The handheld root: owns the network document. Each program derives its own (SendPack).
class CNetDisp : public CDisp, public CNetNode {
public:
    CNetDisp();
    ~CNetDisp() override;

    std::unique_ptr<CPult> NewSubnet(int number) override;
    std::unique_ptr<CUM> NewModule(CPult* subnet, int number) override;
    std::unique_ptr<CSlot> NewSlot(CUM* module, int number, int type) override;
    std::unique_ptr<CDev> NewDevice(CSlot* slot, int address) override;
    std::unique_ptr<CSlotEntry> NewSlotEntry(CSlot* slot, int number) override;
    std::unique_ptr<CSlotLink> NewSlotLink(CSlot* slot, int partnerModule, int partnerSlot) override;

    // --- The document (remote/net_xml.cpp) ---
    // The file, or when it cannot be read or parsed, a document of one empty Disp element
    // named with the current Name and numbered 0; then XMLLoadDoc.
    void XMLLoadFile(const std::string& path);
    // The document from a text (UTF-8); throws ErrorXML when it does not parse.
    void XMLLoadMemory(const std::string& text);
    // The model from the document: every subnet deleted, then the first Disp element loaded.
    void XMLLoadDoc();
    void XMLLoad(xmlNodePtr element);
    // Number and Name into the Disp element, then the parameter object's XMLSave.
    void XMLSave();
    // One tag per line, declared windows-1251 or "Unicode" (UTF-16LE with a byte-order mark);
    // the file is replaced only once the new one is written. Then ClearMarks.
    void XMLSaveFile(const std::string& path, bool unicode);

    // --- Walks ---
    void ReleaseXML();
    void ClearMarks();

    xmlDocPtr Document() const noexcept { return m_Doc; }
    // Texts by id (the shared table by default); "S%d" for a missing id.
    void SetStrings(const CStringModule* strings) noexcept { m_Strings = strings; }
    std::string LoadResourceString(int id) const;

private:
    void SetDocument(xmlDocPtr doc);

    xmlDocPtr m_Doc = nullptr;
    const CStringModule* m_Strings;
};

// The handheld root of a level (null for a tree without one).
CNetDisp* NetRoot(const CSlot* slot) noexcept;
CNetDisp* NetRoot(const CPult* subnet) noexcept;
