#include "pocketa/voice/program_sound.h"

namespace pocketa::voice {

ProgramSound MakeProgramSound(AudioSystem linkAudio, std::unique_ptr<IAudioOut> ringOut, VoiceHooks hooks)
{
    ProgramSound sound;
    sound.callSound = std::make_unique<CallSound>(std::move(ringOut));
    linkAudio.out = sound.callSound->Guard(std::move(linkAudio.out));
    sound.link = std::make_unique<GGS>(std::move(linkAudio), std::move(hooks));
    return sound;
}

ProgramSound MakeAlsaProgramSound(VoiceHooks hooks, int ringDevice)
{
    ProgramSound sound = MakeProgramSound(MakeAlsaAudio(), std::move(MakeAlsaAudio().out), std::move(hooks));
    sound.callSound->SetDevice(ringDevice);
    return sound;
}

} // namespace pocketa::voice
