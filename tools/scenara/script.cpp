#include "tools/scenara/script.h"

#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "tools/scenara/scenara_strings.h"

#include <algorithm>
#include <functional>

namespace scenara {

namespace ids = scenara_ids;

namespace {

constexpr std::string_view kBlanks = " \t";
// A digit run is counted up to here; anything longer is out of range without overflow.
constexpr int kNumberCap = 1000;

struct ScriptError {
    std::string text;
};

[[noreturn]] void Fail(std::string text) { throw ScriptError{std::move(text)}; }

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
int NumberField(const std::string& raw, int digitsText, int rangeText, int low, int high)
{
    const std::string_view text = platform::Trim(raw);
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            Fail(Text(digitsText));
        value = std::min(value * 10 + (c - '0'), kNumberCap);
    }
    if (value < low || value > high)
        Fail(Text(rangeText));
    return value;
}

class Parser {
public:
    StepList File(const std::string& name, int depth)
    {
        InpScript in;
        if (!in.Open(std::filesystem::path(Utf8(name)), Utf8(name)))
            Fail(Text(ids::kCannotOpenScript) + Utf8(name));
        return StepListOf(in, depth, 0);
    }

    StepList Main(InpScript& in) { return StepListOf(in, 0, 0); }

private:
    static std::string Text(int id) { return scenara::Text(id); }

    // Reads up to a '}' or the end; the first list that sees an error puts its file's prefix on.
    StepList StepListOf(InpScript& in, int depth, int nesting)
    {
        try {
            if (nesting > kMaxAnswerNesting)
                Fail(TextOf(ids::kNestingTooDeep, {std::to_string(kMaxAnswerNesting)}));
            StepList list;
            for (;;) {
                Token t = in.ReadToken();
                if (t.kind == TokenKind::End || t.kind == TokenKind::Close)
                    return list;
                if (t.kind == TokenKind::Semicolon) {
                    list.push_back(Step(in, t.text, depth, nesting));
                    continue;
                }
                Include(in, t.text, depth, list);
            }
        } catch (ScriptError& e) {
            if (StartsWithNoCase(e.text, in.Name()))
                throw;
            Fail(TextOf(ids::kErrorPrefix, {in.Name(), std::to_string(in.Line()), e.text}));
        }
    }

    void Include(InpScript& in, const std::string& before, int depth, StepList& list)
    {
        if (!platform::Trim(before).empty())
            Fail(Text(ids::kTextBeforeInclude));
        Token name = in.ReadToken();
        if (name.kind != TokenKind::Close)
            Fail(Text(ids::kIncludeNameEnd));
        if (depth >= kMaxIncludeDepth)
            Fail(TextOf(ids::kNestingTooDeep, {std::to_string(kMaxIncludeDepth)}));
        StepList included = File(std::string(platform::Trim(name.text)), depth + 1);
        for (ScriptStep& step : included)
            list.push_back(std::move(step));
    }

    ScriptStep Step(InpScript& in, const std::string& keysText, int depth, int nesting)
    {
        ScriptStep step;
        step.keys = std::string(platform::Trim(keysText, kBlanks));
        if (step.keys.size() > kMaxKeys)
            Fail(Text(ids::kKeysTooLong));
        Token timeout = in.ReadToken();
        if (timeout.kind != TokenKind::Semicolon && timeout.kind != TokenKind::Open)
            Fail(Text(ids::kTimeoutEnd));
        step.timeout = NumberField(timeout.text, ids::kTimeoutDigits, ids::kTimeoutRange, kMinSeconds, kMaxSeconds);
        if (timeout.kind == TokenKind::Semicolon) {
            Token tries = in.ReadToken();
            if (tries.kind != TokenKind::Open)
                Fail(Text(ids::kTriesEnd));
            step.tries = NumberField(tries.text, ids::kTriesDigits, ids::kTriesRange, kMinTries, kMaxTries);
        }
        for (;;) {
            Token t = in.ReadToken();
            if (t.kind == TokenKind::Close)
                break;
            if (t.kind != TokenKind::Open)
                Fail(Text(ids::kAnswerListEnd));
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
        if (answer.pattern.size() != kPatternLength)
            Fail(Text(ids::kPatternLength));
        for (const ScriptAnswer& other : earlier)
            if (other.pattern == answer.pattern)
                Fail(TextOf(ids::kDuplicatePattern, {Utf8(answer.pattern)}));
        if (t.kind == TokenKind::Semicolon) {
            answer.hasSteps = true;
            answer.steps = StepListOf(in, depth, nesting + 1);
        }
        return answer;
    }
};

ParseResult Run(const std::function<StepList(Parser&)>& parse)
{
    ParseResult result;
    try {
        Parser parser;
        result.steps = parse(parser);
        result.ok = true;
    } catch (ScriptError& e) {
        result.error = std::move(e.text);
    }
    return result;
}

} // namespace

bool InpScript::Open(const std::filesystem::path& path, std::string name)
{
    platform::RegularFileRead file = platform::ReadRegularFile(path);
    if (!file)
        return false;
    OpenText(std::move(name), std::move(file.bytes));
    return true;
}

void InpScript::OpenText(std::string name, std::string bytes)
{
    m_Name = std::move(name);
    m_Bytes = std::move(bytes);
    m_Pos = 0;
    m_LastWidth = 0;
    m_Line = 1;
}

int InpScript::Get()
{
    if (m_Pos >= m_Bytes.size()) {
        m_LastWidth = 0;
        return -1;
    }
    const auto c = static_cast<unsigned char>(m_Bytes[m_Pos]);
    if (c == '\r' && m_Pos + 1 < m_Bytes.size() && m_Bytes[m_Pos + 1] == '\n') {
        m_Pos += 2;
        m_LastWidth = 2;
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
                t.text += '/';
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
                t.text += '\r';
                break;
            }
            t.text += '\\';
            if (next != -1)
                Unget();
            break;
        }
        default:
            t.text += static_cast<char>(c);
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
    in.OpenText(name, std::move(bytes));
    return Run([&](Parser& p) { return p.Main(in); });
}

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
