// Counts what the mixer's render does on the rendering thread that an audio thread must
// not: heap allocations and mutex locks, while tone clips at 44100 Hz are converted to
// the 48000 Hz output, looped across their ends, restarted and ended.
//
//   render_allocations SECONDS
//
// Prints "allocations N locks M renders R" (or "skipped" in a sanitizer build, whose
// allocator this cannot stand in for).
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mixer/mixer.h"
#include "platform/mixer/soxr_resampler.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRANO_NO_HOOKS 1
#endif

namespace {
thread_local bool watching = false;
std::atomic<long> allocations{0}, locks{0};
void* seen[64];
std::atomic<int> seen_count{0};
[[maybe_unused]] void Note(std::atomic<long>& counter) {  // no hooks under the sanitizers
  if (!watching) return;
  counter.fetch_add(1, std::memory_order_relaxed);
  const int k = seen_count.fetch_add(1);
  if (k < 64) seen[k] = __builtin_return_address(0);
}
}  // namespace

#ifndef VELTRANO_NO_HOOKS
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  Note(allocations);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  Note(allocations);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  Note(allocations);
  return __libc_realloc(p, n);
}
void* memalign(std::size_t align, std::size_t n) {
  Note(allocations);
  return __libc_memalign(align, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  Note(allocations);
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  Note(allocations);
  *out = __libc_memalign(align, n);
  return *out ? 0 : 12;
}
void free(void* p) {
  if (p) Note(allocations);
  __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
  static auto real =
      reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  Note(locks);
  return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  static auto real =
      reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
  Note(locks);
  return real(m);
}
}
#endif

namespace {

platform::Clip Sine(double hz, int rate, int seconds) {
  const int n = rate * seconds;
  auto clip = std::make_shared<platform::AudioClip>("tone", n, 1, rate);
  std::vector<float> data(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    data[static_cast<std::size_t>(k)] =
        0.8f * static_cast<float>(std::sin(2 * 3.141592653589793 * hz * k / rate));
  clip->SetData(data.data(), data.size(), 0);
  return clip;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VELTRANO_NO_HOOKS
  std::printf("skipped\n");
  return 0;
#endif
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  platform::Mixer mixer;  // 48000 Hz
  mixer.SetResampler(&platform::CreateSoxrResampler);
  auto* left = mixer.CreateSource("left");
  auto* right = mixer.CreateSource("right");
  auto* once = mixer.CreateSource("once");
  for (auto* s : {left, right, once}) s->SetPlayOnAwake(false);
  left->SetStereoPan(-1);
  right->SetStereoPan(1);
  left->SetClip(Sine(528, 44100, 2));  // loops every 2 s
  left->SetLoop(true);
  left->Play();
  right->SetClip(Sine(19845, 44100, 1));
  right->SetLoop(true);
  right->Play();
  once->SetClip(Sine(1000, 22050, 1));  // a one-shot that ends and is replayed
  once->Play();

  // The audio thread renders in the uneven pieces a device asks for; the main thread
  // restarts sources meanwhile, as new emissions do.
  std::atomic<bool> done{false};
  std::atomic<long> renders{0};
  std::thread audio([&] {
    std::vector<float> out(2 * 1024);
    const int pieces[] = {1024, 333, 512, 1, 480, 1024};
    long frames = 0, k = 0;
    watching = true;
    while (frames < static_cast<long>(seconds) * 48000) {
      const int n = pieces[k++ % 6];
      mixer.Render(out.data(), n);
      frames += n;
      renders.fetch_add(1, std::memory_order_relaxed);
    }
    watching = false;
    done.store(true);
  });
  long restarts = 0;
  while (!done.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    once->Play();
    ++restarts;
    mixer.Poll();
  }
  audio.join();
  std::fprintf(stderr, "restarts of the one-shot source: %ld\n", restarts);
  for (int k = 0; k < std::min(seen_count.load(), 64); ++k) {
    Dl_info info{};
    if (dladdr(seen[k], &info))
      std::fprintf(stderr, "from %s %s +%lx\n", info.dli_fname,
                   info.dli_sname ? info.dli_sname : "?",
                   static_cast<unsigned long>(static_cast<char*>(seen[k]) -
                                              static_cast<char*>(info.dli_fbase)));
  }
  std::printf("allocations %ld locks %ld renders %ld\n", allocations.load(), locks.load(),
              renders.load());
  return 0;
}
