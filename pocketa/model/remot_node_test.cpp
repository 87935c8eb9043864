#include "pocketa/model/remot_node.h"

#include "core/bus/error_xml.h"
#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/unicode.h"
#include "remote/net_xml.h"
#include "remote/testsupport/xml_round_trip.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8).text; }

std::filesystem::path TempFile(const char* name) { return platform::testing::UniqueTempDir("pocketa_node_") / name; }

std::string ReadUtf16File(const std::filesystem::path& path, bool& bom)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bom = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    return platform::DecodeUtf16Bytes(bytes).text;
}

} // namespace

TEST(NodeKey, Parse)
{
    struct Row {
        const char* text;
        int subnet, node, slot, single, address;
    };
    const Row rows[] = {
        {"123", 123, 0, 7, 123, 1},    {"5:0:14:63", 5, 0, 14, 0, 63},  {"5:0:15:1", -1, 0, 0, 0, 0},
        {"5:255:1:1", -1, 0, 0, 0, 0}, {"65535:0:1:1", -1, 0, 0, 0, 0}, {"5:0:1:32", -1, 0, 0, 0, 0},
        {"5:0:1", -1, 0, 0, 0, 0},     {"-3:0:1:1", -1, 0, 0, 0, 0},    {"x", 0, 0, 7, 0, 1},
        {"5: 3:2:7", 5, 3, 2, 0, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const NodeKey key = ParseNodeKey(row.text);
        EXPECT_EQ(key.subnet, row.subnet);
        EXPECT_EQ(key.node, row.node);
        EXPECT_EQ(key.slot, row.slot);
        EXPECT_EQ(key.single, row.single);
        EXPECT_EQ(key.address, row.address);
    }
}

TEST(RemotNode, LoadWalksOnlyElementsNamedD)
{
    CRoot root;
    root.CreateDOM();
    root.LoadText(U16("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                      "<D N=\" Корень \" T=\"10\" I=\"0\">text<d N=\"x\" T=\"20\" I=\"9\"/>"
                      "<D N=\"Дом\" T=\"20\" I=\"1\"><D N=\"Лифт\" T=\"70\" I=\"2\" A=\"123\"/></D>"
                      "<D N=\"Склад\" T=\"30\" I=\"3\"/></D>"));
    EXPECT_EQ(root.m_Name, "Корень") << "UTF-16 text declaring windows-1251 is read as UTF-16";
    EXPECT_TRUE(root.m_Loaded);
    ASSERT_EQ(root.Children().size(), 2u);
    CRemotNode* lift = root.FindNode(2);
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->GetPath(), "Лифт,Дом,Корень");
    EXPECT_EQ(lift->m_Subnet, 123);
    EXPECT_EQ(root.FindNode(9), nullptr);

    // The store (3) is not loaded: asked next; the house came with its children.
    EXPECT_EQ(root.FindNextToAsk(), root.FindNode(3));
    EXPECT_TRUE(root.HasPending());
    root.FindNode(3)->m_Loaded = true;
    EXPECT_EQ(root.FindNextToAsk(), nullptr);
    EXPECT_FALSE(root.HasPending()) << "unit nodes are never pending";
    root.FindNode(3)->m_Loaded = false;
    root.FindNode(3)->m_Asked = true;
    EXPECT_EQ(root.FindNextToAsk(), nullptr);
    root.ClearAsked();
    EXPECT_EQ(root.FindNextToAsk(), root.FindNode(3));
}

TEST(RemotNode, MakeKeyWritesTheKeyByKind)
{
    CRoot root;
    root.CreateDOM();
    root.LoadText(
        std::string("<D N=\"R\" T=\"10\" I=\"0\"><D N=\"L\" T=\"70\" I=\"2\" A=\"123\"/>"
                    "<D N=\"B\" T=\"70\" I=\"3\" A=\"5:0:15:1\"/><D N=\"C\" T=\"30\" I=\"4\" A=\"1:1:1:1\"/></D>"));
    for (CRemotNode* child : root.Children())
        child->MakeKey();
    const std::string text = root.Serialise();
    EXPECT_NE(text.find("<D N=\"L\" T=\"70\" I=\"2\" A=\"123\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<D N=\"B\" T=\"70\" I=\"3\" A=\"-1:0:0:0\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<D N=\"C\" T=\"30\" I=\"4\" A=\"\"/>"), std::string::npos) << text;
}

TEST(RemotNode, BadTextsGiveTheirErrors)
{
    struct Row {
        const char* name;
        std::string text;
        const char* error;
    };
    std::string deep;
    for (int i = 0; i <= kMaxNodeDepth + 1; ++i)
        deep += "<D T=\"20\">";
    for (int i = 0; i <= kMaxNodeDepth + 1; ++i)
        deep += "</D>";
    const Row rows[] = {
        {"malformed", "<D N=\"x\"><D></D>", "Ошибка loadXML"},
        {"kind not a number", "<D N=\"x\" T=\"seven\"/>", "Ошибка при чтении параметра T элемента D"},
        {"too deep", deep, "Ошибка loadXML элемента D"},
        {"external entity", "<!DOCTYPE D [<!ENTITY e SYSTEM \"http://127.0.0.1:1/x\">]><D N=\"&e;\"/>",
         "Ошибка loadXML"},
        {"own entities", "<!DOCTYPE D [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><D N=\"&b;\"/>",
         "Ошибка loadXML"},
        {"no element D", "<E N=\"x\"/>", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRoot root;
        root.CreateDOM();
        try {
            root.LoadText(row.text);
            EXPECT_EQ(row.error, nullptr);
            EXPECT_EQ(root.m_Name, "") << "the root stays as it was";
        } catch (const ErrorXML& e) {
            ASSERT_NE(row.error, nullptr) << e.Text();
            EXPECT_EQ(e.Text(), row.error);
        }
    }
}

TEST(RemotNode, SaveWritesOneTagPerLineInUnicodeAndLoadsBack)
{
    CRoot root;
    root.CreateDOM();
    root.LoadText(
        std::string("<?xml version=\"1.0\" encoding=\"windows-1251\"?><D N=\"Корень\" T=\"10\" I=\"0\"><D/></D>"));
    const auto path = TempFile("Connect0.XML");
    const mode_t mask = ::umask(022);
    root.Save(path.string());
    ::umask(mask);
    // The cached tree of the server is the user's own.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
    bool bom = false;
    const std::string text = ReadUtf16File(path, bom);
    EXPECT_TRUE(bom);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"Unicode\"?>\n<D N=\"Корень\" T=\"10\" I=\"0\">\n<D/>\n</D>\n");

    CRoot cached;
    cached.CreateDOM();
    cached.LoadFile(path.string());
    EXPECT_EQ(cached.m_Name, "Корень");
    EXPECT_TRUE(cached.m_Loaded);
    EXPECT_EQ(cached.Children().size(), 1u);

    CRoot missing;
    missing.CreateDOM();
    EXPECT_THROW(missing.LoadFile((path.parent_path() / "none.XML").string()), ErrorXML);
    std::filesystem::remove_all(path.parent_path());
}

// The cache over every kind of name: the regular file it leads to gets what a save to a free
// name gets, 0600; what the writer refuses keeps the old file and gives its code; nothing
// around is touched.
TEST(RemotNode, SaveOverEveryKindOfTarget)
{
    CRoot root;
    root.CreateDOM();
    root.LoadText(std::string("<?xml version=\"1.0\"?><D N=\"Корень\" T=\"10\" I=\"0\"><D/></D>"));
    const auto reference = TempFile("Connect3.XML");
    root.Save(reference.string());
    std::ifstream in(reference, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, reference.parent_path(), "Connect0.XML", "old");
        if (!target.Available())
            continue;
        const int refusal = platform::testing::ReplaceRefusalOf(kind);
        int code = 0;
        std::string text;
        try {
            root.Save(target.Name().string());
        } catch (const ErrorXML& e) {
            code = e.Code();
            text = e.Text();
        }
        EXPECT_EQ(code, refusal) << platform::ErrorText(code);
        // The box says which file was not written, as well as why.
        if (refusal != 0) {
            EXPECT_EQ(text, "Ошибка XMLDOMSave->save " + target.Name().string());
        }
        EXPECT_EQ(target.State(),
                  target.Expected(refusal == 0 ? std::optional<std::string>(bytes) : std::nullopt, 0600, true));
    }
    std::filesystem::remove_all(reference.parent_path());
}

// A cache that is not a regular file is one that did not load: a named pipe with no writer
// is not waited on, a folder is not read.
TEST(RemotNode, ACacheThatIsNotARegularFileDoesNotLoadAndDoesNotBlock)
{
    struct Row {
        const char* name;
        void (*make)(const std::filesystem::path&);
    };
    const Row rows[] = {
        {"named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = TempFile("Connect2.XML");
        std::filesystem::remove_all(path);
        row.make(path);
        CRoot root;
        root.CreateDOM();
        root.LoadText(std::string("<D N=\"before\" T=\"10\" I=\"0\"/>"));
        EXPECT_THROW(root.LoadFile(path.string()), ErrorXML);
        EXPECT_EQ(root.m_Name, "before"); // the tree it had stays
        std::filesystem::remove_all(path.parent_path());
    }
}

// Whatever a node's document came to hold, a save loads again as the same document, or is
// refused before the old file is touched.
TEST(RemotNode, SavedDocumentLoadsAgainOrIsRefusedAndTheOldFileStays)
{
    std::mt19937 random(20261216); // fixed: a failure names its round
    const auto path = TempFile("Connect1.XML");
    int saved = 0;
    int refused = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CRoot root;
        root.CreateDOM();
        root.LoadText(std::string("<?xml version=\"1.0\"?><D N=\"Корень\" T=\"10\" I=\"0\"><D/></D>"));
        xml_round_trip::Decorate(xmlDocGetRootElement(root.GetDOM()), random, 3);
        std::ofstream(path, std::ios::binary) << "old";
        try {
            root.Save(path.string());
        } catch (const ErrorXML&) {
            ++refused;
            EXPECT_FALSE(XmlWriteFault(root.GetDOM(), "Unicode").empty());
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "old");
            continue;
        }
        ++saved;
        CRoot back;
        back.CreateDOM();
        back.LoadFile(path.string());
        EXPECT_EQ(xml_round_trip::Canonical(back.GetDOM()), xml_round_trip::Canonical(root.GetDOM()));
        EXPECT_EQ(back.m_Name, "Корень");
    }
    EXPECT_GT(saved, 10);
    EXPECT_GT(refused, 10);
    std::filesystem::remove_all(path.parent_path());
}

TEST(RemotNode, MergeTakesOneLevelAndAppends)
{
    CRoot root;
    root.CreateDOM();
    root.LoadText(std::string("<D N=\"Корень\" T=\"10\" I=\"0\"><D N=\"?\" T=\"20\" I=\"1\"/></D>"));
    CRemotNode* house = root.FindNode(1);
    const std::u16string text = U16("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                    "<D N=\"Дом\" T=\"30\" I=\"77\"><D N=\"Лифт\" T=\"70\" I=\"5\" A=\"5:3:2:7\">"
                                    "<D N=\"deep\" T=\"20\" I=\"6\"/></D><D N=\"Подъезд\" T=\"40\" I=\"8\"/></D>");
    const auto added = MergeNodeText(*house, text);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(house->m_Loaded);
    EXPECT_EQ(house->m_Name, "Дом");
    EXPECT_EQ(house->m_Kind, 30);
    EXPECT_EQ(house->m_Number, 1) << "a merge never changes the number";
    EXPECT_EQ(added[0]->m_Subnet, 5);
    EXPECT_EQ(added[0]->m_Address, 7);
    EXPECT_TRUE(added[0]->Children().empty()) << "one level only";
    EXPECT_EQ(root.FindNode(6), nullptr);

    const std::string doc = root.Serialise();
    EXPECT_NE(doc.find("<D N=\"Дом\" T=\"30\" I=\"1\" A=\"\"><D N=\"Лифт\" T=\"70\" I=\"5\" A=\"5:3:2:7\"/>"
                       "<D N=\"Подъезд\" T=\"40\" I=\"8\" A=\"\"/></D>"),
              std::string::npos)
        << doc;

    MergeNodeText(*house, text);
    EXPECT_EQ(house->Children().size(), 4u) << "merging twice appends twice";

    CRemotNode* porch = root.FindNode(8);
    EXPECT_TRUE(MergeNodeText(*porch, U16("<D N=\"Подъезд\" T=\"40\" I=\"8\"/>")).empty());
    EXPECT_TRUE(porch->m_Loaded);
}

TEST(RemotNode, PiecesFollowTheDriversRules)
{
    // The rules themselves are the remote driver's (ConfigPieces tests); the node keeps its
    // own collection of them.
    using R = CConfigPieces::Result;
    std::vector<unsigned> missing;
    CRemotNodeTree node(nullptr, 20);
    EXPECT_EQ(node.AddPiece(1, u"a", false, missing), R::Pending);
    EXPECT_EQ(node.AddPiece(2, u"b", false, missing), R::Pending);
    EXPECT_EQ(node.AddPiece(2, u"x", false, missing), R::Pending) << "a repeated index keeps its first text";
    EXPECT_EQ(node.AddPiece(4, u"d", true, missing), R::Pending);
    EXPECT_EQ(missing, std::vector<unsigned>{3});
    EXPECT_EQ(node.AddPiece(3, u"c", false, missing), R::Complete);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(node.JoinPieces(), u"abcd");
    EXPECT_EQ(node.PieceCount(), 4u);

    CRemotNodeTree gappy(nullptr, 20);
    EXPECT_EQ(gappy.AddPiece(60000, u"z", true, missing), R::Failed) << "more gaps than any text has";
    EXPECT_TRUE(missing.empty());
}
