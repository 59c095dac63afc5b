#include "platform/sdl/sdl_wav_decoder.h"

#include <SDL.h>

#include <cstring>

namespace platform {

bool DecodeWavWithSdl(const std::string& path, DecodedAudio* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // SDL's default decodes a cut-off file up to the cut; a half-written tone must not play.
  SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");

  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return fail(SDL_GetError());
  SDL_AudioSpec spec;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length)) return fail(SDL_GetError());

  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, spec.channels,
                        spec.freq) < 0) {
    SDL_FreeWAV(buffer);
    return fail(SDL_GetError());
  }
  std::vector<Uint8> work(static_cast<std::size_t>(length) * (cvt.len_mult > 0 ? cvt.len_mult : 1));
  if (length > 0) std::memcpy(work.data(), buffer, length);
  SDL_FreeWAV(buffer);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return fail(SDL_GetError());
  const std::size_t bytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : length;

  out->channels = spec.channels;
  out->rate = spec.freq;
  out->samples.resize(bytes / sizeof(float));
  std::memcpy(out->samples.data(), work.data(), out->samples.size() * sizeof(float));
  return true;
}

}  // namespace platform
