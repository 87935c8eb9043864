#pragma once

// The consoles' test driver with its script and record in a temporary folder, for window
// tests of what the end-to-end steps see.

#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "consoles/common/ui/console_test_driver.h"
#include "core/app/file_message_boxes.h"

class CScriptedConsoleDriver {
public:
    explicit CScriptedConsoleDriver(const std::vector<std::string>& steps)
    {
        std::ofstream actions(Path("actions"));
        for (const auto& step : steps)
            actions << step << '\n';
        actions.close();
        m_Driver = std::make_unique<CConsoleTestDriver>(Path("actions"), Path("record"));
    }

    CConsoleTestDriver& Driver() { return *m_Driver; }
    // The record's lines so far.
    std::vector<std::string> Record() const { return ReadLines(Path("record")).value_or(std::vector<std::string>{}); }

private:
    std::string Path(const char* name) const { return m_Dir.filePath(name).toStdString(); }

    QTemporaryDir m_Dir;
    std::unique_ptr<CConsoleTestDriver> m_Driver;
};
