#include "platform/sdl/sdl_wav_decoder.h"

#include <SDL.h>

#include <cstring>

namespace platform {

namespace {

// SDL allocates a chunk's declared size before it reads it, so a few damaged header bytes
// would cost gigabytes; every chunk up to the samples must fit in the file.
bool ChunksFit(SDL_RWops* rw, std::string* why) {
  const Sint64 size = SDL_RWsize(rw);
  if (size < 12) return true;  // SDL explains what is wrong with it
  Sint64 pos = 12;
  bool fit = true;
  while (pos + 8 <= size) {
    Uint8 head[8];
    if (SDL_RWseek(rw, pos, RW_SEEK_SET) < 0 || SDL_RWread(rw, head, 1, 8) != 8) break;
    const Sint64 length = static_cast<Sint64>(head[4]) | static_cast<Sint64>(head[5]) << 8 |
                          static_cast<Sint64>(head[6]) << 16 | static_cast<Sint64>(head[7]) << 24;
    if (length > size - pos - 8) {
      std::string id(reinterpret_cast<char*>(head), 4);
      for (char& c : id)
        if (c < 0x20 || c > 0x7e) c = '?';
      *why = "damaged or cut off: chunk \"" + id + "\" claims " + std::to_string(length) +
             " bytes, " + std::to_string(size - pos - 8) + " follow";
      fit = false;
      break;
    }
    if (std::memcmp(head, "data", 4) == 0) break;
    pos += 8 + length + (length & 1);
  }
  SDL_RWseek(rw, 0, RW_SEEK_SET);
  return fit;
}

}  // namespace

bool DecodeWavWithSdl(const std::string& path, DecodedAudio* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // SDL's default decodes a cut-off file up to the cut; a half-written tone must not play.
  SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");

  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return fail(SDL_GetError());
  std::string damage;
  if (!ChunksFit(rw, &damage)) {
    SDL_RWclose(rw);
    return fail(damage);
  }
  SDL_AudioSpec format;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &format, &buffer, &length)) return fail(SDL_GetError());

  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_F32SYS,
                        format.channels, format.freq) < 0) {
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

  out->channels = format.channels;
  out->rate = format.freq;
  // A trailing partial frame is dropped: a clip holds whole frames only.
  out->samples.resize(bytes / sizeof(float) / format.channels * format.channels);
  if (!out->samples.empty())  // an empty data chunk leaves no buffer to copy from
    std::memcpy(out->samples.data(), work.data(), out->samples.size() * sizeof(float));
  return true;
}

}  // namespace platform
