// Kvintor's IAP answers: whatever sextets a device sends, the decoders stay inside them and
// give exactly the whole bytes the sextets hold, up to the 40-byte buffer; the general and
// page records decode from any payload or refuse it.

#include "fuzz/fuzz_check.h"
#include "kvintor/firmware/iap_protocol.h"

#include <algorithm>

namespace {

// n sextets hold 6n / 8 whole bytes (a group of four holds three; of one, none), and the
// answer's buffer takes 40.
std::size_t WholeBytes(std::size_t sextets) { return std::min<std::size_t>(sextets * 6 / 8, 40); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> sextets(data, size);
    const std::vector<std::uint8_t> unpacked = UnpackIapPayload(sextets);
    FUZZ_CHECK(unpacked.size() == WholeBytes(size));
    if (const auto answer = DecodeIapAnswer(sextets)) {
        FUZZ_CHECK(size >= 4);
        // After the 4-byte header (bit 5 of its first byte: an error) an error's code byte, else
        // the payload.
        const bool error = (data[0] & 0x20) != 0;
        FUZZ_CHECK(answer->header.error == error);
        FUZZ_CHECK(answer->payload.size() == (error ? 0 : WholeBytes(size - 4)));
        if (error)
            FUZZ_CHECK(answer->errorCode == (size > 4 ? data[4] : 0));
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
