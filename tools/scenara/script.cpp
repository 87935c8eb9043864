#include "tools/scenara/script.h"

#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "tools/scenara/scenara_strings.h"

#include <algorithm>
#include <functional>

namespace scenara {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A digit run is counted up to here; anything longer is out of range without overflow.
constexpr int kNumberCap = 1000;

struct ScriptError {
    std::string text;
    int line = 0; // the line of the text at fault; 0: where the reader stands
};

[[noreturn]] void Fail(std::string text, int line = 0) { throw ScriptError{std::move(text), line}; }

std::string Utf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(cp1251).text; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (prefix.empty() || text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// Digits only (white space trimmed), empty = 0; saturates at kNumberCap.
int NumberField(const Token& token, int digitsText, int rangeText, int low, int high)
{
    const std::string_view text = platform::Trim(token.text);
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            Fail(Text(digitsText), token.line);
        value = std::min(value * 10 + (c - '0'), kNumberCap);
    }
    if (value < low || value > high)
        Fail(Text(rangeText), token.line);
    return value;
}

bool IsRussianLetter(char32_t c) { return (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё'; }

struct Utf8Reading {
    bool valid = true;
    int wide = 0;    // characters beyond 7-bit
    int letters = 0; // of them, Russian letters
};

Utf8Reading ReadUtf8(std::string_view bytes)
{
    Utf8Reading reading;
    while (!bytes.empty()) {
        const platform::Utf8Step step = platform::DecodeUtf8(bytes);
        if (!step.code_point)
            return {false, 0, 0};
        if (step.length > 1) {
            ++reading.wide;
            reading.letters += IsRussianLetter(*step.code_point) ? 1 : 0;
        }
        bytes.remove_prefix(step.length);
    }
    return reading;
}

// Bytes that read as UTF-8 text with characters beyond 7-bit: a file saved in UTF-8, not in
// windows-1251 (whose letters seldom form valid UTF-8 sequences).
bool ReadsAsUtf8(std::string_view bytes)
{
    const Utf8Reading reading = ReadUtf8(bytes);
    return reading.valid && reading.wide > 0;
}

std::string Hex(unsigned char c)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[c >> 4], kDigits[c & 0x0F]};
}

// Text the grammar skips (in front of an answer, before a closing '}' or the end) may only
// be white space.
void CheckSkipped(const Token& token)
{
    if (!platform::Trim(token.text).empty())
        Fail(Text(ids::kStrayText), token.line);
}

class Parser {
public:
    StepList File(const std::string& name, int depth)
    {
        InpScript in;
        if (!in.Open(std::filesystem::path(Utf8(name)), Utf8(name)))
            Fail(Text(ids::kCannotOpenScript) + Utf8(name));
        m_Files.push_back({Utf8(name), in.Identity()});
        StepList steps = StepListOf(in, depth, 0);
        if (depth == 0)
            CheckNotEmpty(in, steps);
        return steps;
    }

    StepList Main(InpScript& in)
    {
        StepList steps = StepListOf(in, 0, 0);
        CheckNotEmpty(in, steps);
        return steps;
    }

    std::vector<ScriptFile>& Files() noexcept { return m_Files; }

private:
    static std::string Text(int id) { return scenara::Text(id); }

    // A script without a step would pass without a word to the station.
    static void CheckNotEmpty(const InpScript& in, const StepList& steps)
    {
        if (steps.empty())
            Fail(TextOf(ids::kErrorPrefix, {in.Name(), std::to_string(in.Line()), Text(ids::kNoSteps)}));
    }

    // Reads up to a '}' or the end; the first list that sees an error puts its file's prefix on.
    StepList StepListOf(InpScript& in, int depth, int nesting)
    {
        try {
            if (nesting > kMaxAnswerNesting)
                Fail(TextOf(ids::kNestingTooDeep, {std::to_string(kMaxAnswerNesting)}));
            StepList list;
            for (;;) {
                Token t = in.ReadToken();
                if (t.kind == TokenKind::End || t.kind == TokenKind::Close) {
                    CheckSkipped(t);
                    return list;
                }
                if (t.kind == TokenKind::Semicolon) {
                    list.push_back(Step(in, t, depth, nesting));
                    continue;
                }
                Include(in, t, depth, list);
            }
        } catch (ScriptError& e) {
            if (StartsWithNoCase(e.text, in.Name()))
                throw;
            const int line = e.line > 0 ? e.line : in.Line();
            Fail(TextOf(ids::kErrorPrefix, {in.Name(), std::to_string(line), e.text}));
        }
    }

    void Include(InpScript& in, const Token& before, int depth, StepList& list)
    {
        if (!platform::Trim(before.text).empty())
            Fail(Text(ids::kTextBeforeInclude), before.line);
        Token name = in.ReadToken();
        if (name.kind != TokenKind::Close)
            Fail(Text(ids::kIncludeNameEnd));
        if (depth >= kMaxIncludeDepth)
            Fail(TextOf(ids::kNestingTooDeep, {std::to_string(kMaxIncludeDepth)}));
        StepList included = File(std::string(platform::Trim(name.text)), depth + 1);
        for (ScriptStep& step : included)
            list.push_back(std::move(step));
    }

    ScriptStep Step(InpScript& in, const Token& keys, int depth, int nesting)
    {
        ScriptStep step;
        step.keys = std::string(platform::Trim(keys.text, kBlanks));
        if (step.keys.size() > kMaxKeys)
            Fail(Text(ids::kKeysTooLong), keys.line);
        for (char c : step.keys)
            if (!IsKeyByte(static_cast<unsigned char>(c)))
                Fail(TextOf(ids::kBadKey, {Hex(static_cast<unsigned char>(c))}), keys.line);
        Token timeout = in.ReadToken();
        if (timeout.kind != TokenKind::Semicolon && timeout.kind != TokenKind::Open)
            Fail(Text(ids::kTimeoutEnd));
        step.timeout = NumberField(timeout, ids::kTimeoutDigits, ids::kTimeoutRange, kMinSeconds, kMaxSeconds);
        if (timeout.kind == TokenKind::Semicolon) {
            Token tries = in.ReadToken();
            if (tries.kind != TokenKind::Open)
                Fail(Text(ids::kTriesEnd));
            step.tries = NumberField(tries, ids::kTriesDigits, ids::kTriesRange, kMinTries, kMaxTries);
        }
        for (;;) {
            Token t = in.ReadToken();
            if (t.kind != TokenKind::Close && t.kind != TokenKind::Open)
                Fail(Text(ids::kAnswerListEnd));
            CheckSkipped(t);
            if (t.kind == TokenKind::Close)
                break;
            step.answers.push_back(Answer(in, step.answers, depth, nesting));
        }
        if (step.answers.empty())
            Fail(Text(ids::kNoAnswers));
        return step;
    }

    ScriptAnswer Answer(InpScript& in, const std::vector<ScriptAnswer>& earlier, int depth, int nesting)
    {
        Token t = in.ReadToken();
        if (t.kind != TokenKind::Semicolon && t.kind != TokenKind::Close)
            Fail(Text(ids::kAnswerEnd));
        ScriptAnswer answer;
        answer.pattern = std::move(t.text);
        if (answer.pattern.size() == kPatternLength + 1 && answer.pattern.back() == kOutputMark) {
            answer.output = true;
            answer.pattern.pop_back();
        }
        // Of the right length too: 16 letters in UTF-8 are 32 bytes.
        const bool utf8 = ReadsAsUtf8(answer.pattern);
        if (utf8 && (in.InUtf8() || answer.pattern.size() != kPatternLength))
            Fail(Text(ids::kPatternNotCp1251), t.line);
        if (answer.pattern.size() != kPatternLength)
            Fail(Text(ids::kPatternLength), t.line);
        for (const ScriptAnswer& other : earlier)
            if (other.pattern == answer.pattern)
                Fail(TextOf(ids::kDuplicatePattern, {Utf8(answer.pattern)}), t.line);
        if (t.kind == TokenKind::Semicolon) {
            answer.hasSteps = true;
            answer.steps = StepListOf(in, depth, nesting + 1);
        }
        return answer;
    }

    std::vector<ScriptFile> m_Files;
};

// Enough for any script; a loop of includes that name each other ends here at the latest.
constexpr std::size_t kMaxNamedFiles = 1000;

// Every text a script gives alone in braces, as an include is written ("{name}"), wherever
// it stands; cp1251 bytes, trimmed.
std::vector<std::string> BracedNames(InpScript& in)
{
    std::vector<std::string> names;
    bool open = false;
    for (Token t = in.ReadToken(); t.kind != TokenKind::End; t = in.ReadToken()) {
        const std::string_view name = platform::Trim(t.text);
        if (open && t.kind == TokenKind::Close && !name.empty())
            names.emplace_back(name);
        open = t.kind == TokenKind::Open;
    }
    return names;
}

// After an error: the files that the scripts name as includes beyond the line that failed,
// and the files those name, so that none of them is taken for an output.
void AddNamedFiles(std::vector<ScriptFile>& files, const std::string* mainText)
{
    const auto scan = [&](InpScript& in) {
        for (const std::string& name : BracedNames(in)) {
            const std::optional<platform::FileIdentity> identity = platform::IdentityOf(Utf8(name));
            if (!identity || files.size() >= kMaxNamedFiles)
                continue;
            if (std::none_of(files.begin(), files.end(), [&](const ScriptFile& f) { return f.identity == *identity; }))
                files.push_back({Utf8(name), *identity});
        }
    };
    if (mainText != nullptr) {
        InpScript in;
        in.OpenText({}, *mainText);
        scan(in);
    }
    for (std::size_t next = 0; next < files.size(); ++next) {
        InpScript in;
        if (in.Open(std::filesystem::path(files[next].name), files[next].name))
            scan(in);
    }
}

ParseResult Run(const std::function<StepList(Parser&)>& parse, const std::string* mainText = nullptr)
{
    ParseResult result;
    Parser parser;
    try {
        result.steps = parse(parser);
        result.ok = true;
    } catch (ScriptError& e) {
        result.error = std::move(e.text);
    }
    result.files = std::move(parser.Files());
    if (!result.ok)
        AddNamedFiles(result.files, mainText);
    return result;
}

} // namespace

bool InpScript::Open(const std::filesystem::path& path, std::string name)
{
    platform::RegularFileRead file = platform::ReadRegularFile(path);
    if (!file)
        return false;
    OpenText(std::move(name), std::move(file.bytes));
    m_Identity = file.identity;
    return true;
}

void InpScript::OpenText(std::string name, std::string bytes)
{
    m_Name = std::move(name);
    m_Bytes = std::move(bytes);
    // An editor's mark of UTF-8 text, not keys: its first byte is the station's leave code.
    m_Pos = std::string_view(m_Bytes).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    const Utf8Reading reading = ReadUtf8(m_Bytes);
    m_InUtf8 = m_Pos > 0 || (reading.valid && reading.letters >= 2);
    m_LastWidth = 0;
    m_Line = 1;
    m_Identity = {};
}

int InpScript::Get()
{
    if (m_Pos >= m_Bytes.size()) {
        m_LastWidth = 0;
        return -1;
    }
    const auto c = static_cast<unsigned char>(m_Bytes[m_Pos]);
    if (c == '\r') {
        // CR LF, and a lone CR of old line ends: one line break either way.
        m_LastWidth = m_Pos + 1 < m_Bytes.size() && m_Bytes[m_Pos + 1] == '\n' ? 2 : 1;
        m_Pos += m_LastWidth;
        return '\n';
    }
    ++m_Pos;
    m_LastWidth = 1;
    return c;
}

void InpScript::Unget() noexcept
{
    m_Pos -= m_LastWidth;
    m_LastWidth = 0;
}

Token InpScript::ReadToken()
{
    Token t;
    // The line of the text's first byte other than white space.
    const auto add = [&](char c) {
        if (t.line == 0 && c != ' ' && c != '\t')
            t.line = m_Line;
        t.text += c;
    };
    for (;;) {
        const int c = Get();
        switch (c) {
        case -1:
            t.kind = TokenKind::End;
            return t;
        case ';':
            t.kind = TokenKind::Semicolon;
            return t;
        case '{':
            t.kind = TokenKind::Open;
            return t;
        case '}':
            t.kind = TokenKind::Close;
            return t;
        case '\n':
            ++m_Line;
            break;
        case '/': {
            const int next = Get();
            if (next != '/') {
                add('/');
                if (next != -1)
                    Unget();
                break;
            }
            // The comment runs to the end of its line, however long (the line counts once).
            int skipped;
            do
                skipped = Get();
            while (skipped != -1 && skipped != '\n');
            if (skipped == '\n')
                ++m_Line;
            break;
        }
        case '\\': {
            const int next = Get();
            if (next == 'r') {
                add('\r');
                break;
            }
            add('\\');
            if (next != -1)
                Unget();
            break;
        }
        default:
            add(static_cast<char>(c));
            break;
        }
    }
}

ParseResult ParseScriptFile(const std::string& name)
{
    return Run([&](Parser& p) { return p.File(name, 0); });
}

ParseResult ParseScriptText(const std::string& name, std::string bytes)
{
    InpScript in;
    in.OpenText(name, bytes);
    return Run([&](Parser& p) { return p.Main(in); }, &bytes);
}

bool IsKeyByte(unsigned char c) noexcept { return (c >= 0x20 && c < 0x7F) || c == '\r'; }

int MatchAnswer(const std::vector<ScriptAnswer>& answers, std::string_view display) noexcept
{
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string& pattern = answers[i].pattern;
        if (display.size() < pattern.size())
            continue;
        bool match = true;
        for (std::size_t k = 0; k < pattern.size() && match; ++k)
            match = pattern[k] == kAnyCharacter || pattern[k] == display[k];
        if (match)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace scenara
