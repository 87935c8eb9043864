#pragma once

// The fixture of the handheld programs' end-to-end tests: a temporary folder with the program
// folder, a configuration home and a 0600 key base; the stand-in dispatch server program with
// the test account, subnet 5 (own node 0, slot 8) and slot 5:3:2 declared, its record in the
// folder; a program under test started offscreen with its test hooks and a script of steps.
// Needs STAND_IN_DISPATCH_PROGRAM. Header only; for tests.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "platform/testsupport/test_dir.h"

namespace e2e {

class HandheldE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = platform::testing::UniqueTempDir("hhe2e_");
        fs::create_directories(m_Dir / "program");
        fs::create_directories(m_Dir / "config");
        m_KeyBase = m_Dir / "keybase";
        std::ofstream(m_KeyBase) << "000102030405060708090A0B0C0D0E0F\n";
        ::chmod(m_KeyBase.c_str(), 0600);
    }
    void TearDown() override
    {
        m_Server.reset();
        if (!HasFailure())
            fs::remove_all(m_Dir);
    }

    // The server with `args` after the common ones; waits for its port, and with --voice-port
    // for the voice port of its second line ("voice PORT SECOND").
    void StartDispatch(const Lines& args)
    {
        Lines all = {STAND_IN_DISPATCH_PROGRAM,
                     "--key-base",
                     m_KeyBase.string(),
                     "--account",
                     "op:12",
                     "--subnet",
                     "5:0:8",
                     "--slot",
                     "5:3:2",
                     "--record",
                     (m_Dir / "server.record").string()};
        all.insert(all.end(), args.begin(), args.end());
        m_Server = Spawn(all, {}, m_Dir / "server.out");
        ASSERT_GT(m_Server->Pid(), 0);
        Until(
            [&] {
                std::istringstream in(ReadText(m_Dir / "server.out"));
                in >> m_Port;
                return m_Port > 0;
            },
            5s, 20ms);
        ASSERT_GT(m_Port, 0) << ReadText(m_Dir / "server.out.err");
        if (std::find(args.begin(), args.end(), "--voice-port") == args.end())
            return;
        Until(
            [&] {
                std::istringstream in(ReadText(m_Dir / "server.out"));
                std::string word;
                int ignored = 0;
                in >> ignored >> word >> m_VoicePort;
                if (word != "voice")
                    m_VoicePort = 0;
                return m_VoicePort > 0;
            },
            5s, 20ms);
        ASSERT_GT(m_VoicePort, 0) << ReadText(m_Dir / "server.out");
    }

    // `program` offscreen with the test hooks, the folders and the key base, the steps in the
    // actions file named by `actionsVariable`, and `env` besides; output in `<name>.out`.
    std::unique_ptr<Process> StartProgram(const std::string& program, const std::string& name, const Lines& steps,
                                          Lines env)
    {
        std::ofstream actions(m_Dir / "actions");
        for (const auto& s : steps)
            actions << s << '\n';
        actions.close();
        env.insert(
            env.end(),
            {"QT_QPA_PLATFORM=offscreen", "ZORV_TEST_HOOKS=1", "ZORV_TEST_ACTIONS=" + (m_Dir / "actions").string()});
        const Lines folders = FolderEnvironment();
        env.insert(env.end(), folders.begin(), folders.end());
        return Spawn({program}, env, m_Dir / (name + ".out"));
    }

    // The program folder, the configuration home and the key base of a program under test.
    Lines FolderEnvironment() const
    {
        return {"ZORV_HANDHELD_FOLDER=" + (m_Dir / "program").string(),
                "XDG_CONFIG_HOME=" + (m_Dir / "config").string(), "ZORV_KEY_BASE_FILE=" + m_KeyBase.string()};
    }

    // The program's record of what its script saw (ZORV_HANDHELD_RECORD).
    fs::path Record() const { return m_Dir / "record"; }
    // Waits until a line of the record holds `text`.
    bool AwaitRecord(const std::string& text, std::chrono::seconds limit = 30s) const
    {
        return Until([&] { return Contains(ReadLinesOf(Record()), text); }, limit, 20ms);
    }
    // The program's box record (ZORV_TEST_BOX_RECORD), and the boxes in it so far.
    fs::path BoxRecord() const { return m_Dir / "boxes"; }
    Lines Boxes() const { return RecordedBoxes(BoxRecord()); }
    // Waits until a box holds `text`.
    bool AwaitBox(const std::string& text, std::chrono::seconds limit = 30s) const
    {
        return Until([&] { return Contains(Boxes(), text); }, limit, 20ms);
    }
    // The server's record, once it has stopped and written it.
    Lines ServerRecord()
    {
        m_Server->Stop();
        return ReadLinesOf(m_Dir / "server.record");
    }

    fs::path m_Dir;
    fs::path m_KeyBase;
    std::unique_ptr<Process> m_Server;
    int m_Port = 0;
    int m_VoicePort = 0;
};

} // namespace e2e
