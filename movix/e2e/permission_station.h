#pragma once

// The permission end-to-end tests: the stand-in line server program with one simulated
// control station (ephemeral port, stopped by pid), the station's permission rows as its
// record shows them when it ends, and the scripts that walk the station's permission editor.

#include "peers/testsupport/e2e_support.h"

#include <stdlib.h>

#include <string>

namespace permission_e2e {

namespace fs = std::filesystem;

// The station's display of floor `floor` (0..9): "at CUDE CUDE    0<floor>" and `rest`.
inline std::string Row(int floor, const std::string& rest)
{
    return "at CUDE CUDE    0" + std::to_string(floor) + rest;
}
inline std::string Any(const std::string& head) { return head + std::string(32 - head.size(), '?'); }

// Into the editor, the rows of the `floors` lowest floors written out, back to the main display.
inline std::string GetScriptText(int floors)
{
    std::string script;
    for (int f = 0; f < floors; ++f)
        script += std::string(f == 0 ? "P" : ">") + ";10{{" + Row(f, ">" + std::string(13, '?') + ">") + "}}\n";
    return script + "Q;10{{" + Any("MECS") + "}}\n";
}

// Into the editor at floor 0, the permissions Movix wrote, back.
inline const std::string kPutScriptText =
    "P;10{{" + Row(0, ">?????????????") + "}}\n{pf_32.Scr}\n// leave\nQ;10{{" + Any("MECS") + "}}\n";

class StationServer {
public:
    // Starts the server in `folder` with `scenario`; ZORV_COMM_PORT then names its port for
    // the children.
    bool Start(const fs::path& folder, const std::string& scenario)
    {
        m_Folder = folder;
        e2e::WriteText(m_Folder / "scenario.txt", scenario);
        if (!m_Process.Start(
                STAND_IN_COMM_PROGRAM,
                {"--scenario", (m_Folder / "scenario.txt").string(), "--record", (m_Folder / "record.txt").string()},
                {}, m_Folder, m_Folder / "server.out"))
            return false;
        const std::string port = e2e::WaitForPort(m_Folder / "server.out");
        ::setenv("ZORV_COMM_PORT", port.c_str(), 1);
        return !port.empty();
    }

    void Stop()
    {
        m_Process.Terminate();
        m_Process.Wait();
    }

    // Stops the server: the station's rows ("oudz vvvvvvvv;...") from its record.
    std::string Rows()
    {
        Stop();
        for (const std::string& line : e2e::ReadLinesOf(m_Folder / "record.txt"))
            if (line.rfind("image station", 0) == 0)
                return e2e::Field(line, "rows");
        return {};
    }

private:
    fs::path m_Folder;
    e2e::Process m_Process;
};

} // namespace permission_e2e
