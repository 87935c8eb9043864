#pragma once

// Capture and playback of 8 kHz mono 16-bit PCM in 1920-byte blocks (120 ms), four buffers
// each way. Device numbers follow the backend's order; a number outside 0..count-1 takes the
// backend's default device. Calls return 0 or the backend's error code.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pocketa::voice {

inline constexpr int kSampleRate = 8000;
inline constexpr std::uint32_t kBlockBytes = 1920;
inline constexpr int kBlockSamples = 960;
inline constexpr int kWaveBuffers = 4;

// One play buffer: the engine fills it and clears done, the output sets done once played.
struct WaveBuffer {
    std::array<std::uint8_t, kBlockBytes> data{};
    std::uint32_t length = 0;
    std::atomic<bool> done{true};
};

class IAudioIn {
public:
    // Called on the backend's capture thread with each filled block.
    using BlockReady = std::function<void(const std::uint8_t* bytes, std::uint32_t length)>;
    virtual ~IAudioIn() = default;
    virtual int DeviceCount() const = 0;
    virtual int Open(int device, BlockReady onBlock) = 0;
    virtual int Start() = 0;
    // Stops capture and waits until no block callback runs any more; Open may follow.
    virtual void Close() = 0;
};

class IAudioOut {
public:
    virtual ~IAudioOut() = default;
    virtual int DeviceCount() const = 0;
    virtual int Open(int device) = 0;
    // Queues a buffer whose done mark is clear; the backend sets it when played.
    virtual int Write(WaveBuffer& buffer) = 0;
    // Drops what is queued (marking it done) and closes the device.
    virtual void Close() = 0;
};

struct AudioSystem {
    std::unique_ptr<IAudioIn> in;
    std::unique_ptr<IAudioOut> out;
};

// ALSA devices: the "default" PCM plus the hardware cards' PCMs in card order.
AudioSystem MakeAlsaAudio();

// ALSA's own messages (stderr by default) go to `sink` instead, one line each, from the
// thread that made them, each message once a run (a device tried again says the same); an
// empty sink gives them back to ALSA's default.
void RouteAlsaMessages(std::function<void(std::string_view line)> sink);

} // namespace pocketa::voice
