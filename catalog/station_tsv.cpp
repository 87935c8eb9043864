#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <stdexcept>

#include "catalog/station_catalog.h"

namespace {

enum class RowForm { Code, Class, ClassNoMnemonic, RangeHex, RangeDec };

constexpr size_t kFieldCount = 8;
constexpr size_t kIntFieldCount = 6;
constexpr int kMaxEventCode = 0xFFFF;
constexpr int kMaxClass = 5;

const char* const kIntFieldNames[] = {"kind", "sub-code", "lo", "hi", "event code", "display"};

// Plain decimal: an optional minus and digits without a leading zero, fitting an int.
bool ParsePlainInt(std::string_view s, int& out)
{
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        i = 1;
    if (i == s.size() || (s[i] == '0' && s.size() != 1))
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > -static_cast<long long>(INT_MIN))
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Null and the entry form that makes exactly this row, or the reason why none does.
const char* ClassifyRow(const StationTsvRow& r, RowForm& form)
{
    if (r.kind == 0) {
        if (r.sub != 0 || r.lo != 0 || r.hi != 0)
            return "code row with sub-code, lo or hi not 0";
        if (r.display != 0)
            return "code row with display not 0";
        if (r.code < 1 || r.code > kMaxEventCode)
            return "code row with event code not 1 to 65535";
        form = RowForm::Code;
        return nullptr;
    }
    if (r.kind < 0 || r.kind > kMaxClass)
        return "kind not 0 to 5";
    if (r.code != 0)
        return "class or range row with an event code";
    if (r.lo == r.hi) {
        if (r.display != 0)
            return "class row with display not 0";
        form = r.mnemonic.empty() ? RowForm::ClassNoMnemonic : RowForm::Class;
        return nullptr;
    }
    if (r.lo > r.hi)
        return "lo above hi";
    if (r.kind != 1)
        return "range row of a class other than 1";
    if (!r.mnemonic.empty())
        return "range row with a mnemonic";
    if (r.display == 0) {
        form = RowForm::RangeHex;
    } else if (r.display == 1) {
        form = RowForm::RangeDec;
    } else {
        return "display not 0 or 1";
    }
    return nullptr;
}

// One line without its LF, or the reason why it does not parse.
std::string ParseLine(std::string_view line, StationTsvRow& row, RowForm& form)
{
    if (line.empty())
        return "empty line";
    if (line.find('\r') != std::string_view::npos)
        return "carriage return in the row";
    // The six numbers are a few characters each: a plain loop finds their ends faster.
    std::array<std::string_view, kFieldCount> fields;
    size_t start = 0;
    size_t found = 0;
    for (; found + 1 < kFieldCount; ++found) {
        size_t tab = start;
        if (found < kIntFieldCount) {
            while (tab < line.size() && line[tab] != '\t')
                ++tab;
        } else {
            tab = std::min(line.find('\t', start), line.size());
        }
        if (tab == line.size())
            break;
        fields[found] = line.substr(start, tab - start);
        start = tab + 1;
    }
    fields[found] = line.substr(start);
    if (found + 1 != kFieldCount || fields[found].find('\t') != std::string_view::npos) {
        const auto count = std::count(line.begin(), line.end(), '\t') + 1;
        return std::to_string(count) + " fields, " + std::to_string(kFieldCount) + " expected";
    }
    int* const ints[] = {&row.kind, &row.sub, &row.lo, &row.hi, &row.code, &row.display};
    for (size_t i = 0; i < kIntFieldCount; ++i) {
        if (!ParsePlainInt(fields[i], *ints[i])) {
            return std::string(kIntFieldNames[i]) + " \"" + std::string(fields[i]) +
                "\" is not a plain decimal integer";
        }
    }
    row.mnemonic = fields[6];
    row.text = fields[7];
    if (const char* reason = ClassifyRow(row, form)) {
        return std::string("no entry form makes this row: ") + reason;
    }
    return {};
}

// Calls on_row(row, form) for every line in order; stops at the first bad line and returns
// "line N: reason" with N in error_line.
template <class OnRow> std::string ForEachRow(std::string_view tsv, int& error_line, OnRow on_row)
{
    int line_no = 0;
    size_t pos = 0;
    while (pos < tsv.size()) {
        ++line_no;
        const size_t lf = tsv.find('\n', pos);
        std::string reason;
        StationTsvRow row;
        RowForm form{};
        if (lf == std::string_view::npos) {
            reason = "no line feed at the end of the last row";
        } else {
            reason = ParseLine(tsv.substr(pos, lf - pos), row, form);
        }
        if (!reason.empty()) {
            error_line = line_no;
            return "line " + std::to_string(line_no) + ": " + reason;
        }
        on_row(row, form);
        pos = lf + 1;
    }
    return {};
}

void AppendThroughEntryForm(StationDictionary& d, const StationTsvRow& r, RowForm form)
{
    switch (form) {
    case RowForm::Code:
        d.messages.push_back(InitCodeMessage(r.code, r.mnemonic, r.text));
        break;
    case RowForm::Class:
        d.messages.push_back(InitClassMessage(r.kind, r.sub, r.lo, r.mnemonic, r.text));
        break;
    case RowForm::ClassNoMnemonic:
        d.messages.push_back(InitClassMessageNoMnemonic(r.kind, r.sub, r.lo, r.text));
        break;
    case RowForm::RangeHex:
        d.messages.push_back(InitRangeMessageHex(r.sub, r.lo, r.hi, r.text));
        break;
    case RowForm::RangeDec:
        d.messages.push_back(InitRangeMessageDec(r.sub, r.lo, r.hi, r.text));
        break;
    }
}

size_t LineCount(std::string_view tsv)
{
    size_t n = 0;
    for (size_t pos = tsv.find('\n'); pos != std::string_view::npos; pos = tsv.find('\n', pos + 1)) {
        ++n;
    }
    return n;
}

} // namespace

StationTsvParse ParseStationDictionaryTsv(std::string_view tsv)
{
    StationTsvParse result;
    result.rows.reserve(LineCount(tsv));
    result.error =
        ForEachRow(tsv, result.errorLine, [&](const StationTsvRow& row, RowForm) { result.rows.push_back(row); });
    if (!result.ok())
        result.rows.clear();
    return result;
}

std::optional<StationDictionary> BuildStationDictionaryFromTsv(int key, std::string_view tsv, std::string& error)
{
    StationDictionary d;
    d.key = key;
    d.messages.reserve(LineCount(tsv));
    int line = 0;
    error =
        ForEachRow(tsv, line, [&](const StationTsvRow& row, RowForm form) { AppendThroughEntryForm(d, row, form); });
    if (!error.empty())
        return std::nullopt;
    return d;
}

StationDictionary MakeStationDictionary(int key, std::span<const StationTsvRow> rows)
{
    StationDictionary d;
    d.key = key;
    d.messages.reserve(rows.size());
    for (const StationTsvRow& r : rows) {
        RowForm form{};
        if (const char* reason = ClassifyRow(r, form)) {
            throw std::invalid_argument("station dictionary " + std::to_string(key) +
                                        ": no entry form makes a row: " + reason);
        }
        AppendThroughEntryForm(d, r, form);
    }
    return d;
}

std::string DumpStationDictionary(const StationDictionary& dictionary)
{
    std::string out;
    for (const StationMessage& m : dictionary.messages) {
        for (const std::string* s : {&m.mnemonic, &m.text}) {
            if (s->find_first_of("\t\r\n") != std::string::npos) {
                throw std::invalid_argument("station dictionary " + std::to_string(dictionary.key) +
                                            ": TAB, CR or LF in \"" + *s + "\"");
            }
        }
        for (int v : {m.kind, m.sub, m.lo, m.hi, m.code, m.display}) {
            out += std::to_string(v);
            out += '\t';
        }
        out += m.mnemonic;
        out += '\t';
        out += m.text;
        out += '\n';
    }
    return out;
}
