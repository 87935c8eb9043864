#pragma once

// The remote node tree: what Pocketa has received of the server's configuration texts
// (elements "D", one text per configuration number). Every node keeps its own element in
// the one document the root holds, so the tree can be written out as it grows and cached
// as "Connect%d.XML".

#include "remote/config_pieces.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

// Node kinds.
inline constexpr int kNodeRoot = 10;
inline constexpr int kNodeLiftUnit = 70;
inline constexpr int kNodeOtherUnit = 80;
// Configuration texts nest no deeper than this; a deeper one is refused.
inline constexpr int kMaxNodeDepth = 64;

// The key of a unit node ("123" or "subnet:node:slot:address").
struct NodeKey {
    int subnet = -1;
    int node = 0;
    int slot = 0;
    int single = 0;
    int address = 0;
};
NodeKey ParseNodeKey(const std::string& text, int single = 0);

class CRemotNode {
public:
    CRemotNode(CRemotNode* parent, int kind);
    virtual ~CRemotNode();
    CRemotNode(const CRemotNode&) = delete;
    CRemotNode& operator=(const CRemotNode&) = delete;

    virtual _xmlDoc* GetDOM() const { return nullptr; }
    // The children; none in a plain node.
    virtual const std::vector<CRemotNode*>& Children() const;
    // Appends a new child of this kind (null for a node without children).
    virtual CRemotNode* AddChild(int kind);

    CRemotNode* GetRoot();
    CRemotNode* FindNode(int number);
    CRemotNode* FindNextToAsk();
    bool HasPending() const;
    void ClearAsked();
    // "name,parent,...,root".
    std::string GetPath() const;
    // Item, kind, name, key and children cleared, subnet -1; loaded, element and pieces stay.
    void Clear();
    // Every element reference of the subtree dropped (the document goes).
    void ReleaseElements();

    // Pieces of the node's configuration text (from the receive thread), collected by the
    // remote driver's rules (CConfigPieces): `missing` receives the indexes to ask again.
    CConfigPieces::Result AddPiece(unsigned index, std::u16string text, bool last, std::vector<unsigned>& missing);
    std::u16string JoinPieces() const;
    std::size_t PieceCount() const;

    // XML.
    void XMLLoad(_xmlNode* element, int depth = 0);
    void MakeKey();
    void XMLAdd();
    void SetKey(const NodeKey& key, const std::string& text);
    NodeKey Key() const { return {m_Subnet, m_NodeNumber, m_Slot, m_Single, m_Address}; }

    std::uintptr_t m_TreeItem = 0;
    int m_Kind;
    std::string m_Name;
    int m_Number = 0;
    std::string m_KeyText;
    CRemotNode* m_Parent;
    bool m_Loaded = false;
    bool m_Asked = false;
    _xmlNode* m_Element = nullptr;
    int m_Subnet = -1;
    int m_NodeNumber = 0;
    int m_Slot = 0;
    int m_Single = 0;
    int m_Address = 0;

protected:
    virtual void ClearChildren() { }

private:
    mutable std::mutex m_PiecesLock;
    CConfigPieces m_Pieces;
};

class CRemotNodeTree : public CRemotNode {
public:
    using CRemotNode::CRemotNode;
    ~CRemotNodeTree() override;
    const std::vector<CRemotNode*>& Children() const override { return m_ChildView; }
    CRemotNode* AddChild(int kind) override;

protected:
    void ClearChildren() override;

private:
    std::vector<std::unique_ptr<CRemotNode>> m_Children;
    std::vector<CRemotNode*> m_ChildView;
};

class CRoot : public CRemotNodeTree {
public:
    CRoot();
    ~CRoot() override;
    _xmlDoc* GetDOM() const override { return m_XMLDOM; }

    // A document with only the windows-1251 declaration.
    void CreateDOM();
    void CloseDOM();
    void LoadFile(const std::string& path);
    // A configuration text: raw UTF-16 as received, or UTF-8.
    void LoadText(const std::u16string& text);
    void LoadText(const std::string& utf8);
    // "Connect%d.XML": one tag per line, UTF-16LE with the "Unicode" declaration. Nothing while
    // there is no document.
    void Save(const std::string& path) const;
    // The document as UTF-8 text (tests, logs).
    std::string Serialise() const;

private:
    void LoadFromDocument();
    _xmlDoc* m_XMLDOM = nullptr;
};

// Merges the configuration text of `node` (its kind, name and key, and one level of
// children appended); returns the children added.
std::vector<CRemotNode*> MergeNodeText(CRemotNode& node, const std::u16string& text);
