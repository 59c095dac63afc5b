/*
 * Plays the mixer's output through SDL: SDL's audio thread asks for samples, the callback renders
 * them in place and, when there is a capture, also copies them into a ring. The main thread
 * empties that ring through Pump, so the capture's own code runs there and not in the callback.
 * Each successful start of SDL's audio subsystem is paired with one quit, which SDL counts, so a
 * device, a listing and a driver holder can overlap.
 */
#include "platform/sdl/sdl_audio_device.h"

#include <SDL.h>

namespace platform {

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::Open(Mixer& mixer, AudioSink* capture,
                                                     std::string* error, const std::string& name) {
  std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(mixer, capture));
  // The ring must exist before the device starts, since the callback tests the pointer without a
  // lock.
  if (capture) {
    // Two seconds: the main thread collects every frame.
    device->ring_ =
        std::make_unique<AudioRing>(static_cast<std::size_t>(mixer.OutputSampleRate()) * 2 * 2);
    device->drained_.resize(2 * 4096);
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no audio driver: ") + SDL_GetError();
    return nullptr;
  }
  device->subsystem_ = true;

  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = mixer.OutputSampleRate();
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlAudioDevice::Callback;
  want.userdata = device.get();
  SDL_AudioSpec have;
  device->device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (device->device_ == 0) {
    if (error)
      *error = (name.empty() ? std::string("cannot open an audio device: ")
                             : "cannot open the audio device \"" + name + "\": ") +
               SDL_GetError();
    return nullptr;  // the destructor ends the subsystem again
  }
  if (const char* driver = SDL_GetCurrentAudioDriver()) device->driver_ = driver;
  // SDL opens devices paused; the callback starts running only from here.
  SDL_PauseAudioDevice(device->device_, 0);
  return device;
}

bool SdlAudioDevice::ListOutputs(std::vector<std::string>* names, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no audio driver: ") + SDL_GetError();
    return false;
  }
  // SDL may return -1 when it cannot list devices; the loop then adds nothing and the result is
  // still true.
  const int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names->push_back(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

std::unique_ptr<SdlAudioDriver> SdlAudioDriver::Start(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no audio driver: ") + SDL_GetError();
    return nullptr;
  }
  return std::unique_ptr<SdlAudioDriver>(new SdlAudioDriver());
}

SdlAudioDriver::~SdlAudioDriver() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlAudioDevice::~SdlAudioDevice() {
  Close();
}

void SdlAudioDevice::Pump(double) {
  Drain();
}

void SdlAudioDevice::Drain() {
  if (!ring_) return;
  // Counts are floats here but frames for the capture: a full read of 8192 floats is 4096 stereo
  // frames.
  for (std::size_t n; (n = ring_->Read(drained_.data(), drained_.size())) > 0;)
    capture_->Take(drained_.data(), n / 2);
}

void SdlAudioDevice::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for a callback in progress
    device_ = 0;
    // Must follow the close: with no callback left to write, this read gets the last samples.
    Drain();
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

// [audio thread]
void SdlAudioDevice::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto* device = static_cast<SdlAudioDevice*>(self);
  auto* out = reinterpret_cast<float*>(stream);
  // A stereo frame is 8 bytes, so 8192 bytes make 1024 frames.
  const int frames = bytes / static_cast<int>(2 * sizeof(float));
  device->mixer_.Render(out, frames);
  if (device->ring_) device->ring_->Write(out, static_cast<std::size_t>(frames) * 2);
}

}  // namespace platform
