#pragma once

// The script language: the reader of a script file (tokens, line counter), the records the
// parser builds, and the parser with its error texts. Scripts are windows-1251 bytes; keys
// and patterns stay bytes, error texts are UTF-8.
//
// A step reads: keys ';' timeout [';' tries] '{' answers '}', where an answer is '{' pattern
// '}' or '{' pattern ';' sub-steps '}'; '{' name '}' in place of a step includes a file.
// Between these only white space, line breaks and comments may stand; a script holds at
// least one step.

#include "platform/regular_file.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace scenara {

inline constexpr std::size_t kMaxKeys = 6;
inline constexpr std::size_t kPatternLength = 32;
inline constexpr int kMaxIncludeDepth = 4;   // levels of included files below the main script
inline constexpr int kMaxAnswerNesting = 64; // levels of sub-steps in one file: bounds the stack
inline constexpr int kMinSeconds = 1;
inline constexpr int kMaxSeconds = 100;
inline constexpr int kMinTries = 1;
inline constexpr int kMaxTries = 100;
inline constexpr char kAnyCharacter = '?';
inline constexpr char kOutputMark = '>';

struct ScriptAnswer;

struct ScriptStep {
    std::string keys; // 0..6 bytes; CR (13) is the Enter key
    int timeout = 0;  // seconds, 1..100
    int tries = 1;    // 1..100
    std::vector<ScriptAnswer> answers;
};

struct ScriptAnswer {
    std::string pattern; // 32 bytes; '?' matches any character
    bool output = false; // the matched display goes to the output file
    bool hasSteps = false;
    std::vector<ScriptStep> steps;
};

using StepList = std::vector<ScriptStep>;

enum class TokenKind { End = 0, Semicolon = 1, Open = 2, Close = 3 };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    int line = 0; // where the text starts (its first byte other than white space); 0: none
};

// One script file read as bytes: a line break is LF, CR LF or a lone CR; a UTF-8 byte-order
// mark at the start is skipped.
class InpScript {
public:
    // Reads the whole file; false when it cannot be read or is no regular file (a folder,
    // a named pipe, a device).
    bool Open(const std::filesystem::path& path, std::string name);
    // A script given as text (tests).
    void OpenText(std::string name, std::string bytes);

    Token ReadToken();

    const std::string& Name() const noexcept { return m_Name; }
    int Line() const noexcept { return m_Line; }
    // The file opened (Open only).
    const platform::FileIdentity& Identity() const noexcept { return m_Identity; }
    // The file was saved in UTF-8: it starts with the byte-order mark, or its bytes are valid
    // UTF-8 holding at least two Russian letters (windows-1251 letters seldom pair into
    // UTF-8 sequences, and hardly ever twice in a file with no other letter).
    bool InUtf8() const noexcept { return m_InUtf8; }

private:
    int Get(); // the next byte, -1 at the end; a CR LF pair reads as one LF
    void Unget() noexcept;

    std::string m_Name;
    std::string m_Bytes;
    std::size_t m_Pos = 0;
    std::size_t m_LastWidth = 0;
    int m_Line = 1;
    platform::FileIdentity m_Identity;
    bool m_InUtf8 = false;
};

// A script file the parser read: its name as written and which file it is.
struct ScriptFile {
    std::string name; // as the error texts give it (UTF-8)
    platform::FileIdentity identity;
};

struct ParseResult {
    bool ok = false;
    StepList steps;
    std::string error; // UTF-8, with the file and line prefixes
    // Every file read, the main script first; after an error also every file the scripts
    // name as an include beyond the line that failed.
    std::vector<ScriptFile> files;
};

// True for a byte that a key can be: a printable 7-bit character, or CR (Enter, written "\r").
bool IsKeyByte(unsigned char c) noexcept;

// The whole script of file `name` (windows-1251 bytes as written in the script or on the
// command line; opened relative to the current folder), includes flattened in place.
ParseResult ParseScriptFile(const std::string& name);
// The same for a main script given as text; includes are still files.
ParseResult ParseScriptText(const std::string& name, std::string bytes);

// The first answer whose pattern matches the 32 display bytes; -1 when none.
int MatchAnswer(const std::vector<ScriptAnswer>& answers, std::string_view display) noexcept;

} // namespace scenara
