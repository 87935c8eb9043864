#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/station_dictionary_key.h"

// Station message catalogue: the dictionaries of lift-control-station messages, the choice
// of a dictionary from unit type and station subtype, and lookup by event code or by class,
// sub-code and value. Texts are UTF-8, every character in the Basic Multilingual Plane.

// One row. Code row: kind 0, code != 0, sub = lo = hi = 0. Class row: kind = class 1..5,
// lo = hi, code 0. Range row: kind 1, lo < hi, code 0, empty mnemonic.
struct StationMessage {
    int kind = 0;
    int sub = 0;
    int lo = 0;
    int hi = 0;
    int code = 0;
    std::string mnemonic;
    std::string text;
    int display = 0; // row without mnemonic: 0 = sub-code and value as hex pairs, 1 = sub*256+value

    bool operator==(const StationMessage&) const = default;
};

struct StationDictionary {
    int key = 0;
    std::vector<StationMessage> messages; // insertion order is lookup order

    bool operator==(const StationDictionary&) const = default;
};

class StationMessageCatalog {
public:
    // Builds every dictionary from the data compiled into the program.
    StationMessageCatalog();
    // A catalogue of the given dictionaries, in that order (tests and tools).
    explicit StationMessageCatalog(std::vector<StationDictionary> dictionaries);

    const std::vector<StationDictionary>& Dictionaries() const { return dictionaries_; }

    // The first dictionary with this key, or null.
    const StationDictionary* Find(int key) const;
    StationDictionary* Find(int key);

    // Appends a finished dictionary; keys are unique (a duplicate throws std::logic_error).
    // Used by the builders only.
    void Append(StationDictionary dictionary);

private:
    std::vector<StationDictionary> dictionaries_;
};

// Entry forms. Mnemonic and text are stored without leading and trailing space, \t, \n,
// \v, \f and \r; fields not named are 0 or empty.
StationMessage InitCodeMessage(int code, std::string_view mnemonic, std::string_view text);
StationMessage InitClassMessage(int cls, int sub, int value, std::string_view mnemonic, std::string_view text);
StationMessage InitClassMessageNoMnemonic(int cls, int sub, int value, std::string_view text);
StationMessage InitRangeMessageHex(int sub, int lo, int hi, std::string_view text);
StationMessage InitRangeMessageDec(int sub, int lo, int hi, std::string_view text);

// The six ASCII blanks trimmed from both ends.
std::string_view TrimStationBlanks(std::string_view s);

// Builders: each appends its dictionaries to the catalogue, in this order of calls.
void BuildStationMessageCatalog(StationMessageCatalog& catalog); // 0..5, 7..12, 15 then the rest
void AddSpulDictionary(StationMessageCatalog& catalog);          // 13
void AddThyssenDictionaries(StationMessageCatalog& catalog);     // 14, 17, 19, 24
void AddDopplerDictionary(StationMessageCatalog& catalog);       // 16
void AddStepDictionary(StationMessageCatalog& catalog);          // 18
void AddBltDictionary(StationMessageCatalog& catalog);           // 20
void AddLisaDictionary(StationMessageCatalog& catalog);          // 21
void AddSchindlerDictionary(StationMessageCatalog& catalog);     // 22
void AddUelrDictionary(StationMessageCatalog& catalog);          // 23
void AddBg15Dictionary(StationMessageCatalog& catalog);          // 25
void AddMpplDictionaries(StationMessageCatalog& catalog);        // 6, 26
void AddArkelDictionary(StationMessageCatalog& catalog);         // 27
void AddSodimasQiDictionary(StationMessageCatalog& catalog);     // 28
void AddOronaDictionary(StationMessageCatalog& catalog);         // 29
void AddDmgDictionary(StationMessageCatalog& catalog);           // 30
void AddMikElDictionary(StationMessageCatalog& catalog);         // 31
void AddKoneDictionary(StationMessageCatalog& catalog);          // 32
void AddS9Dictionary(StationMessageCatalog& catalog);            // 33

// Lookups. Every miss (code 0, class 0, no dictionary with the key, no matching row) is null.
// A found row stays owned by the catalogue.
const StationMessage* FindMessageByCode(const StationMessageCatalog& catalog, int key, uint16_t code);
// Key 22 looks for the class's row at sub-code 0, value 0 and rewrites its mnemonic from the
// requested sub-code and value before answering it (class 1 "%02d%02d", class 2 "%d" of
// sub*256+value); the row keeps that mnemonic until the next such lookup.
StationMessage* FindStructuredMessage(StationMessageCatalog& catalog, int key, int cls, int sub, int value);
// The first row with kind == cls, sub == sub and lo <= value <= hi.
const StationMessage* FindMessageInRange(const StationDictionary& dictionary, int cls, int sub, int value);

// The display line of a found row; value is that of the structured message in hand.
std::string FormatStationMessage(int value, const StationMessage& row);

constexpr int kStationDictionaryCount = 34;

// Data file form of a dictionary: one row a line, each ended by LF, eight TAB-separated
// fields: kind, sub, lo, hi, code, display (plain decimal), mnemonic, text (UTF-8).
struct StationTsvRow {
    int kind = 0;
    int sub = 0;
    int lo = 0;
    int hi = 0;
    int code = 0;
    int display = 0;
    std::string_view mnemonic; // into the parsed text, exactly as written
    std::string_view text;
};

struct StationTsvParse {
    std::vector<StationTsvRow> rows;
    int errorLine = 0; // 1-based line of the first error, 0 when none
    std::string error; // empty when the whole text parsed

    bool ok() const { return error.empty(); }
};

// Parses a whole file. Rejects a missing final LF, a CR anywhere, a field count other than
// eight, integers not in plain decimal or out of range, and rows that no entry form makes.
StationTsvParse ParseStationDictionaryTsv(std::string_view tsv);

// Makes the dictionary from parsed rows, each row through the entry form that fits it.
// Throws std::invalid_argument for a row that no entry form makes.
StationDictionary MakeStationDictionary(int key, std::span<const StationTsvRow> rows);

// Parse and make in one pass: the dictionary, or nullopt with the parse error in error.
std::optional<StationDictionary> BuildStationDictionaryFromTsv(int key, std::string_view tsv, std::string& error);

// Writes the dictionary back in the data file form. Throws std::invalid_argument when a
// string holds a TAB, CR or LF, which the form cannot carry.
std::string DumpStationDictionary(const StationDictionary& dictionary);
