#include "remote/net_xml.h"

#include "platform/codepage.h"
#include "platform/unicode.h"
#include "remote/net_model.h"
#include "remote/config_pieces.h"
#include "remote/testsupport/xml_round_trip.h"
#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class TestDisp : public CNetDisp {
public:
    void SendPack(CPult* subnet, CPackFrame* frame) override
    {
        sent.push_back({subnet->m_Number, *frame});
        frame->Reset();
    }
    std::vector<std::pair<int, CPackFrame>> sent;
};

// The sample network, as a dispatcher's file holds it (UTF-8 here, stored as windows-1251).
const char* const kSample = R"(<?xml version="1.0" encoding="windows-1251"?>
<Disp Number="0" Name=" Диспетчерская ">
<Pult Number="100" Name="Район 1" Default="1">
<Um Number="0" NoAdmin="0">
<Slot Number="8" TypSlot="4" Program="1"/>
<Slot Number="2" TypSlot="5">
<TabLinkNet>
<LinkNet UM="5" Slot="3"/>
<LinkNet UM="6" Slot="3"/>
</TabLinkNet>
<TabLinkVELN VolRec="5" VolPlay="7">
<LinkVELN Number="1" UM="5" Slot="3" TimeLife="30" TypModem="1" TimeLink="10" Fone=" 8-800 " IP="192.168.1.10" IPDop1="0.0.0.0" IPDop2="10.1.2" Mask="255.255.255.0" GTW="192.168.1.1" MAC="0011223344AA" DataPort="5100" VoicePort="5200"/>
</TabLinkVELN>
</Slot>
</Um>
<Um Number="5">
<Slot Number="7" TypSlot="1">
<TabDev>
<Dev Addr="1"/>
<Dev Addr="2"/>
</TabDev>
</Slot>
</Um>
</Pult>
</Disp>
)";

class NetXmlTest : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("zorv_netxml_"); }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::string WriteCp1251(const std::string& name, const std::string& utf8)
    {
        const auto path = (m_Dir / name).string();
        std::ofstream(path, std::ios::binary) << platform::Utf8ToCp1251(utf8).text;
        return path;
    }
    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string LoadError(const std::string& utf8)
    {
        TestDisp disp;
        try {
            disp.XMLLoadMemory(utf8);
        } catch (const ErrorXML& e) {
            return e.Text();
        }
        return "";
    }

    fs::path m_Dir;
};

// Every field the loaders fill, one line per level, for comparing models.
std::string Dump(const CDisp& disp)
{
    std::ostringstream o;
    o << "Disp " << disp.m_Number << " '" << disp.m_Name << "'\n";
    for (const auto& p : disp.m_Subnets) {
        o << " Pult " << p->m_Number << " '" << p->m_Name << "' " << p->m_Default << "\n";
        for (const auto& m : p->m_Modules) {
            o << "  Um " << m->m_Number << " " << static_cast<const CNetUM*>(m.get())->m_NoAdmin << "\n";
            for (const auto& s : m->m_Slots) {
                const auto* ns = static_cast<const CNetSlot*>(s.get());
                o << "   Slot " << s->m_Number << " t" << s->m_Type << " p" << ns->m_Program << " "
                  << s->m_PartnerModule << ":" << s->m_PartnerSlot << " vol " << ns->m_VolRec << "/" << ns->m_VolPlay
                  << "\n";
                for (const auto& l : s->m_Links)
                    o << "    LinkNet " << l->m_PartnerModule << ":" << l->m_PartnerSlot << "\n";
                for (const auto& e : s->m_Entries) {
                    const auto* ne = static_cast<const CNetSlotEntry*>(e.get());
                    o << "    LinkVELN " << ne->m_Number << " " << ne->m_UM << ":" << ne->m_Slot << " "
                      << ne->m_TimeLife << " " << ne->m_TypModem << " " << ne->m_TimeLink << " '" << ne->m_Fone << "' "
                      << FormatIp(ne->m_IP) << " " << FormatIp(ne->m_IPDop1) << " " << FormatIp(ne->m_IPDop2) << " "
                      << FormatIp(ne->m_Mask) << " " << FormatIp(ne->m_GTW) << " " << FormatMac(ne->m_MAC) << " "
                      << ne->m_DataPort << " " << ne->m_VoicePort << "\n";
                }
                for (const auto& d : s->m_Devices)
                    o << "    Dev " << d->m_Number << "\n";
            }
        }
    }
    return o.str();
}

const char* const kSampleDump = "Disp 0 'Диспетчерская'\n"
                                " Pult 100 'Район 1' 1\n"
                                "  Um 0 0\n"
                                "   Slot 8 t4 p1 -1:-1 vol 0/0\n"
                                "   Slot 2 t5 p0 -1:-1 vol 5/7\n"
                                "    LinkNet 5:3\n"
                                "    LinkNet 6:3\n"
                                "    LinkVELN 1 5:3 30 1 10 '8-800' 192.168.1.10 0.0.0.0 10.1.2.0 255.255.255.0 "
                                "192.168.1.1 0011223344AA 5100 5200\n"
                                "  Um 5 0\n"
                                "   Slot 7 t1 p0 -1:-1 vol 0/0\n"
                                "    Dev 1\n"
                                "    Dev 2\n";

TEST_F(NetXmlTest, SampleInWindows1251LoadsTheModel)
{
    TestDisp disp;
    disp.XMLLoadFile(WriteCp1251("net.xml", kSample));
    EXPECT_EQ(Dump(disp), kSampleDump);
    // Every level was made by the handheld's factory and keeps its element.
    auto* slot = static_cast<CNetSlot*>(disp.FindSubnet(100)->FindModule(0)->FindSlot(2));
    ASSERT_NE(slot->m_Element, nullptr);
    EXPECT_NE(slot->m_LinkVELNNode.m_Element, nullptr);
}

TEST_F(NetXmlTest, LinksRoutingAndTheOwnAddressOfTheSample)
{
    TestDisp disp;
    disp.XMLLoadFile(WriteCp1251("net.xml", kSample));
    CPult* subnet = disp.FindSubnet(100);
    subnet->BuildLinks();
    EXPECT_EQ(subnet->m_OwnModule, 0);
    EXPECT_EQ(subnet->m_OwnSlot, 8);
    CSlot* origin = subnet->FindModule(0)->FindSlot(2);
    CSlot* far5 = subnet->FindModule(5)->FindSlot(3);
    ASSERT_NE(subnet->FindModule(6), nullptr);
    CSlot* far6 = subnet->FindModule(6)->FindSlot(3);
    ASSERT_NE(far5, nullptr);
    ASSERT_NE(far6, nullptr);
    EXPECT_EQ(far5->m_Type, 6);
    EXPECT_EQ(far6->m_Type, 6);
    EXPECT_EQ(far5->m_Partner, origin);
    EXPECT_EQ(far6->m_Partner, origin);
    EXPECT_EQ(origin->m_Partner, nullptr);
    EXPECT_NE(dynamic_cast<CNetSlot*>(far6), nullptr);
    EXPECT_EQ(subnet->FindGatewaySlot(5), origin);
    EXPECT_EQ(subnet->FindGatewaySlot(0), nullptr);
    // A pack to device 100:5:7:1 travels in the frame of 0:2.
    CDev* dev = subnet->FindModule(5)->FindSlot(7)->FindDevice(1);
    ASSERT_TRUE(dev->SendCommand(8, PackCommand::DeviceRequest, 0));
    ASSERT_TRUE(dev->Flush());
    ASSERT_EQ(disp.sent.size(), 1u);
    EXPECT_EQ(disp.sent[0].first, 100);
    EXPECT_EQ(disp.sent[0].second.Bytes()[0], 0x82);
}

TEST_F(NetXmlTest, SavedInBothEncodingsReloadsTheSameModel)
{
    for (bool unicode : {false, true}) {
        SCOPED_TRACE(unicode ? "Unicode" : "windows-1251");
        TestDisp disp;
        disp.XMLLoadFile(WriteCp1251("net.xml", kSample));
        disp.m_Name = "Диспетчерская \"Север\" & <юг>";
        disp.XMLSave();
        const auto path = (m_Dir / (unicode ? "u.xml" : "w.xml")).string();
        disp.XMLSaveFile(path, unicode);
        const std::string bytes = Read(path);
        if (unicode) {
            const std::string head("\xFF\xFE<\0?\0x\0m\0l\0", 12);
            EXPECT_EQ(bytes.substr(0, 12), head);
            const auto text = platform::DecodeUtf16Bytes(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            EXPECT_NE(text.text.find("encoding=\"Unicode\""), std::string::npos);
        } else {
            EXPECT_NE(bytes.find("encoding=\"windows-1251\""), std::string::npos);
            EXPECT_NE(bytes.find(platform::Utf8ToCp1251("Район 1").text), std::string::npos);
            // One tag per line.
            EXPECT_EQ(bytes.find("><"), std::string::npos);
            EXPECT_NE(bytes.find(">\n<Um Number=\"5\">"), std::string::npos);
        }
        TestDisp back;
        back.XMLLoadFile(path);
        std::string expected = kSampleDump;
        expected.replace(expected.find("'Диспетчерская'"), std::string("'Диспетчерская'").size(),
                         "'Диспетчерская \"Север\" & <юг>'");
        EXPECT_EQ(Dump(back), expected);
        // Saving a loaded file again changes nothing.
        back.XMLSaveFile(path + "2", unicode);
        EXPECT_EQ(Read(path + "2"), bytes);
    }
}

// A network file over every kind of name: the regular file it leads to gets the bytes a save
// to a free name gets; what the writer refuses keeps the old file and gives its code; nothing
// around is touched.
TEST_F(NetXmlTest, SaveOverEveryKindOfTarget)
{
    TestDisp disp;
    disp.XMLLoadFile(WriteCp1251("net.xml", kSample));
    disp.XMLSave();
    const auto reference = (m_Dir / "reference.xml").string();
    disp.XMLSaveFile(reference, false);
    const std::string bytes = Read(reference);
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, m_Dir / "kinds", "net.xml", "old file\n");
        if (!target.Available())
            continue;
        const int refusal = platform::testing::ReplaceRefusalOf(kind);
        int code = 0;
        try {
            disp.XMLSaveFile(target.Name().string(), false);
        } catch (const ErrorXML& e) {
            code = e.Code();
            EXPECT_EQ(e.Text(), "Error save XML configuration");
        }
        EXPECT_EQ(code, refusal) << platform::ErrorText(code);
        EXPECT_EQ(target.State(), target.Expected(refusal == 0 ? std::optional<std::string>(bytes) : std::nullopt));
    }
}

// Whatever the document came to hold, a save either loads again as the same document and the
// same model, or is refused with the reason before the old file is touched.
TEST_F(NetXmlTest, SavedDocumentLoadsAgainOrIsRefusedAndTheOldFileStays)
{
    std::mt19937 random(20261216); // fixed: a failure names its round
    int saved[2] = {0, 0};
    int refused[2] = {0, 0};
    const std::string old = "old file\n";
    const std::string sample = WriteCp1251("sample.xml", kSample);
    for (int round = 0; round < 200; ++round) {
        const bool unicode = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (unicode ? " Unicode" : " windows-1251"));
        TestDisp disp;
        disp.XMLLoadFile(sample);
        disp.m_Name = xml_round_trip::Values()[static_cast<std::size_t>(random()) % xml_round_trip::Values().size()];
        xml_round_trip::Decorate(xmlDocGetRootElement(disp.Document()), random, 3);
        const auto path = (m_Dir / "net.xml").string();
        std::ofstream(path, std::ios::binary) << old;
        try {
            disp.XMLSave();
            disp.XMLSaveFile(path, unicode);
        } catch (const ErrorXML& e) {
            ++refused[unicode];
            EXPECT_FALSE(XmlWriteFault(disp.Document(), unicode ? "Unicode" : "windows-1251").empty());
            EXPECT_NE(e.Text().find("Error save XML configuration"), std::string::npos) << e.Text();
            EXPECT_EQ(Read(path), old);
            EXPECT_FALSE(fs::exists(path + ".new"));
            continue;
        }
        ++saved[unicode];
        EXPECT_TRUE(XmlWriteFault(disp.Document(), unicode ? "Unicode" : "windows-1251").empty());
        TestDisp back;
        back.XMLLoadFile(path);
        EXPECT_EQ(xml_round_trip::Canonical(back.Document()), xml_round_trip::Canonical(disp.Document()));
        // The same model as the document gives when read from memory (the loaders trim names).
        xmlChar* text = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(disp.Document(), &text, &size, "UTF-8");
        TestDisp direct;
        direct.XMLLoadMemory(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
        xmlFree(text);
        EXPECT_EQ(Dump(back), Dump(direct));
    }
    // The generator reaches both outcomes in both encodings.
    for (int unicode : {0, 1}) {
        EXPECT_GT(saved[unicode], 10);
        EXPECT_GT(refused[unicode], 10);
    }
}

// Shapes a document built in memory can take that the loader would refuse, or read as
// another document, once written: the writer refuses them and the old file stays.
TEST_F(NetXmlTest, WhatWouldNotLoadAgainIsRefusedBeforeTheFileIsReplaced)
{
    const struct {
        const char* name;
        bool unicode;
        std::function<void(xmlDocPtr)> shape;
    } rows[] = {
        {"a declaration with a long version, in Unicode", true,
         [](xmlDocPtr doc) {
             xmlFree(const_cast<xmlChar*>(doc->version));
             doc->version = xmlStrdup(BAD_CAST "1.4444440");
         }},
        {"an attribute given twice", false,
         [](xmlDocPtr doc) {
             xmlNewProp(xmlDocGetRootElement(doc), BAD_CAST "Twice", BAD_CAST "1");
             xmlNewProp(xmlDocGetRootElement(doc), BAD_CAST "Twice", BAD_CAST "2");
         }},
        {"an entity reference in the text", false,
         [](xmlDocPtr doc) { xmlAddChild(xmlDocGetRootElement(doc), xmlNewReference(doc, BAD_CAST "&own;")); }},
        {"an entity reference in an attribute", true,
         [](xmlDocPtr doc) {
             xmlAttrPtr attr = xmlNewProp(xmlDocGetRootElement(doc), BAD_CAST "Ref", BAD_CAST "a");
             xmlAddChild(reinterpret_cast<xmlNodePtr>(attr), xmlNewReference(doc, BAD_CAST "&own;"));
         }},
    };
    const std::string old = "old file\n";
    const std::string sample = WriteCp1251("sample.xml", kSample);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestDisp disp;
        disp.XMLLoadFile(sample);
        disp.XMLSave();
        row.shape(disp.Document());
        EXPECT_FALSE(XmlWriteFault(disp.Document(), row.unicode ? "Unicode" : "windows-1251").empty());
        const auto path = (m_Dir / "net.xml").string();
        std::ofstream(path, std::ios::binary) << old;
        try {
            disp.XMLSaveFile(path, row.unicode);
            ADD_FAILURE() << "saved";
        } catch (const ErrorXML& e) {
            EXPECT_NE(e.Text().find("Error save XML configuration"), std::string::npos) << e.Text();
        }
        EXPECT_EQ(Read(path), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator()), 2) << "no temporary left";
    }
}

TEST_F(NetXmlTest, NameWindows1251CannotHoldIsRefusedBeforeTheFileIsReplaced)
{
    TestDisp disp;
    disp.XMLLoadFile(WriteCp1251("net.xml", kSample));
    const std::string before = Read((m_Dir / "net.xml").string());
    xmlSetProp(xmlDocGetRootElement(disp.Document()), reinterpret_cast<const xmlChar*>("Ü"),
               reinterpret_cast<const xmlChar*>("1"));
    try {
        disp.XMLSaveFile((m_Dir / "net.xml").string(), false);
        ADD_FAILURE() << "saved";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.Text(),
                  "Error save XML configuration: Attribute name \"Ü\" of element Disp cannot be written in "
                  "windows-1251");
    }
    EXPECT_EQ(Read((m_Dir / "net.xml").string()), before);
    // In UTF-16 the name travels.
    disp.XMLSaveFile((m_Dir / "net.xml").string(), true);
    TestDisp back;
    back.XMLLoadFile((m_Dir / "net.xml").string());
    EXPECT_EQ(XmlAttribute(xmlDocGetRootElement(back.Document()), "Ü"), std::optional<std::string>("1"));
}

TEST_F(NetXmlTest, DuplicatesAreReportedWithTheirNumbers)
{
    struct Row {
        const char* name;
        const char* xml;
        const char* message;
    } rows[] = {
        {"subnet", "<Disp><Pult Number=\"3\"/><Pult Number=\"3\"/></Disp>", "Subnet 3 already exist in structure"},
        {"node", "<Disp><Pult><Um Number=\"4\"/><Um Number=\"4\"/></Pult></Disp>", "Node 4 already exist in structure"},
        {"slot", "<Disp><Pult><Um Number=\"2\"><Slot Number=\"3\"/><Slot Number=\"3\"/></Um></Pult></Disp>",
         "Slot 2:3 already exist in structure"},
        {"device",
         "<Disp><Pult><Um Number=\"2\"><Slot Number=\"3\"><TabDev><Dev Addr=\"5\"/><Dev Addr=\"5\"/></TabDev>"
         "</Slot></Um></Pult></Disp>",
         "Device 2:3:5 already exist in structute"},
        {"link",
         "<Disp><Pult><Um Number=\"2\"><Slot Number=\"3\" TypSlot=\"5\"><TabLinkNet><LinkNet UM=\"7\" Slot=\"9\"/>"
         "<LinkNet UM=\"7\" Slot=\"9\"/></TabLinkNet></Slot></Um></Pult></Disp>",
         "Link(2:3)->(9:7) already exist in structure"},
        {"entry",
         "<Disp><Pult><Um Number=\"2\"><Slot Number=\"3\"><TabLinkVELN><LinkVELN Number=\"1\" UM=\"7\" Slot=\"9\"/>"
         "<LinkVELN Number=\"1\" UM=\"8\" Slot=\"4\"/></TabLinkVELN></Slot></Um></Pult></Disp>",
         "Link (2:3)->(4:8) already exist in structure"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoadError(row.xml), row.message);
    }
}

TEST_F(NetXmlTest, BadValues)
{
    EXPECT_EQ(LoadError("<Disp><Pult Number=\"x1\"/></Disp>"), "Error read параметра Number элемента Pult");
    EXPECT_EQ(LoadError("<Disp><Pult><Um><Slot Number=\"99999999999\"/></Um></Pult></Disp>"),
              "Ошибка при чтении параметра Number элемента Slot");
    EXPECT_EQ(LoadError("<Disp Number=\"\"/>"), "Error read параметра Number элемента Disp");

    struct Row {
        const char* text;
        const char* mac; // as stored
    } macs[] = {{"0011223344AA", "0011223344AA"},
                {" a1b2c3d4e5f6 ", "A1B2C3D4E5F6"},
                {"0011223344A", "000000000000"},
                {"0011223344AG", "000000000000"},
                {"0011223344AA0", "000000000000"}};
    for (const auto& row : macs) {
        SCOPED_TRACE(row.text);
        std::array<std::uint8_t, 6> mac{};
        ParseMac(row.text, mac);
        EXPECT_EQ(FormatMac(mac), row.mac);
    }
    EXPECT_EQ(FormatIp(ParseIp("10.1.2")), "10.1.2.0");
    EXPECT_EQ(FormatIp(ParseIp("10.0.0.300")), "10.0.0.44");
    EXPECT_EQ(FormatIp(ParseIp("")), "0.0.0.0");
    const std::uint8_t record[6] = {192, 168, 1, 10, 0x10, 0x27};
    const std::uint32_t ip = AddressToIp(record);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&ip)[0], 192);
    EXPECT_EQ(ReadU16(record + 4), 10000);
}

TEST(ParseXmlIntTest, TakesOneSignAtMost)
{
    struct Row {
        const char* text;
        std::optional<int> value;
    } rows[] = {{"+1", 1},
                {"-1", -1},
                {" 42 ", 42},
                {"+-1", std::nullopt},
                {"-+1", std::nullopt},
                {"++1", std::nullopt},
                {"--1", std::nullopt},
                {"+", std::nullopt},
                {"-", std::nullopt},
                {"2147483647", 2147483647},
                {"2147483648", std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseXmlInt(row.text), row.value);
    }
}

TEST_F(NetXmlTest, DefaultAttribute)
{
    struct Row {
        const char* attr;
        bool value;
    } rows[] = {{"Default=\"0\"", false}, {"", false}, {"Default=\"7\"", true}, {"Default=\"-1\"", true}};
    for (const auto& row : rows) {
        TestDisp disp;
        disp.XMLLoadMemory(std::string("<Disp><Pult Number=\"1\" ") + row.attr + "/></Disp>");
        EXPECT_EQ(disp.FindSubnet(1)->m_Default, row.value) << row.attr;
    }
}

TEST_F(NetXmlTest, MissingOrBrokenFileGivesAnEmptyModelNamedAsBefore)
{
    for (const char* content : {static_cast<const char*>(nullptr), "<Disp><Pult", "not xml"}) {
        TestDisp disp;
        disp.m_Name = "Имя \"в\" <кавычках> & всё";
        disp.m_Number = 5;
        const auto path = (m_Dir / "net.xml").string();
        fs::remove(path);
        if (content)
            std::ofstream(path) << content;
        disp.XMLLoadFile(path);
        EXPECT_TRUE(disp.m_Subnets.empty());
        EXPECT_EQ(disp.m_Name, "Имя \"в\" <кавычках> & всё");
        EXPECT_EQ(disp.m_Number, 0);
        ASSERT_NE(disp.m_Element, nullptr);
    }
}

// The parser's error, as a damaged, cut or wrongly encoded file gives it, in Russian words with
// the element or attribute it names and the line it stands on.
TEST(XmlBytesFaultTest, ADamagedFileIsToldInRussianWithItsLine)
{
    struct Row {
        const char* name;
        std::string xml;
        std::string told; // after "XML written: "
    };
    const std::string decl = "<?xml version=\"1.0\"?>";
    const Row rows[] = {
        {"cut inside a start tag", decl + "<Disp AddrServ=\"10.0.0.5\"><broken",
         "не найден конец открывающего тега элемента broken (строка 1)"},
        {"cut inside an element", decl + "<Disp AddrServ=\"10.0.0.5\"><Pult/>",
         "файл оборвался до конца элемента Disp (строка 1)"},
        {"cut on the third line", "<Disp>\n\n<Pult/>\n", "файл оборвался до конца элемента Disp (строка 4)"},
        {"cut in the start tag", "<Disp", "не найден конец открывающего тега элемента Disp (строка 1)"},
        {"cut in an attribute's value", "<Disp a=\"1/>", "значение атрибута не закрыто кавычкой (строка 1)"},
        {"tags crossed", "<Disp>\n<Pult></Disp>",
         "закрывающий тег не совпадает с открывающим тегом элемента Pult (строка 2)"},
        {"attribute twice", "<Disp Number=\"1\" Number=\"2\"/>", "дважды задан атрибут Number (строка 1)"},
        {"attribute without value", "<Disp Number/>", "не задано значение атрибута Number (строка 1)"},
        {"value without quotes", "<Disp Number=1/>", "значение атрибута не начато кавычкой (строка 1)"},
        {"empty", "", "файл пуст или в нём нет ни одного элемента (строка 1)"},
        {"no element", "   ", "файл пуст или в нём нет ни одного элемента (строка 1)"},
        {"text after the root", "<Disp/>junk", "лишние данные после конца корневого элемента (строка 1)"},
        {"undeclared entity", "<Disp>&foo;</Disp>", "не объявлена сущность foo (строка 1)"},
        {"entity without semicolon", "<Disp>&foo</Disp>", "ссылка на сущность не закрыта точкой с запятой (строка 1)"},
        {"control character", "<Disp>\x01</Disp>", "недопустимый символ или байты не в кодировке файла (строка 1)"},
        {"not the declared encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Disp a=\"\xFF\"/>",
         "недопустимый символ или байты не в кодировке файла (строка 2)"},
        {"unsupported encoding", "<?xml version=\"1.0\" encoding=\"no-such-code\"?><Disp/>",
         "не поддерживается кодировка no-such-code (строка 1)"},
        {"declaration without version", "<?xml ?><Disp/>", "в объявлении в начале файла не указана версия (строка 1)"},
        {"declaration not closed", "<?xml version=\"1.0\" ><Disp/>",
         "не закончено объявление в начале файла (строка 1)"},
        {"declaration runs into the root", "<?xml version=\"1.0\"<Disp/>", "пропущен пробел (строка 1)"},
        {"standalone neither yes nor no", "<?xml version=\"1.0\" standalone=\"maybe\"?><Disp/>",
         "неверный признак автономности документа (строка 1)"},
        {"]]> in the text", "<Disp>]]></Disp>", "знаки ]]> в тексте недопустимы (строка 1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XmlBytesFault(row.xml), "XML written: " + row.told);
    }
}

TEST_F(NetXmlTest, HostileDocumentsGiveAClearErrorAndReadNothing)
{
    const auto secret = (m_Dir / "secret.txt").string();
    std::ofstream(secret) << "TOP-SECRET-CONTENT";
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<Disp>";
    for (int i = 0; i < 300; ++i)
        deep += "</Disp>";
    std::string fairlyDeep;
    for (int i = 0; i < 80; ++i)
        fairlyDeep += "<a>";
    for (int i = 0; i < 80; ++i)
        fairlyDeep += "</a>";
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY e \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><Disp Name=\"&g;\"/>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + secret + "\">]><Disp Name=\"x\">&x;</Disp>";
    const std::string network = "<?xml version=\"1.0\"?><!DOCTYPE d SYSTEM \"http://192.0.2.1/x.dtd\"><Disp/>";
    struct Row {
        const char* name;
        std::string xml;
    } rows[] = {
        {"malformed", "<Disp><Pult></Disp>"},
        {"truncated", std::string(kSample).substr(0, 200)},
        {"deep", deep},
        {"deeper than our cap", fairlyDeep},
        {"billion laughs", laughs},
        {"external entity", external},
        {"empty", ""},
        {"bad encoding name", "<?xml version=\"1.0\" encoding=\"no-such-code\"?><Disp/>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string error = LoadError(row.xml);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("TOP-SECRET"), std::string::npos);
    }
    // A document type that names an outside file is not fetched; the document itself loads.
    TestDisp disp;
    disp.XMLLoadMemory(network);
    EXPECT_TRUE(disp.m_Subnets.empty());
}

TEST_F(NetXmlTest, FuzzedSampleNeverCrashes)
{
    std::mt19937 rng(99);
    const std::string sample = kSample;
    for (int i = 0; i < 2000; ++i) {
        std::string s = sample;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s[at] = static_cast<char>(rng());
                break;
            case 1:
                s.erase(at, rng() % 20);
                break;
            default:
                s.insert(at, s.substr(rng() % s.size(), rng() % 40));
            }
        }
        TestDisp disp;
        try {
            disp.XMLLoadMemory(s);
            for (auto& p : disp.m_Subnets)
                p->BuildLinks();
        } catch (const ErrorXML&) {
        }
    }
}

// A configuration text of the server comes in UTF-16 pieces; a pair split over two pieces
// parses as the whole text does.
TEST_F(NetXmlTest, Utf16TextSplitInsideASurrogatePair)
{
    const std::u16string whole =
        platform::Utf8ToUtf16("<?xml version=\"1.0\" encoding=\"windows-1251\"?><D N=\"Дом \U0001F600 1\" T=\"70\"/>")
            .text;
    const std::size_t split = whole.find(char16_t(0xD83D)) + 1;
    CConfigPieces pieces;
    pieces.Reset(0);
    std::vector<unsigned> missing;
    pieces.Add(2, whole.substr(split), true, missing);
    pieces.Add(1, whole.substr(0, split), false, missing);
    const XmlDoc a = ParseXmlUtf16(whole, "whole");
    const XmlDoc b = ParseXmlUtf16(pieces.Join(), "pieces");
    const auto name = [](const XmlDoc& d) { return *XmlAttribute(xmlDocGetRootElement(d.get()), "N"); };
    EXPECT_EQ(name(a), "Дом \U0001F600 1");
    EXPECT_EQ(name(b), name(a));
    EXPECT_THROW(ParseXmlUtf16(whole.substr(0, split), "cut"), ErrorXML);
}

} // namespace
