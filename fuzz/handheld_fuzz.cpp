// The handheld files: a console's Param.XML (and Pocketa's ListConnect.XML) and a node's
// Connect*.XML. Any file loads or gives the empty document, no entity reads a file, and what
// was loaded saves to a file that loads again the same, or is refused with the old file kept.

#include "consoles/common/connection_params.h"
#include "consoles/common/password_store.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/xml_fuzz.h"
#include "pocketa/model/remot_node.h"
#include "remote/net_xml.h"
#include "remote/testsupport/xml_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto path = fuzz::FuzzFile("Param.XML", bytes);

    CParamDocument params;
    if (params.Load(path)) {
        const std::string document = xml_round_trip::Canonical(params.Root()->doc);
        FUZZ_CHECK(document.find(fuzz::kEntityMarker) == std::string::npos);
        static CPasswordStore passwords(fuzz::FuzzFolder() / "handheld.key");
        ConnectionParams read;
        try {
            LoadConnectionParams(params.Root(), read, passwords);
        } catch (const ErrorXML&) {
        }
        const auto saved = path.string() + ".saved";
        bool written = true;
        try {
            params.Save(saved);
        } catch (const ErrorXML&) {
            written = false;
            FUZZ_CHECK(!XmlWriteFault(params.Root()->doc, "windows-1251").empty());
        }
        if (written) {
            CParamDocument back;
            FUZZ_CHECK(back.Load(saved));
            FUZZ_CHECK(xml_round_trip::Canonical(back.Root()->doc) == document);
        }
    }

    CRoot node;
    node.CreateDOM();
    try {
        node.LoadFile(path.string());
    } catch (const ErrorXML&) {
        return 0;
    }
    const std::string document = xml_round_trip::Canonical(node.GetDOM());
    FUZZ_CHECK(document.find(fuzz::kEntityMarker) == std::string::npos);
    const auto saved = path.string() + ".node";
    try {
        node.Save(saved);
    } catch (const ErrorXML&) {
        return 0;
    }
    CRoot back;
    back.CreateDOM();
    back.LoadFile(saved);
    FUZZ_CHECK(xml_round_trip::Canonical(back.GetDOM()) == document);
    return 0;
}
