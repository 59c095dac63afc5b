/*
 * Decodes a WAV file to interleaved floats with libsndfile, after a check of its own on the chunk
 * headers. The first pass walks the chunks with stdio and notes the data size and frame size;
 * libsndfile then opens the path afresh, and the noted sizes are compared with the format it
 * reports before any samples are allocated.
 */
#include "platform/sndfile/sndfile_wav_decoder.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/log.h"

namespace platform {

namespace {

struct RiffLayout {
  std::int64_t data_bytes = -1;  // the data chunk's declared size, when one was found
  int block_align = 0;           // from the fmt chunk, when it came first
};

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A decoder that trusts a chunk's declared size allocates it before reading, so a few
// damaged header bytes would cost gigabytes: every chunk up to the samples must fit.
bool ChunksFit(std::FILE* f, RiffLayout* layout, std::string* why) {
  // A file that can't be sought passes, leaving the verdict to libsndfile.
  if (std::fseek(f, 0, SEEK_END) != 0) return true;
  const long end = std::ftell(f);
  if (end < 12) return true;  // the decoder explains what is wrong with it
  const std::int64_t size = end;
  // The first chunk follows the 12 bytes of RIFF tag, size and WAVE tag.
  std::int64_t pos = 12;
  bool fit = true;
  while (pos + 8 <= size) {
    unsigned char head[8];
    if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8)
      break;
    // Held in 64 bits so that a size of 2 GiB or more stays positive in the comparison below.
    const std::int64_t length = Le32(head + 4);
    if (length > size - pos - 8) {
      std::string id(reinterpret_cast<char*>(head), 4);
      for (char& c : id)
        if (c < 0x20 || c > 0x7e) c = '?';
      *why = "damaged or cut off: chunk \"" + id + "\" claims " + std::to_string(length) +
             " bytes, " + std::to_string(size - pos - 8) + " follow";
      fit = false;
      break;
    }
    if (std::memcmp(head, "fmt ", 4) == 0 && length >= 14) {
      unsigned char fmt[14];
      // The read goes on right behind the 8-byte header. Bytes 12 and 13 hold the block align, low
      // byte first: 4 and 0 give 4, as for 16-bit stereo.
      if (std::fread(fmt, 1, 14, f) == 14) layout->block_align = fmt[12] | fmt[13] << 8;
    }
    if (std::memcmp(head, "data", 4) == 0) {
      layout->data_bytes = length;
      break;
    }
    // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 + 1 =
    // 26.
    pos += 8 + length + (length & 1);
  }
  return fit;
}

// Subtypes in which each frame takes block_align bytes, so the data size must divide evenly: with
// 4-byte frames, 1002 bytes leave 2 over and are refused. Other subtypes, such as ADPCM, pack many
// frames into a block and skip that test.
bool IsPcmLike(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

}  // namespace

// `out` is left untouched until the format checks have passed; a short read after that empties its
// samples again.
bool DecodeWavWithSndfile(const std::string& path, DecodedAudio* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(platform::ErrnoText(errno));
  RiffLayout layout;
  std::string damage;
  const bool fit = ChunksFit(f, &layout, &damage);
  std::fclose(f);
  if (!fit) return fail(damage);

  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  // No handle exists after a failed open, so the reason is asked for with null.
  if (!sf) return fail(sf_strerror(nullptr));
  // Closes the handle on every return from here on.
  struct Closer {
    SNDFILE* sf;
    ~Closer() { sf_close(sf); }
  } closer{sf};
  const int type = info.format & SF_FORMAT_TYPEMASK;
  if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) return fail("not a WAV file");
  if (info.channels <= 0 || info.samplerate <= 0) return fail("no channels or no sample rate");
  // A data chunk that ends inside a frame was cut off; a half-written tone must not play.
  if (IsPcmLike(info.format & SF_FORMAT_SUBMASK) && layout.block_align > 0 &&
      layout.data_bytes >= 0 && layout.data_bytes % layout.block_align != 0)
    return fail("Truncated data chunk: " + std::to_string(layout.data_bytes) +
                " bytes are no whole number of " + std::to_string(layout.block_align) +
                "-byte frames");
  // The product is taken in 64 bits and must fit in 32: stereo may have at most 2147483647 frames.
  if (info.frames < 0 ||
      static_cast<std::uint64_t>(info.frames) * static_cast<std::uint64_t>(info.channels) >
          std::numeric_limits<std::uint32_t>::max())
    return fail("too many samples");

  out->channels = info.channels;
  out->rate = info.samplerate;
  out->samples.assign(
      static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels), 0.f);
  if (info.frames > 0) {
    // Counts frames, not single floats, so it is compared with info.frames.
    const sf_count_t got = sf_readf_float(sf, out->samples.data(), info.frames);
    if (got != info.frames) {
      out->samples.clear();
      return fail("damaged or cut off: " + std::to_string(got) + " of " +
                  std::to_string(info.frames) + " frames decode");
    }
  }
  return true;
}

}  // namespace platform
