// Kvintor's IAP answers: whatever sextets a device sends, the decoders stay inside them and
// give a payload no longer than the sextets unpack to; the general and page records decode
// from any payload or refuse it.

#include "fuzz/fuzz_check.h"
#include "kvintor/firmware/iap_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> sextets(data, size);
    const std::vector<std::uint8_t> unpacked = UnpackIapPayload(sextets);
    FUZZ_CHECK(unpacked.size() <= (size * 3) / 4 + 3);
    if (const auto answer = DecodeIapAnswer(sextets)) {
        FUZZ_CHECK(size >= 4);
        FUZZ_CHECK(answer->payload.size() <= (size * 3) / 4 + 3);
        FUZZ_CHECK(answer->header == DecodeIapHeader(data[0], data[1], data[2], data[3]));
        (void)DecodeIapGeneral(answer->payload);
        (void)DecodePageDescriptor(answer->payload);
        (void)IapErrorText(answer->errorCode);
    } else {
        FUZZ_CHECK(size < 4);
    }
    (void)DecodeIapGeneral(sextets);
    (void)DecodePageDescriptor(sextets);
    return 0;
}
