#include "catalog/station_catalog.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/text.h"

namespace {

constexpr int kSchindlerKey = 22;

std::string Trimmed(std::string_view s) { return std::string(TrimStationBlanks(s)); }

// Sub-code and value as two upper-case hex pairs, as an unsigned print of each int.
std::string HexPairs(int sub, int value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X%02X - ", static_cast<unsigned>(sub), static_cast<unsigned>(value));
    return buf;
}

} // namespace

// The six ASCII blanks, never a locale's.
std::string_view TrimStationBlanks(std::string_view s) { return platform::Trim(s); }

StationMessage InitCodeMessage(int code, std::string_view mnemonic, std::string_view text)
{
    StationMessage m;
    m.code = code;
    m.mnemonic = Trimmed(mnemonic);
    m.text = Trimmed(text);
    return m;
}

StationMessage InitClassMessage(int cls, int sub, int value, std::string_view mnemonic, std::string_view text)
{
    StationMessage m;
    m.kind = cls;
    m.sub = sub;
    m.lo = value;
    m.hi = value;
    m.mnemonic = Trimmed(mnemonic);
    m.text = Trimmed(text);
    return m;
}

StationMessage InitClassMessageNoMnemonic(int cls, int sub, int value, std::string_view text)
{
    return InitClassMessage(cls, sub, value, {}, text);
}

StationMessage InitRangeMessageHex(int sub, int lo, int hi, std::string_view text)
{
    StationMessage m;
    m.kind = 1;
    m.sub = sub;
    m.lo = lo;
    m.hi = hi;
    m.text = Trimmed(text);
    return m;
}

StationMessage InitRangeMessageDec(int sub, int lo, int hi, std::string_view text)
{
    StationMessage m = InitRangeMessageHex(sub, lo, hi, text);
    m.display = 1;
    return m;
}

StationMessageCatalog::StationMessageCatalog()
{
    dictionaries_.reserve(kStationDictionaryCount);
    BuildStationMessageCatalog(*this);
}

StationMessageCatalog::StationMessageCatalog(std::vector<StationDictionary> dictionaries)
{
    dictionaries_.reserve(dictionaries.size());
    for (StationDictionary& d : dictionaries)
        Append(std::move(d));
}

const StationDictionary* StationMessageCatalog::Find(int key) const
{
    for (const StationDictionary& d : dictionaries_) {
        if (d.key == key)
            return &d;
    }
    return nullptr;
}

StationDictionary* StationMessageCatalog::Find(int key)
{
    return const_cast<StationDictionary*>(std::as_const(*this).Find(key));
}

void StationMessageCatalog::Append(StationDictionary dictionary)
{
    if (Find(dictionary.key) != nullptr) {
        throw std::logic_error("station dictionary " + std::to_string(dictionary.key) + " added twice");
    }
    dictionaries_.push_back(std::move(dictionary));
}

const StationMessage* FindMessageByCode(const StationMessageCatalog& catalog, int key, uint16_t code)
{
    if (code == 0)
        return nullptr;
    const StationDictionary* d = catalog.Find(key);
    if (d == nullptr)
        return nullptr;
    for (const StationMessage& m : d->messages) {
        if (m.code == code)
            return &m;
    }
    return nullptr;
}

const StationMessage* FindMessageInRange(const StationDictionary& dictionary, int cls, int sub, int value)
{
    for (const StationMessage& m : dictionary.messages) {
        if (m.kind == cls && m.sub == sub && m.lo <= value && value <= m.hi)
            return &m;
    }
    return nullptr;
}

StationMessage* FindStructuredMessage(StationMessageCatalog& catalog, int key, int cls, int sub, int value)
{
    if (cls == 0)
        return nullptr;
    StationDictionary* d = catalog.Find(key);
    if (d == nullptr)
        return nullptr;
    if (key != kSchindlerKey) {
        return const_cast<StationMessage*>(FindMessageInRange(*d, cls, sub, value));
    }
    // The Schindler station's rows stand at sub-code 0, value 0 and show the request's numbers.
    auto* row = const_cast<StationMessage*>(FindMessageInRange(*d, cls, 0, 0));
    if (row == nullptr)
        return nullptr;
    char buf[32];
    if (cls == 1) {
        std::snprintf(buf, sizeof buf, "%02d%02d", sub, value);
        row->mnemonic = buf;
    } else if (cls == 2) {
        std::snprintf(buf, sizeof buf, "%d", (sub & 0xFF) * 256 + (value & 0xFF));
        row->mnemonic = buf;
    }
    return row;
}

std::string FormatStationMessage(int value, const StationMessage& row)
{
    const bool single = row.lo == row.hi;
    const long long s = row.sub;
    if (!row.mnemonic.empty()) {
        std::string line = row.mnemonic + " - " + row.text;
        if (!single)
            line += " " + std::to_string(value);
        return line;
    }
    if (single) {
        if (row.kind == 0)
            return row.text;
        if (row.display == 1)
            return std::to_string(s * 256 + row.lo) + " - " + row.text;
        return HexPairs(row.sub, row.lo) + row.text;
    }
    if (row.display == 1)
        return std::to_string(s * 256 + value) + " - " + row.text;
    return HexPairs(row.sub, value) + row.text + " " + std::to_string(value);
}
