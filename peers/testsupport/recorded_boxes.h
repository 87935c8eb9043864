#pragma once

// The boxes a program under test wrote to its box record (core/app/box_record.h), each as its
// line; a line of another form fails the test. Header only; for tests.

#include <gtest/gtest.h>

#include "core/app/box_record.h"
#include "peers/testsupport/e2e_support.h"

namespace e2e {

inline Lines RecordedBoxes(const fs::path& path)
{
    const app::BoxRecord record = app::ReadBoxRecord(path);
    for (const std::string& line : record.refused)
        ADD_FAILURE() << "not a box record line in " << path << ": " << line;
    Lines lines;
    for (const ShownBox& box : record.boxes)
        lines.push_back(app::BoxRecordLine(box));
    return lines;
}

} // namespace e2e
