// The network document: any file loads into a model or into the empty one with an error, no
// entity reads a file, and a loaded document that its writer takes loads again the same.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/xml_fuzz.h"
#include "remote/net_model.h"
#include "remote/net_xml.h"
#include "remote/testsupport/xml_round_trip.h"

namespace {

class FuzzDisp : public CNetDisp {
public:
    void SendPack(CPult*, CPackFrame* frame) override { frame->Reset(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::FuzzFile("net.xml", std::span<const std::uint8_t>(data, size));
    FuzzDisp disp;
    try {
        disp.XMLLoadFile(path.string());
    } catch (const ErrorXML&) {
        return 0;
    }
    const std::string document = xml_round_trip::Canonical(disp.Document());
    FUZZ_CHECK(document.find(fuzz::kEntityMarker) == std::string::npos);
    for (const char* encoding : {"windows-1251", "Unicode"}) {
        const auto saved = path.string() + ".saved";
        try {
            disp.XMLSaveFile(saved, std::string_view(encoding) == "Unicode");
        } catch (const ErrorXML&) {
            FUZZ_CHECK(!XmlWriteFault(disp.Document(), encoding).empty() || disp.Document() == nullptr);
            continue;
        }
        FuzzDisp back;
        back.XMLLoadFile(saved);
        FUZZ_CHECK(xml_round_trip::Canonical(back.Document()) == document);
    }
    return 0;
}
