#pragma once

// The record of shown message boxes that every program's box hook writes and the tests read:
// one line a box, "<icon>|<buttons>|<text>", a line break in the text written as a blank.
// Icons: none, information, warning, error, question; buttons: ok, ok-cancel, yes-no,
// yes-no-cancel, retry-cancel. The text may hold '|' itself.

#include "core/app/message_box.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

std::string BoxRecordLine(const ShownBox& box);
// nullopt for a line of another form: an unknown icon or button set, a field missing.
std::optional<ShownBox> ParseBoxRecordLine(std::string_view line);

// Appends every box to its file, one line each, from any thread.
class BoxRecordWriter {
public:
    explicit BoxRecordWriter(std::filesystem::path path);
    void Append(const ShownBox& box);

private:
    std::mutex m_Lock;
    std::filesystem::path m_Path;
};

struct BoxRecord {
    std::vector<ShownBox> boxes;
    std::vector<std::string> refused; // lines of another form, as they were
    std::string unfinished;           // text after the last line end: a line being written
};

// A record as written so far; a missing file is an empty record (no box came).
BoxRecord ReadBoxRecord(const std::filesystem::path& path);

} // namespace app
