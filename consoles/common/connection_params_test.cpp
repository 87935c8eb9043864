#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "consoles/common/connection_params.h"
#include "consoles/common/password_store.h"
#include "core/bus/error_xml.h"
#include "platform/error_text.h"
#include "platform/hresult.h"
#include "platform/testsupport/target_kinds.h"
#include "remote/testsupport/xml_round_trip.h"
#include "platform/testsupport/test_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ParamsTest : public ::testing::Test {
protected:
    // The folder is named before the key store is built from it, so the key lands inside.
    ParamsTest() : m_Dir(platform::testing::UniqueTempDir("hhparam_")) { }
    void TearDown() override { fs::remove_all(m_Dir); }
    fs::path File() const { return m_Dir / "Param.XML"; }
    void Write(const std::string& text) const { std::ofstream(File(), std::ios::binary) << text; }

    fs::path m_Dir;
    CPasswordStore m_Passwords{m_Dir / "config" / "ZORV" / "handheld.key"};
};

ConnectionParams Example()
{
    ConnectionParams p;
    p.serverAddress = ParseIpText("10.0.0.5");
    p.serverPort = 5000;
    p.user = "op";
    p.password = "12";
    p.subnet = 5;
    p.um = 3;
    p.slot = 2;
    p.address = 7;
    return p;
}

} // namespace

TEST(IpTextTest, LenientScan)
{
    struct Row {
        const char* text;
        const char* shown;
    } rows[] = {{"10.0.0.5", "10.0.0.5"}, {"10.0.0", "10.0.0.0"},      {" 192.168.1.10 ", "192.168.1.10"},
                {"", "0.0.0.0"},          {"10.0.0.300", "10.0.0.44"}, {"1.2.3.4.5", "1.2.3.4"}};
    for (const Row& row : rows)
        EXPECT_EQ(FormatIpText(ParseIpText(row.text)), row.shown) << row.text;
}

TEST_F(ParamsTest, PasswordIsStoredSealedAndOpensAgain)
{
    const std::string stored = m_Passwords.Protect("Пароль1");
    EXPECT_EQ(stored.rfind("P1:", 0), 0u);
    EXPECT_EQ(stored.find("Пароль1"), std::string::npos);
    EXPECT_NE(stored, m_Passwords.Protect("Пароль1")); // a fresh nonce each time
    const auto opened = m_Passwords.Open(stored);
    EXPECT_TRUE(opened.wasProtected);
    EXPECT_EQ(opened.password, "Пароль1");
    struct stat info { };
    ASSERT_EQ(::stat(m_Passwords.KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The key is made only where its name is free, 0600 from the start; whatever else is there
// (a link, another user's file, a file that is no key) is not a key and stays as it is.
TEST_F(ParamsTest, TheKeyIsMadeOnlyWhereItsNameIsFree)
{
    using platform::testing::TargetKind;
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, m_Dir / "kinds", "handheld.key", "not a key");
        if (!target.Available())
            continue;
        const CPasswordStore store(target.Name());
        if (kind != TargetKind::Missing) {
            EXPECT_THROW(store.Protect("12"), ErrorXML);
            EXPECT_EQ(target.State(), target.Expected(std::nullopt));
            continue;
        }
        const std::string stored = store.Protect("12");
        ASSERT_TRUE(target.Content());
        EXPECT_EQ(target.Content()->size(), 32u);
        EXPECT_EQ(target.State(), target.Expected(target.Content(), 0600, true));
        EXPECT_EQ(store.Open(stored).password, "12");
    }
}

// A key that is there is taken only from a regular file of this user (or root), not through
// a link, that grants nothing to others; anything else is refused with its reason, as the
// installation's key files are, and stays as it is.
TEST_F(ParamsTest, AKeyIsTakenOnlyFromAPrivateFileOfItsOwn)
{
    using platform::testing::TargetKind;
    const std::string key(32, 'k');
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        if (kind == TargetKind::Missing)
            continue; // made: the table above
        const platform::testing::TargetOfKind target(kind, m_Dir / "keys", "handheld.key", key);
        if (!target.Available())
            continue;
        // The user's plain files made private as a key is; the 0644 regular file stays so.
        const bool keep = kind == TargetKind::Regular || kind == TargetKind::ReadOnly ||
            kind == TargetKind::OtherUsersFile || kind == TargetKind::OtherUsersPrivate ||
            kind == TargetKind::ReadOnlyMount;
        if (!keep && target.Content() && target.File().parent_path() != "/dev")
            ::chmod(target.File().c_str(), 0600);
        const std::string before = target.State();
        const CPasswordStore store(target.Name());
        const bool taken = kind == TargetKind::HardLink || kind == TargetKind::LeftoverLink ||
            kind == TargetKind::LeftoverOtherUsers || kind == TargetKind::UnreadableFolder ||
            kind == TargetKind::FullFileSystem || kind == TargetKind::Unreadable;
        if (taken) {
            const std::string stored = store.Protect("12");
            EXPECT_EQ(store.Open(stored).password, "12");
            EXPECT_TRUE(store.Open(stored).wasProtected);
        } else {
            try {
                store.Protect("12");
                ADD_FAILURE() << "taken";
            } catch (const ErrorXML& e) {
                EXPECT_NE(e.Code(), 0);
                EXPECT_NE(e.Code(), ENOENT) << "nothing is made in its place";
            }
        }
        EXPECT_EQ(target.State(), before);
    }
}

// The key's folder keeps the mode it has; only a folder made for the key is private.
TEST_F(ParamsTest, TheKeysFolderKeepsItsMode)
{
    const fs::path there = m_Dir / "there";
    fs::create_directories(there);
    ::chmod(there.c_str(), 0755);
    CPasswordStore(there / "handheld.key").Protect("12");
    CPasswordStore(m_Dir / "made" / "ZORV" / "handheld.key").Protect("12");
    struct stat info { };
    ASSERT_EQ(::stat(there.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((m_Dir / "made" / "ZORV").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ParamsTest, ValuesThatDoNotAuthenticateAreClearPasswords)
{
    std::string stored = m_Passwords.Protect("12");
    stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& value : {std::string("12"), std::string("P1:"), std::string("P1:!!!"), stored}) {
        const auto opened = m_Passwords.Open(value);
        EXPECT_FALSE(opened.wasProtected) << value;
        EXPECT_EQ(opened.password, value);
    }
    CPasswordStore otherUser(m_Dir / "other.key");
    otherUser.Protect("x");
    EXPECT_FALSE(otherUser.Open(m_Passwords.Protect("12")).wasProtected);
}

TEST_F(ParamsTest, FirstSaveWritesTheFileOfTheExample)
{
    CParamDocument doc;
    EXPECT_FALSE(doc.Load(File()));
    doc.Store(0, "", Example(), m_Passwords);
    doc.Save(File());
    const std::string text = ReadFile(File());
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<Disp Name=\"\" Number=\"0\" AddrServ=\"10.0.0.5\" PortServ=\"5000\" User=\"op\" PassWd=\"P1:";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(text.ends_with("\" SubNet=\"5\" UM=\"3\" Slot=\"2\" Addr=\"7\"/>\n")) << text;
    struct stat info { };
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    CParamDocument again;
    ASSERT_TRUE(again.Load(File()));
    ConnectionParams read;
    bool clear = true;
    LoadConnectionParams(again.Root(), read, m_Passwords, &clear);
    EXPECT_FALSE(clear);
    EXPECT_EQ(FormatIpText(read.serverAddress), "10.0.0.5");
    EXPECT_EQ(read.serverPort, 5000);
    EXPECT_EQ(read.user, "op");
    EXPECT_EQ(read.password, "12");
    EXPECT_EQ((std::array{read.subnet, read.um, read.slot, read.address}), (std::array{5, 3, 2, 7}));
}

TEST_F(ParamsTest, OlderFilesWithClearPasswordsAreReadAndProtectedOnSave)
{
    Write("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Name=\"\" Number=\"0\" AddrServ=\" 10.0.0 \" "
          "PortServ=\"70000\" User=\" \xEE\xEF \" PassWd=\"secret\" SubNet=\"5\" UM=\"3\" Slot=\"2\" Addr=\"7\"/>\n");
    CParamDocument doc;
    ASSERT_TRUE(doc.Load(File()));
    ConnectionParams read;
    bool clear = false;
    LoadConnectionParams(doc.Root(), read, m_Passwords, &clear);
    EXPECT_TRUE(clear);
    EXPECT_EQ(read.password, "secret");
    EXPECT_EQ(FormatIpText(read.serverAddress), "10.0.0.0");
    EXPECT_EQ(read.serverPort, 4464); // low 16 bits of 70000
    EXPECT_EQ(read.user, "оп");
    doc.Store(0, "", read, m_Passwords);
    doc.Save(File());
    EXPECT_EQ(ReadFile(File()).find("secret"), std::string::npos);
    EXPECT_NE(ReadFile(File()).find("User=\"\xEE\xEF\""), std::string::npos); // windows-1251 bytes
}

TEST_F(ParamsTest, ABadNumberNamesItsAttributeAndKeepsWhatWasRead)
{
    Write("<?xml version=\"1.0\"?><Disp AddrServ=\"10.0.0.5\" PortServ=\"5000\" UM=\"three\" Slot=\"2\" "
          "Addr=\"nine\"/>");
    CParamDocument doc;
    ASSERT_TRUE(doc.Load(File()));
    ConnectionParams read;
    read.um = 4;
    EXPECT_EQ(LoadConnectionParams(doc.Root(), read, m_Passwords),
              "Ошибка при чтении параметра UM элемента Disp: \"three\" - ожидалось целое число от -2147483648 до "
              "2147483647")
        << "the first value that does not read";
    EXPECT_EQ(read.serverPort, 5000);
    EXPECT_EQ(read.um, 4) << "left as it was";
    EXPECT_EQ(read.slot, 2) << "read after the bad one";
    EXPECT_EQ(read.address, 0);
}

TEST_F(ParamsTest, NumbersConvertOnlyWhenWhole)
{
    struct Row {
        const char* value;
        bool ok;
        int result;
    } rows[] = {{"12", true, 12}, {" -4 ", true, -4}, {"+7", true, 7},          {"", false, 0},
                {"1x", false, 0}, {"2.5", false, 0},  {"4294967296", false, 0}, {"2147483647", true, 2147483647}};
    for (const Row& row : rows) {
        Write(std::string("<Disp SubNet=\"") + row.value + "\"/>");
        CParamDocument doc;
        ASSERT_TRUE(doc.Load(File()));
        ConnectionParams read;
        EXPECT_EQ(LoadConnectionParams(doc.Root(), read, m_Passwords).empty(), row.ok) << row.value;
        EXPECT_EQ(read.subnet, row.result) << row.value;
    }
}

// Whatever the document came to hold (a file first written in UTF-8, a name typed by the user),
// a save either loads again as the same document with the same parameters, or is refused
// with the reason before the old file, and every connection in it, is touched.
TEST_F(ParamsTest, SavedFileLoadsAgainOrIsRefusedAndTheOldFileStays)
{
    std::mt19937 random(20261216); // fixed: a failure names its round
    int saved = 0;
    int refused = 0;
    const std::string old = "<?xml version=\"1.0\"?>\n<Disp Name=\"old\" Number=\"1\"/>\n";
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CParamDocument doc;
        doc.Load(m_Dir / "missing.XML");
        const auto& values = xml_round_trip::Values();
        doc.Store(round, values[static_cast<std::size_t>(random()) % values.size()], Example(), m_Passwords);
        xml_round_trip::Decorate(doc.Root(), random, 3);
        Write(old);
        try {
            doc.Save(File());
        } catch (const ErrorXML& e) {
            ++refused;
            EXPECT_EQ(e.Code(), 0);
            EXPECT_NE(e.Text().find("Ошибка при записи файла " + File().string() + ": "), std::string::npos)
                << e.Text();
            EXPECT_EQ(ReadFile(File()), old);
            EXPECT_FALSE(fs::exists(File().string() + ".new"));
            continue;
        }
        ++saved;
        CParamDocument back;
        ASSERT_TRUE(back.Load(File()));
        EXPECT_EQ(xml_round_trip::Canonical(back.Root()->doc), xml_round_trip::Canonical(doc.Root()->doc));
        ConnectionParams read;
        LoadConnectionParams(back.Root(), read, m_Passwords);
        EXPECT_EQ(read.user, "op");
        EXPECT_EQ(read.password, "12");
    }
    EXPECT_GT(saved, 10);
    EXPECT_GT(refused, 10);
}

// Param.XML over every kind of name: the regular file it leads to gets the document, 0600;
// what the writer refuses keeps the old file and names the reason; nothing around is touched.
TEST_F(ParamsTest, SaveOverEveryKindOfTarget)
{
    const fs::path base = m_Dir / "kinds";
    CParamDocument doc;
    doc.Load(m_Dir / "missing.XML");
    doc.Store(3, "Диспетчерская", Example(), m_Passwords);
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, base, "Param.XML", "<Disp Name=\"old\"/>");
        if (!target.Available())
            continue;
        const int refusal = platform::testing::ReplaceRefusalOf(kind);
        int code = 0;
        try {
            doc.Save(target.Name());
        } catch (const ErrorXML& e) {
            code = e.Code();
            EXPECT_EQ(e.Text(), "Ошибка при записи файла " + target.Name().string());
        }
        EXPECT_EQ(code, refusal) << platform::ErrorText(code);
        EXPECT_EQ(
            target.State(),
            target.Expected(refusal == 0 ? std::optional<std::string>(doc.Serialise()) : std::nullopt, 0600, true));
    }
}

TEST_F(ParamsTest, UnloadableFilesGiveTheEmptyRoot)
{
    for (const std::string& text : {std::string("<Disp"), std::string("<Other/>"), std::string("")}) {
        Write(text);
        CParamDocument doc;
        EXPECT_FALSE(doc.Load(File()));
        ConnectionParams read;
        LoadConnectionParams(doc.Root(), read, m_Passwords);
        EXPECT_EQ(read.serverAddress, 0u);
        EXPECT_EQ(read.user, "");
    }
}

TEST_F(ParamsTest, ExternalEntitiesAreNotFetched)
{
    std::ofstream(m_Dir / "secret.txt") << "leaked";
    Write("<?xml version=\"1.0\"?><!DOCTYPE Disp [<!ENTITY x SYSTEM \"" + (m_Dir / "secret.txt").string() +
          "\">]><Disp User=\"&x;\"/>");
    CParamDocument doc;
    doc.Load(File());
    ConnectionParams read;
    LoadConnectionParams(doc.Root(), read, m_Passwords);
    EXPECT_EQ(read.user.find("leaked"), std::string::npos);
}

namespace {

// What lies beside Param.XML: every kept copy's name (".bad", ".bad.1" …) with its text.
std::map<std::string, std::string> KeptCopies(const fs::path& file)
{
    std::map<std::string, std::string> copies;
    for (int n = 0; n < kKeptDamagedCopies + 2; ++n) {
        const fs::path name = KeptCopyName(file, n);
        if (fs::exists(fs::symlink_status(name)))
            copies[name.filename().string()] = fs::is_regular_file(name) ? ReadFile(name) : "<folder>";
    }
    return copies;
}

} // namespace

// Each new damage is put aside as ".bad" and the copies kept before move up by one, the oldest
// of a full set dropped (and named, for its log line); nothing is written over. Rows are the
// steps of one run, each with what is on disk after it.
TEST_F(ParamsTest, EveryDamagedCopyIsKeptUpToTheCountAndTheOldestGoesFirst)
{
    struct Step {
        const char* name;
        const char* damage;
        std::map<std::string, std::string> onDisk;
        const char* dropped;
    };
    const Step steps[] = {
        {"first damage", "<Disp 1", {{"Param.XML.bad", "<Disp 1"}}, ""},
        {"second damage", "<Disp 2", {{"Param.XML.bad", "<Disp 2"}, {"Param.XML.bad.1", "<Disp 1"}}, ""},
        {"third damage",
         "<Disp 3",
         {{"Param.XML.bad", "<Disp 3"}, {"Param.XML.bad.1", "<Disp 2"}, {"Param.XML.bad.2", "<Disp 1"}},
         ""},
        {"fourth damage",
         "<Disp 4",
         {{"Param.XML.bad", "<Disp 4"},
          {"Param.XML.bad.1", "<Disp 3"},
          {"Param.XML.bad.2", "<Disp 2"},
          {"Param.XML.bad.3", "<Disp 1"}},
         ""},
        {"fifth damage fills the set",
         "<Disp 5",
         {{"Param.XML.bad", "<Disp 5"},
          {"Param.XML.bad.1", "<Disp 4"},
          {"Param.XML.bad.2", "<Disp 3"},
          {"Param.XML.bad.3", "<Disp 2"},
          {"Param.XML.bad.4", "<Disp 1"}},
         ""},
        {"sixth damage drops the oldest",
         "<Disp 6",
         {{"Param.XML.bad", "<Disp 6"},
          {"Param.XML.bad.1", "<Disp 5"},
          {"Param.XML.bad.2", "<Disp 4"},
          {"Param.XML.bad.3", "<Disp 3"},
          {"Param.XML.bad.4", "<Disp 2"}},
         "Param.XML.bad.4"},
    };
    ASSERT_EQ(kKeptDamagedCopies, 5);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Write(step.damage);
        CParamDocument doc;
        const CParamDocument::LoadResult loaded = doc.Load(File());
        ASSERT_FALSE(loaded);
        const KeptAside kept = KeepDamagedAside(File(), loaded);
        EXPECT_FALSE(kept.stuck);
        EXPECT_EQ(kept.aside, KeptCopyName(File(), 0));
        EXPECT_EQ(kept.dropped.filename().string(), step.dropped);
        EXPECT_FALSE(fs::exists(fs::symlink_status(File())));
        EXPECT_EQ(KeptCopies(File()), step.onDisk);
    }
    EXPECT_NE(DroppedCopyLine(KeptCopyName(File(), 4)).find((m_Dir / "Param.XML.bad.4").string()), std::string::npos);
}

// A set that cannot make room (the oldest name is a folder holding something) stays as it
// was; the damaged file takes the first free name after it, and the name in the way is said.
// With no free name at all the damaged file stays where it is, marked stuck.
TEST_F(ParamsTest, ACopyThatCannotMakeRoomLeavesTheSetAndTakesTheNextFreeName)
{
    for (int n = 0; n < kKeptDamagedCopies - 1; ++n)
        std::ofstream(KeptCopyName(File(), n), std::ios::binary) << "copy " << n;
    const fs::path inTheWay = KeptCopyName(File(), kKeptDamagedCopies - 1);
    fs::create_directories(inTheWay / "in use");
    const auto before = KeptCopies(File());
    Write("<Disp");
    CParamDocument doc;
    KeptAside kept = KeepDamagedAside(File(), doc.Load(File()));
    EXPECT_FALSE(kept.stuck);
    EXPECT_EQ(kept.aside, KeptCopyName(File(), kKeptDamagedCopies));
    EXPECT_EQ(kept.blocker, inTheWay);
    EXPECT_NE(WithBlocker("", kept).find("мешает " + inTheWay.string()), std::string::npos);
    EXPECT_EQ(ReadFile(kept.aside), "<Disp");
    EXPECT_FALSE(fs::exists(fs::symlink_status(File())));
    auto after = KeptCopies(File());
    after.erase(kept.aside.filename().string());
    EXPECT_EQ(after, before);

    fs::remove(kept.aside);
    for (int n = kKeptDamagedCopies; n < kKeptDamagedCopies + kOverflowDamagedCopies; ++n)
        fs::create_directories(KeptCopyName(File(), n) / "in use");
    Write("<Disp again");
    kept = KeepDamagedAside(File(), doc.Load(File()));
    EXPECT_TRUE(kept.stuck);
    EXPECT_TRUE(kept.aside.empty());
    EXPECT_EQ(ReadFile(File()), "<Disp again");
    const ErrorXML stuck = StuckDamagedFileError(File(), kept);
    EXPECT_NE(stuck.Text().find("мешает " + inTheWay.string()), std::string::npos) << stuck.Text();
}

// What could not be read (no permission: the user's own file at mode 0000, root's 0600 file)
// is no damaged file: the reason names the file and the system's refusal once, nothing moves.
TEST_F(ParamsTest, AFileThatCannotBeReadIsNotDamaged)
{
    if (!platform::testing::AnotherUserReaches(m_Dir))
        GTEST_SKIP() << "needs root, and a temporary folder another user may pass through";
    const uid_t user = platform::testing::OtherUserThan(0);
    ::chmod(m_Dir.c_str(), 0777);
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
    } rows[] = {
        {"the user's own file at mode 0000", user, 0000},
        {"root's 0600 file", 0, 0600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Write("<Disp");
        ASSERT_EQ(::chown(File().c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(::chmod(File().c_str(), row.mode), 0);
        const std::optional<int> moved = platform::testing::RunAsUser(user, [this] {
            CParamDocument doc;
            const CParamDocument::LoadResult loaded = doc.Load(File());
            if (loaded.outcome != XmlFileLoad::Outcome::Refused || loaded.error != EACCES ||
                loaded.reason.find(File().string()) == std::string::npos)
                return -1;
            const KeptAside kept = KeepDamagedAside(File(), loaded);
            return kept.stuck || !kept.aside.empty() ? 1 : 0;
        });
        EXPECT_EQ(moved, 0);
        ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
        EXPECT_EQ(ReadFile(File()), "<Disp");
        EXPECT_FALSE(fs::exists(fs::symlink_status(KeptCopyName(File(), 0))));
        fs::remove(File());
    }
}

// A kept copy of a file that may hold a clear password is the owner's only.
TEST_F(ParamsTest, AKeptCopyIsTheOwnersOnly)
{
    Write("<Disp PassWd=\"12\"");
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    CParamDocument doc;
    const KeptAside kept = KeepDamagedAside(File(), doc.Load(File()));
    ASSERT_EQ(kept.aside, KeptCopyName(File(), 0));
    struct stat info { };
    ASSERT_EQ(::stat(kept.aside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(kept.aside), "<Disp PassWd=\"12\"");
}

// The oldest copy of a full set goes only when it is a plain file of this user's own: under
// any other kind of name (a link, another user's file, a second name of a file) it stays as
// it is, and the damaged file stays where it is, marked stuck.
TEST_F(ParamsTest, TheOldestCopyGoesOnlyWhenItIsAPlainFileOfOurOwn)
{
    using platform::testing::TargetKind;
    const fs::path base = m_Dir / "kinds";
    const std::string oldestName = KeptCopyName("Param.XML", kKeptDamagedCopies - 1).string();
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        if (kind == TargetKind::FullFileSystem || kind == TargetKind::ReadOnlyMount)
            continue; // the other copies would not fit or be made beside it
        const platform::testing::TargetOfKind target(kind, base, oldestName, "oldest copy");
        if (!target.Available())
            continue;
        const fs::path file = target.Folder() / "Param.XML";
        for (int n = 0; n < kKeptDamagedCopies - 1; ++n)
            std::ofstream(KeptCopyName(file, n), std::ios::binary) << "copy " << n;
        std::ofstream(file, std::ios::binary) << "<Disp";
        const std::string before = target.State();
        CParamDocument doc;
        const KeptAside kept = KeepDamagedAside(file, doc.Load(file));
        // Of this user's own, with no other name (the leftovers beside it are other names).
        const bool own = kind == TargetKind::Regular || kind == TargetKind::ReadOnly ||
            kind == TargetKind::LeftoverLink || kind == TargetKind::LeftoverOtherUsers ||
            kind == TargetKind::UnreadableFolder || kind == TargetKind::Unreadable;
        // Anything else is in the way: it and the set stay, the damaged file goes past them.
        const bool blocked = kind != TargetKind::Missing && !own;
        EXPECT_FALSE(kept.stuck);
        EXPECT_EQ(kept.dropped, own ? KeptCopyName(file, kKeptDamagedCopies - 1) : fs::path());
        EXPECT_EQ(kept.blocker, blocked ? KeptCopyName(file, kKeptDamagedCopies - 1) : fs::path());
        if (blocked) {
            const fs::path overflow = KeptCopyName(file, kKeptDamagedCopies);
            EXPECT_EQ(kept.aside, overflow);
            EXPECT_EQ(ReadFile(overflow), "<Disp");
            fs::rename(overflow, file); // back where it was, as it was: the rest is as it was too
            ::chmod(file.c_str(), 0644);
            EXPECT_EQ(target.State(), before);
        } else {
            EXPECT_EQ(ReadFile(KeptCopyName(file, 0)), "<Disp");
            EXPECT_EQ(ReadFile(KeptCopyName(file, kKeptDamagedCopies - 1)), "copy 3");
        }
    }
}
