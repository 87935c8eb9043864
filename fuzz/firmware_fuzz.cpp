// Kvintor's firmware image reader: any file is read whole into 32-byte fragments or refused
// with an error; the fragments give the file back.

#include "core/bus/error_xml.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "kvintor/firmware/firmware_image.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::FuzzFile("firmware.B21", std::span<const std::uint8_t>(data, size));
    try {
        const FirmwareImage image = FirmwareImage::Read(path);
        FUZZ_CHECK(image.Bytes().size() == size);
        FUZZ_CHECK(size % 32 == 0);
        for (int i = 0; i < image.FragmentCount(); ++i) {
            const auto fragment = image.Fragment(i);
            FUZZ_CHECK(std::equal(fragment.begin(), fragment.end(), data + 32 * i));
        }
    } catch (const ErrorXML& e) {
        FUZZ_CHECK(!e.Text().empty());
    }
    return 0;
}
