#include <array>
#include <charconv>
#include <stdexcept>

#include "catalog/station_catalog.h"

namespace {

enum class RowForm { Code, Class, ClassNoMnemonic, RangeHex, RangeDec };

constexpr int kFieldCount = 8;
constexpr int kMaxEventCode = 0xFFFF;
constexpr int kMaxClass = 5;

const char* const kIntFieldNames[] = {"kind", "sub-code", "lo", "hi", "event code", "display"};

// Plain decimal: an optional minus and digits without a leading zero, fitting an int.
bool ParsePlainInt(std::string_view s, int& out) {
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || s.size() > 1))) {
    return false;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Null and the entry form that makes exactly this row, or the reason why none does.
const char* ClassifyRow(const StationTsvRow& r, RowForm& form) {
  if (r.kind == 0) {
    if (r.sub != 0 || r.lo != 0 || r.hi != 0) return "code row with sub-code, lo or hi not 0";
    if (r.display != 0) return "code row with display not 0";
    if (r.code < 1 || r.code > kMaxEventCode) return "code row with event code not 1 to 65535";
    form = RowForm::Code;
    return nullptr;
  }
  if (r.kind < 0 || r.kind > kMaxClass) return "kind not 0 to 5";
  if (r.code != 0) return "class or range row with an event code";
  if (r.lo == r.hi) {
    if (r.display != 0) return "class row with display not 0";
    form = r.mnemonic.empty() ? RowForm::ClassNoMnemonic : RowForm::Class;
    return nullptr;
  }
  if (r.lo > r.hi) return "lo above hi";
  if (r.kind != 1) return "range row of a class other than 1";
  if (!r.mnemonic.empty()) return "range row with a mnemonic";
  if (r.display == 0) {
    form = RowForm::RangeHex;
  } else if (r.display == 1) {
    form = RowForm::RangeDec;
  } else {
    return "display not 0 or 1";
  }
  return nullptr;
}

// Parses one line (without its LF); returns the reason when it does not parse.
std::string ParseLine(std::string_view line, StationTsvRow& row) {
  if (line.empty()) return "empty line";
  if (line.find('\r') != std::string_view::npos) return "carriage return in the row";
  std::array<std::string_view, kFieldCount> fields;
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    const std::string_view field =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (count < fields.size()) fields[count] = field;
    ++count;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count != kFieldCount) {
    return std::to_string(count) + " fields, " + std::to_string(kFieldCount) + " expected";
  }
  int* const ints[] = {&row.kind, &row.sub, &row.lo, &row.hi, &row.code, &row.display};
  for (size_t i = 0; i < std::size(ints); ++i) {
    if (!ParsePlainInt(fields[i], *ints[i])) {
      return std::string(kIntFieldNames[i]) + " \"" + std::string(fields[i]) +
             "\" is not a plain decimal integer";
    }
  }
  row.mnemonic = fields[6];
  row.text = fields[7];
  RowForm form{};
  if (const char* reason = ClassifyRow(row, form)) {
    return std::string("no entry form makes this row: ") + reason;
  }
  return {};
}

}  // namespace

StationTsvParse ParseStationDictionaryTsv(std::string_view tsv) {
  StationTsvParse result;
  int line_no = 0;
  size_t pos = 0;
  while (pos < tsv.size()) {
    ++line_no;
    const size_t lf = tsv.find('\n', pos);
    std::string reason;
    StationTsvRow row;
    if (lf == std::string_view::npos) {
      reason = "no line feed at the end of the last row";
    } else {
      reason = ParseLine(tsv.substr(pos, lf - pos), row);
    }
    if (!reason.empty()) {
      result.rows.clear();
      result.errorLine = line_no;
      result.error = "line " + std::to_string(line_no) + ": " + reason;
      return result;
    }
    result.rows.push_back(row);
    pos = lf + 1;
  }
  return result;
}

StationDictionary MakeStationDictionary(int key, std::span<const StationTsvRow> rows) {
  StationDictionary d;
  d.key = key;
  d.messages.reserve(rows.size());
  for (const StationTsvRow& r : rows) {
    RowForm form{};
    if (const char* reason = ClassifyRow(r, form)) {
      throw std::invalid_argument("station dictionary " + std::to_string(key) +
                                  ": no entry form makes a row: " + reason);
    }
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
  return d;
}

std::string DumpStationDictionary(const StationDictionary& dictionary) {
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
