#pragma once

// The program's sound objects made together: the voice link and the call sound, the link's
// output guarded so that the ring gives the device up while a link runs.

#include "pocketa/voice/call_sound.h"
#include "pocketa/voice/ggs.h"

#include <memory>

namespace pocketa::voice {

struct ProgramSound {
    // The call sound outlives the link, whose guarded output refers to it.
    std::unique_ptr<CallSound> callSound;
    std::unique_ptr<GGS> link;
};

// On the given devices (tests) ...
ProgramSound MakeProgramSound(AudioSystem linkAudio, std::unique_ptr<IAudioOut> ringOut, VoiceHooks hooks);
// ... or on ALSA's, the ring on `ringDevice` (the connection's output device; -1: default).
ProgramSound MakeAlsaProgramSound(VoiceHooks hooks, int ringDevice = -1);

} // namespace pocketa::voice
