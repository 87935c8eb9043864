#include "pocketa/model/connection_list.h"
#include "pocketa/model/list_connect.h"
#include "pocketa/model/pocketa_disp.h"
#include "pocketa/model/remot_node.h"

#include "consoles/common/handheld_log.h"
#include "consoles/common/password_store.h"
#include "core/bus/error_xml.h"
#include "core/app/message_box.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    platform::testing::ScopedTempDir dir{"pocketa_list_"};
    fs::path path = dir.Path();
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class ScriptedBoxes final : public CMessageBoxService {
public:
    BoxAnswer Show(std::string_view text, BoxButtons, BoxIcon) override
    {
        shown.emplace_back(text);
        if (answers.empty())
            return BoxAnswer::Ok;
        const BoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> shown;
    std::deque<BoxAnswer> answers;
};

// The parameter dialog: fills a new connection from the next entry, OK unless told.
class ScriptedEditor final : public IConnectionEditor {
public:
    bool Edit(CPult& connection, CParPult& par, bool isNew) override
    {
        ++calls;
        lastNew = isNew;
        if (!ok)
            return false;
        connection.m_Name = name;
        par.m_ServerIp = 0x0A000005;
        par.m_DataPort = 5000;
        par.m_VoicePort = 5001;
        par.m_User = "op";
        par.m_Password = "12";
        return true;
    }
    std::string name = "Srv";
    bool ok = true;
    int calls = 0;
    bool lastNew = false;
};

class NullReports final : public IConsoleReports {
public:
    void Text(const std::string&) override { }
    void Error(const std::string&, int) override { }
    void Dump(const std::string&, std::span<const std::uint8_t>) override { }
    void Report(const std::string&) override { }
    void PacketReceived(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void PacketSent(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void ThreadNotEnding(const std::string&) override { }
};
class NullPoster final : public IPocketaPoster {
public:
    void PostToApp(platform::AppEvent) override { }
    void PostNodeAdded(int) override { }
};

struct Dialog {
    TempFolder folder;
    CPasswordStore passwords{folder.path / "key" / "handheld.key"};
    CListDisp list{passwords};
    ScriptedBoxes boxes;
    ScriptedEditor editor;
    CBadLog bad{LogFolders::kPocketaBad};
    NullReports reports;
    NullPoster poster;
    platform::GuiQueue<CPack> queue;
    CRoot root;
    PocketaDisp disp{reports, poster, queue, root};
    CListConnect dialog{list, disp, boxes, editor, bad};
    fs::path File() const { return folder.path / "ListConnect.XML"; }
    // The bad log open with its boxes, as the program has it: a logged error shows a box too.
    bool OpenBadLog()
    {
        bad.SetProgramFolder(folder.path);
        bad.SetMessageBoxes(&boxes);
        return bad.CreateFolder() && bad.Open();
    }
    std::string Text() const { return platform::Cp1251ToUtf8(ReadFile(File())).text; }
    void Open() { dialog.Init(File().string()); }
};

} // namespace

TEST(ListConnect, FirstStartNewConnectionIsWrittenProtected)
{
    Dialog d;
    d.Open();
    EXPECT_TRUE(d.dialog.Names().empty());
    EXPECT_EQ(d.dialog.ComboText(), "");
    d.dialog.OnNew();
    EXPECT_TRUE(d.editor.lastNew);
    EXPECT_EQ(d.dialog.ComboText(), "Srv");
    const std::string text = d.Text();
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Name=\"Connections\" Number=\"0\">\n"
        "<Pult Number=\"0\" Name=\"Srv\" Default=\"1\" AddrServ=\"10.0.0.5\" PortServ=\"5000\" "
        "PortVoice=\"5001\" User=\"op\" PassWd=\"P1:";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find("\" OnRingIn=\"0\" TotalDev=\"0\" CRC=\"0\"/>\n</Disp>"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"12\""), std::string::npos) << "no clear password";

    CListDisp again(d.passwords);
    again.Load(d.File());
    ASSERT_EQ(again.Connections().size(), 1u);
    EXPECT_EQ(CListDisp::Par(*again.Connections()[0]).m_Password, "12");
}

TEST(ListConnect, NumbersAreNeverShared)
{
    Dialog d;
    d.Open();
    for (int n : {0, 1, 3})
        d.list.Append(d.list.MakeConnection(n));
    EXPECT_EQ(d.list.NewNumber(), 2);
    for (int n = 0; n < 100; ++n)
        if (d.list.FindByNumber(n) == nullptr)
            d.list.Append(d.list.MakeConnection(n));
    EXPECT_EQ(d.list.NewNumber(), 100);
    d.list.Append(d.list.MakeConnection(100));
    EXPECT_EQ(d.list.NewNumber(), 101) << "a second 'all taken' number is not 100 again";
}

TEST(ListConnect, CancelledNewAddsNothing)
{
    Dialog d;
    d.Open();
    d.editor.ok = false;
    d.dialog.OnNew();
    EXPECT_TRUE(d.list.Connections().empty());
    EXPECT_FALSE(fs::exists(d.File()));
}

TEST(ListConnect, DeleteMakesTheFirstRemainingCurrentAndRemovesTheCache)
{
    Dialog d;
    d.Open();
    for (const char* name : {"A", "B", "C"}) {
        d.editor.name = name;
        d.dialog.OnNew();
    }
    EXPECT_EQ(d.dialog.ComboText(), "C");
    WriteFile(d.folder.path / "Connect2.XML", "x");
    d.boxes.answers = {BoxAnswer::No};
    d.dialog.OnDelete("C");
    EXPECT_EQ(d.list.Connections().size(), 3u);
    d.boxes.answers = {BoxAnswer::Yes};
    d.dialog.OnDelete("C");
    EXPECT_EQ(d.boxes.shown.back(), "Удалить подключение C ?");
    EXPECT_FALSE(fs::exists(d.folder.path / "Connect2.XML"));
    EXPECT_EQ(d.dialog.ComboText(), "A");
    EXPECT_EQ(d.Text().find("Name=\"C\""), std::string::npos);
    EXPECT_EQ(d.Text().find("\n\n"), std::string::npos) << "no blank line where the element was";

    d.boxes.answers = {BoxAnswer::Yes};
    d.dialog.OnDelete("zz");
    EXPECT_EQ(d.boxes.shown.back(), "Не выбрано подключение");
    d.boxes.answers = {BoxAnswer::Yes, BoxAnswer::Yes};
    d.dialog.OnDelete("A");
    d.dialog.OnDelete("B");
    EXPECT_TRUE(d.list.Connections().empty());
    EXPECT_EQ(d.dialog.ComboText(), "");
}

// A cache name that is a link is left as it is, and so is the file it leads to.
TEST(ListConnect, DeleteLeavesACacheNameThatIsNotOurOwnPlainFile)
{
    Dialog d;
    d.Open();
    d.editor.name = "A";
    d.dialog.OnNew();
    ASSERT_EQ(d.list.Connections().size(), 1u);
    const fs::path cache = d.list.CacheFile(d.list.Connections().front()->m_Number);
    WriteFile(d.folder.path / "elsewhere.txt", "keep");
    fs::create_symlink(d.folder.path / "elsewhere.txt", cache);
    d.boxes.answers = {BoxAnswer::Yes};
    d.dialog.OnDelete("A");
    EXPECT_TRUE(d.list.Connections().empty());
    EXPECT_TRUE(fs::is_symlink(cache));
    EXPECT_EQ(ReadFile(d.folder.path / "elsewhere.txt"), "keep");
}

TEST(ListConnect, EditAndConnectRules)
{
    Dialog d;
    d.Open();
    d.dialog.OnEdit("nothing");
    EXPECT_EQ(d.boxes.shown.back(), "Не выбрано подключение");
    EXPECT_FALSE(d.dialog.OnConnect(""));
    EXPECT_EQ(d.boxes.shown.back(), "Не выбрана диспетчерская");

    for (const char* name : {"A", "B"}) {
        d.editor.name = name;
        d.dialog.OnNew();
    }
    d.editor.name = "A2";
    d.dialog.OnEdit("A");
    EXPECT_EQ(d.dialog.ComboText(), "A2") << "the edited connection becomes current";
    int marked = 0;
    for (CPult* c : d.list.Connections())
        marked += c->m_Default ? 1 : 0;
    EXPECT_EQ(marked, 1);

    // Connecting copies the chosen connection in; with nothing listening it fails.
    d.disp.SetTimeouts(30, 60);
    CListDisp::Par(*d.list.FindByName("B")).m_TotalDev = 7;
    EXPECT_FALSE(d.dialog.OnConnect("B"));
    EXPECT_EQ(d.dialog.ComboText(), "B");
    EXPECT_EQ(d.disp.m_ConnectionNumber, 1);
    EXPECT_EQ(d.disp.m_SavedTotal, 7);
    EXPECT_EQ(d.disp.m_DataPort, 5000);
}

TEST(ListConnect, OlderFileWithClearPasswordAndMissingAttributes)
{
    Dialog d;
    WriteFile(d.File(),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Name=\"Connections\" Number=\"0\" "
              "NumWavIn=\"2\">\n<Pult Number=\"4\" Name=\"Old\" Default=\"1\" AddrServ=\" 10.0.0.7 \" "
              "PortServ=\"70000\" User=\" op \" PassWd=\"secret\" CRC=\"4294967295\"/>\n</Disp>\n");
    d.Open();
    CPult* old = d.list.FindByName("Old");
    ASSERT_NE(old, nullptr);
    const CParPult& par = CListDisp::Par(*old);
    EXPECT_EQ(par.m_Password, "secret");
    EXPECT_EQ(par.m_ServerIp, 0x0A000007u);
    EXPECT_EQ(par.m_DataPort, 4464) << "low 16 bits of 70000";
    EXPECT_EQ(par.m_VoicePort, 0) << "missing PortVoice stays 0";
    EXPECT_EQ(par.m_User, "op");
    EXPECT_EQ(par.m_Crc, 4294967295u);
    EXPECT_EQ(d.list.m_NumWavIn, 2);
    EXPECT_EQ(d.list.m_NumWavOut, -1);
    d.list.Save();
    EXPECT_EQ(d.Text().find("secret"), std::string::npos) << "the next save protects it";

    WriteFile(d.File(), "<Disp Name=\"Connections\"><Pult Number=\"x\"/></Disp>");
    CListDisp bad(d.passwords);
    const CParamDocument::LoadResult partial = bad.Load(d.File());
    EXPECT_EQ(partial.reason, "Ошибка при чтении параметра Number элемента Pult");
    EXPECT_TRUE(bad.LoadedInPart());
    EXPECT_TRUE(bad.Connections().empty());
    WriteFile(d.File(), "<Disp><Pult");
    CListDisp broken(d.passwords);
    broken.Load(d.File());
    EXPECT_TRUE(broken.Connections().empty()) << "a malformed file starts an empty list";
}

namespace {

// Lines written to the bad log so far, over all its files.
int BadLogLines(const fs::path& folder)
{
    int lines = 0;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "BadPult", ignored))
        if (entry.is_regular_file()) {
            const std::string text = ReadFile(entry.path());
            lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        }
    return lines;
}

struct OddFileRow {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool keptAside; // a regular file holds something worth keeping
};

} // namespace

// What stands in place of the list never holds the program: the empty list at once, one line
// in the bad log and one box; a regular file that is not a list is kept as ListConnect.XML.bad
// and said so, and the first new connection does not overwrite it.
TEST(ListConnect, OddListFilesGiveTheEmptyListAndLoseNothing)
{
    const OddFileRow rows[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
        {"20 MB file", [](const fs::path& p) { WriteFile(p, std::string(20u << 20, ' ')); }, true},
        {"malformed", [](const fs::path& p) { WriteFile(p, "<Disp Name=\"a\"><Pult Number=\"1\"></Disp>"); }, true},
        {"wrongly encoded",
         [](const fs::path& p) { WriteFile(p, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Disp Name=\"\xC0\xFF\"/>"); },
         true},
        {"another root", [](const fs::path& p) { WriteFile(p, "<Pult Number=\"1\"/>"); }, true},
    };
    for (const OddFileRow& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog d;
        ASSERT_TRUE(d.OpenBadLog());
        row.make(d.File());
        std::string before;
        if (row.keptAside)
            before = ReadFile(d.File());
        const auto start = std::chrono::steady_clock::now();
        d.Open();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(d.dialog.Names().empty());
        EXPECT_EQ(BadLogLines(d.folder.path), 1);
        fs::path aside = d.File();
        aside += ".bad";
        if (row.keptAside) {
            ASSERT_EQ(d.boxes.shown.size(), 1u);
            EXPECT_NE(d.boxes.shown[0].find(aside.string()), std::string::npos) << d.boxes.shown[0];
            EXPECT_EQ(ReadFile(aside), before);
            struct stat info { };
            ASSERT_EQ(::stat(aside.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u) << "a kept copy may hold a password";
            d.dialog.OnNew();
            EXPECT_EQ(d.dialog.Names().size(), 1u);
            EXPECT_EQ(ReadFile(aside), before) << "the new list leaves the kept one alone";
        } else {
            // Not read at all: one box names the file and why, and nothing is moved.
            ASSERT_EQ(d.boxes.shown.size(), 1u);
            EXPECT_NE(d.boxes.shown[0].find(d.File().string()), std::string::npos) << d.boxes.shown[0];
            EXPECT_EQ(d.boxes.shown[0].find("повреждён"), std::string::npos) << d.boxes.shown[0];
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        }
    }
}

// The damage after the kept copies are full: the box says that the oldest copy was deleted,
// naming it, as the bad log does; the newest damage is the first copy.
TEST(ListConnect, TheBoxSaysWhenTheOldestKeptCopyWasDeleted)
{
    Dialog d;
    ASSERT_TRUE(d.OpenBadLog());
    for (int n = 0; n < kKeptDamagedCopies; ++n)
        WriteFile(KeptCopyName(d.File(), n), "older " + std::to_string(n));
    WriteFile(d.File(), "<Disp");
    d.Open();
    ASSERT_EQ(d.boxes.shown.size(), 1u);
    const std::string oldest = KeptCopyName(d.File(), kKeptDamagedCopies - 1).string();
    EXPECT_NE(d.boxes.shown[0].find("Удалена самая старая сохранённая копия повреждённого файла " + oldest),
              std::string::npos)
        << d.boxes.shown[0];
    EXPECT_EQ(ReadFile(KeptCopyName(d.File(), 0)), "<Disp");
    EXPECT_EQ(ReadFile(KeptCopyName(d.File(), kKeptDamagedCopies - 1)),
              "older " + std::to_string(kKeptDamagedCopies - 2));

    // With room among the copies the box says nothing of a deleted one.
    Dialog fresh;
    ASSERT_TRUE(fresh.OpenBadLog());
    WriteFile(fresh.File(), "<Disp");
    fresh.Open();
    ASSERT_EQ(fresh.boxes.shown.size(), 1u);
    EXPECT_EQ(fresh.boxes.shown[0].find("Удалена"), std::string::npos) << fresh.boxes.shown[0];
}

// A damaged list that cannot be put aside (every kept name taken, the oldest a folder holding
// something) is not written over.
// The oldest kept copy's name in the way (a folder): the damaged list takes the first free
// name after the set, the one box names what is in the way, and the list saves.
TEST(ListConnect, DamagedListPastABlockedSetIsKeptAndTheListSaves)
{
    Dialog d;
    d.bad.SetProgramFolder(d.folder.path);
    WriteFile(d.File(), "<Disp");
    for (int n = 0; n < kKeptDamagedCopies - 1; ++n)
        WriteFile(KeptCopyName(d.File(), n), "older");
    const fs::path inTheWay = KeptCopyName(d.File(), kKeptDamagedCopies - 1);
    fs::create_directories(inTheWay / "in use");
    d.Open();
    ASSERT_EQ(d.boxes.shown.size(), 1u);
    const fs::path overflow = KeptCopyName(d.File(), kKeptDamagedCopies);
    EXPECT_NE(d.boxes.shown[0].find(overflow.string()), std::string::npos) << d.boxes.shown[0];
    EXPECT_NE(d.boxes.shown[0].find("мешает " + inTheWay.string()), std::string::npos) << d.boxes.shown[0];
    EXPECT_EQ(ReadFile(overflow), "<Disp");
    EXPECT_NO_THROW(d.list.Save());
    EXPECT_EQ(ReadFile(overflow), "<Disp");
    EXPECT_TRUE(fs::is_directory(inTheWay / "in use"));
}

// Every name the damaged list could take is in the way: it stays, the box names the file
// in the way, and a save refuses to write over it, naming it too.
TEST(ListConnect, DamagedListThatCannotBePutAsideIsNotOverwritten)
{
    Dialog d;
    d.bad.SetProgramFolder(d.folder.path);
    WriteFile(d.File(), "<Disp");
    for (int n = 0; n < kKeptDamagedCopies + kOverflowDamagedCopies; ++n)
        fs::create_directories(KeptCopyName(d.File(), n) / "in use");
    const fs::path inTheWay = KeptCopyName(d.File(), kKeptDamagedCopies - 1);
    d.Open();
    ASSERT_EQ(d.boxes.shown.size(), 1u);
    EXPECT_NE(d.boxes.shown[0].find("мешает " + inTheWay.string()), std::string::npos) << d.boxes.shown[0];
    try {
        d.list.Save();
        ADD_FAILURE() << "written over";
    } catch (const ErrorXML& error) {
        EXPECT_NE(error.Text().find("мешает " + inTheWay.string()), std::string::npos) << error.Text();
    }
    EXPECT_EQ(ReadFile(d.File()), "<Disp");
}

// A connection without a server address or ports is refused with one box before anything is
// sent; the current connection stays as it was.
TEST(ListConnect, ConnectionWithoutAddressOrPortsIsRefusedBeforeSending)
{
    struct Row {
        const char* name;
        std::uint32_t ip;
        std::uint16_t data;
        std::uint16_t voice;
    };
    const Row rows[] = {
        {"no address", 0, 5000, 5001},
        {"no data port", 0x0A000005, 0, 5001},
        {"no voice port", 0x0A000005, 5000, 0},
        {"nothing at all", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog d;
        d.Open();
        d.editor.name = "Empty";
        d.dialog.OnNew();
        CParPult& par = CListDisp::Par(*d.list.FindByName("Empty"));
        par.m_ServerIp = row.ip;
        par.m_DataPort = row.data;
        par.m_VoicePort = row.voice;
        const std::size_t boxes = d.boxes.shown.size();
        EXPECT_FALSE(d.dialog.OnConnect("Empty"));
        ASSERT_EQ(d.boxes.shown.size(), boxes + 1);
        EXPECT_EQ(d.boxes.shown.back(), "У подключения Empty не заданы адрес сервера или порты.");
        EXPECT_EQ(d.disp.m_DataPort, 0) << "nothing copied in, nothing sent";
    }
}

namespace {

// One connection of the file on disk as the loader reads it back.
struct OnDisk {
    std::vector<std::string> numbers;
    std::vector<std::string> names;
    int defaults = 0;
};

std::string AttributeOf(const std::string& element, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const auto at = element.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return element.substr(start, element.find('"', start) - start);
}

OnDisk ReadList(const std::string& text)
{
    OnDisk disk;
    for (std::size_t at = text.find("<Pult"); at != std::string::npos; at = text.find("<Pult", at + 1)) {
        const std::string element = text.substr(at, text.find('>', at) - at);
        disk.numbers.push_back(AttributeOf(element, "Number"));
        disk.names.push_back(AttributeOf(element, "Name"));
        disk.defaults += AttributeOf(element, "Default") == "1" ? 1 : 0;
    }
    return disk;
}

std::string ListFile(const std::string& root, const std::vector<std::string>& pults)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Name=\"Connections\" Number=\"0\"" + root + ">\n";
    for (const std::string& p : pults)
        text += "<Pult " + p + " AddrServ=\"10.0.0.5\" PortVoice=\"5001\" User=\"op\" PassWd=\"12\"/>\n";
    return text + "</Disp>\n";
}

} // namespace

// A list that does not read whole loses nothing: the file as it was is kept as
// ListConnect.XML.bad with one box, the list holds every connection that read whole and the
// file is written with them at once; "Новое" then takes a number no one has and becomes the
// one current connection; after a restart the list holds all of them. Each row a damage,
// each step what is on disk after it.
TEST(ListConnect, AListThatDoesNotReadWholeKeepsEveryConnection)
{
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> kept; // the names that read whole, in order
        const char* reason;            // in the box
    };
    const Row rows[] = {
        {"a port that is not a number",
         ListFile("",
                  {R"(Number="0" Name="A" Default="1" PortServ="5000")",
                   R"(Number="1" Name="B" Default="0" PortServ="x")",
                   R"(Number="2" Name="C" Default="0" PortServ="5000")"}),
         {"A", "C"},
         "Ошибка при чтении параметра PortServ элемента Pult"},
        {"a number that is not a number",
         ListFile("",
                  {R"(Number="0" Name="A" Default="1" PortServ="5000")", R"(Number="one" Name="B" PortServ="5000")",
                   R"(Number="2" Name="C" PortServ="5000")"}),
         {"A", "C"},
         "Ошибка при чтении параметра Number элемента Pult"},
        {"a number used twice",
         ListFile("",
                  {R"(Number="0" Name="A" Default="1" PortServ="5000")", R"(Number="0" Name="B" PortServ="5000")",
                   R"(Number="2" Name="C" PortServ="5000")"}),
         {"A", "C"},
         "Номер подключения 0 повторяется"},
        {"a connection without its number",
         ListFile("",
                  {R"(Number="0" Name="A" Default="1" PortServ="5000")", R"(Name="B" PortServ="5000")",
                   R"(Number="2" Name="C" PortServ="5000")"}),
         {"A", "C"},
         "У подключения B не задан номер (Number)"},
        {"a bad device of the list itself",
         ListFile(R"( NumWavIn="loud")",
                  {R"(Number="0" Name="A" Default="1" PortServ="5000")", R"(Number="1" Name="B" PortServ="5000")"}),
         {"A", "B"},
         "Ошибка при чтении параметра NumWavIn элемента Disp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog d;
        ASSERT_TRUE(d.OpenBadLog());
        WriteFile(d.File(), row.file);
        const fs::path aside = KeptCopyName(d.File(), 0);

        // Opened: one box, the copy, the file with what read whole.
        d.Open();
        EXPECT_EQ(d.dialog.Names(), row.kept);
        ASSERT_EQ(d.boxes.shown.size(), 1u);
        EXPECT_NE(d.boxes.shown[0].find(row.reason), std::string::npos) << d.boxes.shown[0];
        EXPECT_NE(d.boxes.shown[0].find(aside.string()), std::string::npos) << d.boxes.shown[0];
        EXPECT_EQ(ReadFile(aside), row.file);
        OnDisk disk = ReadList(d.Text());
        EXPECT_EQ(disk.names, row.kept);
        EXPECT_EQ(disk.defaults, 1);

        // "Новое": a number no one has, the one current connection.
        d.editor.name = "New";
        d.dialog.OnNew();
        disk = ReadList(d.Text());
        std::vector<std::string> names = row.kept;
        names.push_back("New");
        EXPECT_EQ(disk.names, names);
        std::vector<std::string> numbers = disk.numbers;
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "numbers shared";
        EXPECT_EQ(disk.defaults, 1);
        EXPECT_EQ(d.dialog.ComboText(), "New");

        // A restart: every connection, no box, the copy as it was.
        CListDisp list{d.passwords};
        ScriptedBoxes boxes;
        CListConnect again{list, d.disp, boxes, d.editor, d.bad};
        again.Init(d.File().string());
        EXPECT_EQ(again.Names(), names);
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(ReadFile(aside), row.file);
        EXPECT_FALSE(fs::exists(KeptCopyName(d.File(), 1)));
    }
}

// A list with two current connections keeps the last one current; the next save writes one.
TEST(ListConnect, SeveralCurrentConnectionsBecomeOne)
{
    Dialog d;
    WriteFile(d.File(),
              ListFile("",
                       {R"(Number="0" Name="A" Default="1" PortServ="5000")",
                        R"(Number="1" Name="B" Default="1" PortServ="5000")"}));
    d.Open();
    EXPECT_TRUE(d.boxes.shown.empty());
    EXPECT_EQ(d.dialog.ComboText(), "B");
    d.dialog.OnNew();
    EXPECT_EQ(ReadList(d.Text()).defaults, 1);
    EXPECT_EQ(d.dialog.ComboText(), "Srv");
}
