#include "pocketa/twins/twin_texts.h"

#include "pocketa/model/pocketa_text.h"

#include <vector>

namespace pocketa::twins {

namespace {

struct CaptionRow {
    int key;
    CaptionFace face;
    int line;
    int id;
};

using F = CaptionFace;

const std::vector<CaptionRow> kUnitCaptions = {
    {1001, F::Plain, 0, 32795},         {1001, F::Plain, 1, 32796},         {1001, F::Shifted, 0, 32797},
    {1005, F::Shifted, 0, 32798},       {1006, F::Shifted, 0, 32799},       {1006, F::ShiftedKind16, 0, 32818},
    {1007, F::Shifted, 0, 32800},       {1007, F::Shifted, 1, 32801},       {1007, F::ShiftedKind16, 0, 32819},
    {1007, F::ShiftedKind16, 1, 32820}, {1002, F::Plain, 0, 32802},         {1002, F::Plain, 1, 32803},
    {1002, F::Plain, 2, 32804},         {1008, F::Shifted, 0, 32805},       {1008, F::Shifted, 1, 32806},
    {1009, F::Shifted, 0, 32807},       {1009, F::Shifted, 1, 32808},       {1009, F::ShiftedKind16, 0, 32807},
    {1010, F::Shifted, 0, 32809},       {1003, F::Plain, 0, 32810},         {1003, F::Plain, 1, 32811},
    {1011, F::Shifted, 0, 32812},       {1011, F::Shifted, 1, 32813},       {1011, F::ShiftedKind16, 0, 32812},
    {1011, F::ShiftedKind16, 1, 32821}, {1011, F::Question, 0, 32822},      {1012, F::Question, 0, 32823},
    {1013, F::Shifted, 0, 32814},       {1013, F::Question, 0, 32824},      {1015, F::Shifted, 0, 32815},
    {1015, F::Shifted, 1, 32816},       {1015, F::ShiftedKind16, 0, 32815}, {1015, F::ShiftedKind16, 1, 32821},
    {1017, F::Shifted, 0, 32817},
};

const std::vector<CaptionRow> kStationCaptions = {
    {1017, F::Question, 0, ConsoleText::kEnterData},
};

class CTwinTexts final : public IConsoleTexts {
public:
    explicit CTwinTexts(const std::vector<CaptionRow>& captions) : m_Captions(captions) { }
    std::string Text(int id) const override { return LoadResString(id); }
    std::string Caption(int key, CaptionFace face, int line, const char* own) const override
    {
        for (const CaptionRow& row : m_Captions)
            if (row.key == key && row.face == face && row.line == line)
                return LoadResString(row.id);
        return own != nullptr ? own : "";
    }

private:
    const std::vector<CaptionRow>& m_Captions;
};

} // namespace

const IConsoleTexts& StationTwinTexts()
{
    static const CTwinTexts texts(kStationCaptions);
    return texts;
}

const IConsoleTexts& UnitTwinTexts()
{
    static const CTwinTexts texts(kUnitCaptions);
    return texts;
}

} // namespace pocketa::twins
