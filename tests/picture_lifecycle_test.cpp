// Pictures from files give their textures back when nothing wants them, come back the same
// when drawn or prefetched again, and the screens ask ahead for what they draw.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/sdl_texture.h"
#include "platform/sdl/sdl_video.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using platform::Picture;
using platform::SdlTexture;
using platform::SdlVideo;

constexpr int kSide = 64;
// Longer than any picture is kept unwanted (two seconds) plus one sweep.
constexpr int kIdleFrames = 200;

// A picture whose every pixel differs from its neighbours, half of it see-through.
std::string WritePattern(const fs::path& dir, const std::string& name) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ABGR8888);
  auto* px = static_cast<std::uint8_t*>(s->pixels);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* p = px + y * s->pitch + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 4);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
      p[3] = static_cast<std::uint8_t>(y < kSide / 2 ? 255 : x * 3);
    }
  }
  const std::string path = (dir / name).string();
  IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  return path;
}

struct Rig {
  explicit Rig(bool wait) {
    std::string err;
    video = SdlVideo::Create(true, kSide, kSide, &err);
    EXPECT_TRUE(video) << err;
    video->SetWaitForPictures(wait);
    dir = fs::temp_directory_path() / ("veltrano-pictures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~Rig() {
    video.reset();
    fs::remove_all(dir);
  }
  SDL_Texture* Texture(const Picture& p) {
    return static_cast<const SdlTexture*>(p.get())->Job()->texture;
  }
  // One frame that draws `p` (when given) over black and reads what it shows.
  std::vector<std::uint8_t> Frame(const Picture& p = nullptr) {
    video->Poll();
    video->Clear({0, 0, 0, 1});
    if (p) {
      SDL_Texture* t = static_cast<const SdlTexture*>(p.get())->Get();
      if (t) SDL_RenderCopy(video->Renderer(), t, nullptr, nullptr);
    }
    std::vector<std::uint8_t> px(kSide * kSide * 4);
    SDL_RenderReadPixels(video->Renderer(), nullptr, SDL_PIXELFORMAT_ABGR8888, px.data(),
                         kSide * 4);
    video->Present();
    return px;
  }
  // Frames (drawing nothing, prefetching `keep` when given) until `done`, at most `limit`.
  template <typename Done>
  bool FramesUntil(Done done, int limit, const Picture& keep = nullptr) {
    for (int k = 0; k < limit; ++k) {
      if (done()) return true;
      if (keep) video->GetTextures().Prefetch(keep);
      Frame();
      SDL_Delay(1);
    }
    return done();
  }
  std::unique_ptr<SdlVideo> video;
  fs::path dir;
};

// Runs that wait for pictures (the deterministic headless ones) and runs that do not (a
// window, or paced) evict alike; the first decode again at the draw, the second ahead.
TEST(PictureLifecycle, AnEvictedPictureComesBackTheSameWhenDrawnAgain) {
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "frames wait for pictures" : "pictures arrive when ready");
    Rig rig(wait);
    ASSERT_TRUE(rig.video);
    std::string err;
    const Picture p = rig.video->GetTextures().LoadFile(WritePattern(rig.dir, "a.png"), &err);
    ASSERT_TRUE(p) << err;
    EXPECT_EQ(p->Width(), kSide);                 // known from the header before any decode
    EXPECT_EQ(rig.video->Pictures().uploads, 0);  // nothing is decoded before it is wanted

    std::vector<std::uint8_t> first;
    ASSERT_TRUE(rig.FramesUntil(
        [&] {
          first = rig.Frame(p);
          return rig.Texture(p) != nullptr;
        },
        500));
    if (!wait) first = rig.Frame(p);  // the frame that drew it once it was there
    const std::vector<std::uint8_t> black = rig.Frame();
    ASSERT_NE(first, black);

    // Unwanted for a while: the texture goes, and nothing else about the picture changes.
    for (int k = 0; k < kIdleFrames; ++k) rig.Frame();
    EXPECT_EQ(rig.Texture(p), nullptr);
    EXPECT_EQ(rig.video->Pictures().evictions, 1);
    EXPECT_EQ(rig.video->Pictures().resident, 0);
    EXPECT_EQ(p->Width(), kSide);
    EXPECT_TRUE(p->Settled());
    EXPECT_FALSE(p->Damaged());

    std::vector<std::uint8_t> again;
    ASSERT_TRUE(rig.FramesUntil(
        [&] {
          again = rig.Frame(p);
          return rig.Texture(p) != nullptr;
        },
        500));
    if (!wait) again = rig.Frame(p);
    EXPECT_EQ(again, first);
    EXPECT_EQ(rig.video->Pictures().uploads, 2);
  }
}

TEST(PictureLifecycle, APrefetchedPictureIsDecodedAheadAndKeptWhileItIsWanted) {
  Rig rig(false);
  ASSERT_TRUE(rig.video);
  std::string err;
  const Picture p = rig.video->GetTextures().LoadFile(WritePattern(rig.dir, "b.png"), &err);
  ASSERT_TRUE(p) << err;

  // Asked for ahead: it becomes a texture without ever being drawn.
  ASSERT_TRUE(rig.FramesUntil([&] { return rig.Texture(p) != nullptr; }, 500, p));
  // Prefetched every frame, it stays far beyond the keeping time.
  for (int k = 0; k < 2 * kIdleFrames; ++k) {
    rig.video->GetTextures().Prefetch(p);
    rig.Frame();
  }
  EXPECT_NE(rig.Texture(p), nullptr);
  EXPECT_EQ(rig.video->Pictures().evictions, 0);
  // The first draw finds it there: no frame shows it late.
  SDL_Texture* drawn = static_cast<const SdlTexture*>(p.get())->Get();
  EXPECT_NE(drawn, nullptr);

  // No longer wanted: given back; asked for again: back without a draw.
  for (int k = 0; k < kIdleFrames; ++k) rig.Frame();
  EXPECT_EQ(rig.Texture(p), nullptr);
  ASSERT_TRUE(rig.FramesUntil([&] { return rig.Texture(p) != nullptr; }, 500, p));
  EXPECT_EQ(rig.video->Pictures().uploads, 2);
}

TEST(PictureLifecycle, APictureFromMemoryStaysAsItCannotBeDecodedAgain) {
  Rig rig(false);
  ASSERT_TRUE(rig.video);
  const std::string path = WritePattern(rig.dir, "c.png");
  std::string bytes;
  {
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    ASSERT_NE(rw, nullptr);
    bytes.resize(static_cast<std::size_t>(SDL_RWsize(rw)));
    SDL_RWread(rw, bytes.data(), 1, bytes.size());
    SDL_RWclose(rw);
  }
  const Picture p = rig.video->GetTextures().DecodeMemory("c", std::move(bytes), 0, 0);
  ASSERT_TRUE(rig.FramesUntil(
      [&] {
        rig.Frame(p);
        return rig.Texture(p) != nullptr;
      },
      500));
  for (int k = 0; k < kIdleFrames; ++k) rig.Frame();
  EXPECT_NE(rig.Texture(p), nullptr);
  EXPECT_EQ(rig.video->Pictures().evictions, 0);
}

// A renderer made anew (a browser's lost graphics context come back) takes every texture
// with the old one: pictures from files and from kept bytes are decoded and drawn again as
// they were.
TEST(PictureLifecycle, PicturesComeBackTheSameOnARendererMadeAgain) {
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "frames wait for pictures" : "pictures arrive when ready");
    Rig rig(wait);
    ASSERT_TRUE(rig.video);
    rig.video->KeepPictureBytes(true);
    std::string err;
    const std::string path = WritePattern(rig.dir, "d.png");
    const Picture from_file = rig.video->GetTextures().LoadFile(path, &err);
    ASSERT_TRUE(from_file) << err;
    std::string bytes;
    {
      SDL_RWops* rw = SDL_RWFromFile(WritePattern(rig.dir, "e.png").c_str(), "rb");
      ASSERT_NE(rw, nullptr);
      bytes.resize(static_cast<std::size_t>(SDL_RWsize(rw)));
      SDL_RWread(rw, bytes.data(), 1, bytes.size());
      SDL_RWclose(rw);
    }
    const Picture from_memory = rig.video->GetTextures().DecodeMemory("e", std::move(bytes), 0, 0);
    std::vector<std::uint8_t> first[2];
    const Picture pictures[2] = {from_file, from_memory};
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(rig.FramesUntil(
          [&] {
            first[i] = rig.Frame(pictures[i]);
            return rig.Texture(pictures[i]) != nullptr;
          },
          500));
      if (!wait) first[i] = rig.Frame(pictures[i]);
    }

    ASSERT_TRUE(rig.video->RestoreRenderer(&err)) << err;
    for (const Picture& p : pictures) EXPECT_EQ(rig.Texture(p), nullptr);
    for (int i = 0; i < 2; ++i) {
      std::vector<std::uint8_t> again;
      ASSERT_TRUE(rig.FramesUntil(
          [&] {
            again = rig.Frame(pictures[i]);
            return rig.Texture(pictures[i]) != nullptr;
          },
          500))
          << i;
      if (!wait) again = rig.Frame(pictures[i]);
      EXPECT_EQ(again, first[i]) << i;
      EXPECT_FALSE(pictures[i]->Damaged());
    }
  }
}

// The whole application through every screen: each picture a screen draws was asked for
// ahead on an earlier frame (so where frames do not wait, none is shown late), and what
// the screens left behind was given back.
TEST(PictureLifecycle, EveryScreenAsksAheadForWhatItDraws) {
  const fs::path dir =
      fs::temp_directory_path() / ("veltrano-screens-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string script = (dir / "tour.txt").string();
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The first run's screens, then every screen of the top menu, the bottom bar's and
    // the emission screen, and back to the library.
    std::fputs(
        "at 1.2 tap 135 436\nat 2.4 tap 135 436\nat 3.6 tap 135 436\n"
        "at 5 tap 17 17\nat 5.5 tap 65 48\nat 7 tap 17 17\nat 7.5 tap 110 48\n"
        "at 9 tap 17 17\nat 9.5 tap 155 48\nat 11 tap 17 17\nat 11.5 tap 180 48\n"
        "at 13 tap 17 17\nat 13.5 tap 220 48\nat 15 tap 17 17\nat 15.5 tap 20 48\n"
        "at 16.5 tap 58 460\nat 18 tap 212 460\nat 19.5 tap 135 460\n",
        f);
    std::fclose(f);
  }
  const auto run = testing_support::RunProcess(
      {VELTRANO_BIN, "--headless", "--size", "270x480", "--log-level", "debug", "--set",
       "ContentServerBase=http://127.0.0.1:1/android/veltrano/", "--data-dir",
       (dir / "data").string(), "--input", script, "--frames", "1300"});
  fs::remove_all(dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("0 drawn after the first frame unasked"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(" 0 given back"), std::string::npos) << run.err;
}

}  // namespace
