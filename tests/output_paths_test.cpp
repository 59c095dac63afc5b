// Every output of the programs, pointed at each kind of path: a new or existing regular
// file is replaced only once complete, a device node or FIFO is written as a stream (or
// refused where the format seeks back) and never replaced, a full disk or a read-only
// folder fails with what was there left alone. Never a temporary file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "process_util.h"
#include "tmpfs.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::Tmpfs;

// Port 1 on the loopback address stands in for the content server, so the application runs below
// depend on no outside server.
const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

// A file that can't be opened reads as an empty string, the same as an empty file. Checks on the
// start of the bytes fail in both cases, while the tone row of the full-disk case accepts either.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `dir` besides `keep`: a temporary file left behind shows up here.
std::vector<std::string> Others(const std::string& dir, const std::string& keep) {
  std::vector<std::string> out;
  // With an error code passed in, a folder that can't be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  return out;
}

// A grey PNG of noise, which no encoder makes smaller than its pixels.
std::string NoisePng(int side) {
  // PNG stores its integers with the high byte first: 160 becomes 00 00 00 a0.
  auto be32 = [](std::uint32_t v) {
    std::string b(4, '\0');
    for (int k = 0; k < 4; ++k) b[k] = static_cast<char>(v >> (24 - 8 * k));
    return b;
  };
  // A chunk is length, type, data, checksum. The length counts the data alone, but the checksum
  // covers type and data together, hence the joined body.
  auto chunk = [&](const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
  };
  // A fixed seed, so each run serves the same picture.
  std::mt19937 random(5);
  std::string rows;
  for (int y = 0; y < side; ++y) {
    // Each row starts with a filter byte, 0 for unfiltered. A side of 160 thus gives 160 rows of
    // 161 bytes, 25,760 in all before compression.
    rows += '\0';
    for (int x = 0; x < side; ++x) rows += static_cast<char>(random());
  }
  // compress() takes the buffer's capacity in size and puts the length it used there. The buffer
  // therefore starts at the worst case and is cut down afterwards; without the cut, padding would
  // end up inside the IDAT chunk.
  std::string idat(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf size = static_cast<uLongf>(idat.size());
  compress(reinterpret_cast<Bytef*>(idat.data()), &size,
           reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
  idat.resize(size);
  // Width and height, then five single bytes: depth 8, colour type 0 (grey), and zeros for
  // compression, filter and interlace. The explicit count of 5 is needed because a plain C string
  // would end at the first zero byte.
  const std::string ihdr = be32(static_cast<std::uint32_t>(side)) +
                           be32(static_cast<std::uint32_t>(side)) +
                           std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

bool IsCharDevice(const std::string& path) {
  struct stat st {};
  // lstat looks at the path itself and does not follow a link, so a symbolic link put in the
  // node's place would not pass for the node.
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Reads a FIFO from before the program starts until it has ended, so that a writer never
// waits on a full pipe.
class FifoReader {
 public:
  // Without O_NONBLOCK, opening the read end would wait for a writer, and the writer is only
  // started after this constructor returns.
  explicit FifoReader(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { Drain(); }) {}
  ~FifoReader() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }
  // Call this before Bytes(): the string has no lock, and joining the thread is what makes it
  // complete and safe to read. A second call, as from the destructor, finds nothing to join.
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  void Drain() {
    char buf[65536];
    for (;;) {
      // The flag is sampled before the read, not after. Bytes that arrived just before Stop() are
      // then still collected, because one full pass follows the moment the flag is seen set.
      const bool last = done_;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 20);
      ssize_t n;
      // Ends on 0, when no writer has the FIFO open, and on -1, when one does but the pipe is
      // empty. Neither means the program is finished; only the flag ends the outer loop.
      while ((n = ::read(fd_, buf, sizeof buf)) > 0)
        bytes_.append(buf, static_cast<std::size_t>(n));
      if (last) return;
    }
  }
  int fd_;
  std::atomic<bool> done_{false};
  std::string bytes_;
  // Declared last so that it is initialised last: Drain() uses the descriptor, the flag and the
  // string as soon as the thread starts.
  std::thread thread_;
};

struct Output {
  const char* name;
  const char* file;   // the name it writes ("x.wav": the WAV writers append nothing then)
  bool streams;       // written front to back, so a device or FIFO can take it
  const char* magic;  // how its bytes begin
  // Builds the whole command line for a given output path. Some rows capture the test's locals by
  // reference, so the table must not outlive them.
  std::function<std::vector<std::string>(const std::string& out)> command;
};

TEST(OutputPaths, EachOutputOnEachKindOfPath) {
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes and a tmpfs need root";
  ScratchDir inputs("outputs-in");
  const std::string source = inputs / "source.wav";
  ASSERT_EQ(
      RunProcess({VELTRANO_TOOL_BIN, "tone", "440", "--seconds", "1", "--out", source}).exit_code,
      0);
  const std::string data = inputs / "data";
  // The map service is the content server's folder, whose file answers whatever query.
  inputs.Write("root/maps/api/staticmap", NoisePng(160));
  // Has to stay alive through the whole loop, since the map row fetches from it in every case.
  testing_support::ContentServerProcess maps(inputs / "root", inputs / "logs.db");
  ASSERT_GT(maps.Port(), 0);
  const std::string map_base =
      "http://127.0.0.1:" + std::to_string(maps.Port()) + "/android/veltrano";
  const Output outputs[] = {
      {"screenshot", "x.png", true, "\x89PNG",
       [&](const std::string& out) {
         return std::vector<std::string>{VELTRANO_BIN, "--headless", "--frames",     "2",
                                         "--size",     "270x480",    "--data-dir",   data,
                                         "--set",      kNoServer,    "--screenshot", out};
       }},
      {"audio capture", "x.wav", false, "RIFF",
       [&](const std::string& out) {
         return std::vector<std::string>{VELTRANO_BIN, "--headless", "--frames",    "30",
                                         "--size",     "270x480",    "--data-dir",  data,
                                         "--set",      kNoServer,    "--audio-out", out};
       }},
      {"play's capture", "x.wav", false, "RIFF",
       [](const std::string& out) {
         return std::vector<std::string>{
             VELTRANO_TOOL_BIN, "play", "--custom",   "100",         "100",
             "--seconds",       "0.1",  "--headless", "--audio-out", out};
       }},
      {"tone", "x.wav", true, "RIFF",
       [](const std::string& out) {
         return std::vector<std::string>{VELTRANO_TOOL_BIN, "tone", "1000", "--out", out};
       }},
      {"noise", "x.wav", false, "RIFF",
       [](const std::string& out) {
         return std::vector<std::string>{VELTRANO_TOOL_BIN, "noise", "--seconds", "0.3",
                                         "--out",           out};
       }},
      {"export", "x.wav", false, "RIFF",
       [&](const std::string& out) {
         return std::vector<std::string>{VELTRANO_TOOL_BIN, "export", source, out};
       }},
      {"render", "x.wav", false, "RIFF",
       [](const std::string& out) {
         return std::vector<std::string>{VELTRANO_TOOL_BIN, "render", "--custom", "100", "100",
                                         "--seconds",       "0.5",    "--out",    out};
       }},
      {"map", "x.png", true, "\x89PNG",
       [&](const std::string& out) {
         return std::vector<std::string>{VELTRANO_TOOL_BIN, "map",     "--base", map_base,
                                         "--center",        "47.5,19", "--size", "160",
                                         "--timeout",       "20",      "--out",  out};
       }},
  };
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.name);
    {
      SCOPED_TRACE("a new file, then over an existing one");
      ScratchDir dir("outputs-file");
      const std::string out = dir / o.file;
      // The first pass finds an empty folder. The "old" written at its end is what the second pass
      // has to replace.
      for (int pass = 0; pass < 2; ++pass) {
        const auto run = RunProcess(o.command(out));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(ReadAll(out).rfind(o.magic, 0), 0u);
        EXPECT_EQ(Others(dir.path.string(), o.file), std::vector<std::string>{});
        std::ofstream(out) << "old";
      }
    }
    for (const int minor : {3, 7}) {  // as the system's null and full devices
      SCOPED_TRACE(minor == 3 ? "a device that takes everything" : "a device that is always full");
      ScratchDir dir("outputs-device");
      const std::string out = dir / o.file;
      ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0);
      const auto run = RunProcess(o.command(out));
      // Success needs both a streamed format and the device that takes everything. The screenshot
      // passes on minor 3 and fails on minor 7; the export fails on both.
      EXPECT_EQ(run.exit_code == 0, o.streams && minor == 3) << run.err;
      EXPECT_TRUE(IsCharDevice(out)) << "replaced or removed";
      EXPECT_EQ(Others(dir.path.string(), o.file), std::vector<std::string>{});
      if (!o.streams) {
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
      }
    }
    {
      SCOPED_TRACE("a FIFO");
      ScratchDir dir("outputs-fifo");
      const std::string out = dir / o.file;
      ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0);
      // Opened before the program runs, because a plain open for writing on a FIFO waits until
      // there is a reader, and RunProcess would then not return.
      FifoReader reader(out);
      const auto run = RunProcess(o.command(out));
      reader.Stop();
      EXPECT_EQ(run.exit_code == 0, o.streams) << run.err;
      EXPECT_TRUE(IsFifo(out));
      EXPECT_EQ(reader.Bytes().rfind(o.magic, 0) == 0, o.streams);
      EXPECT_EQ(Others(dir.path.string(), o.file), std::vector<std::string>{});
    }
    {
      SCOPED_TRACE("a full disk");
      Tmpfs disk("outputs-disk", 16);  // less than any of the outputs
      ASSERT_TRUE(disk.Ok());
      const std::string out = disk.Path() + "/" + o.file;
      std::ofstream(out) << "old";
      const auto run = RunProcess(o.command(out));
      EXPECT_NE(run.exit_code, 0) << run.err;
      // The tone file is deleted before it is written, as the application's is.
      EXPECT_EQ(ReadAll(out), std::string(o.name) == "tone" ? "" : "old");
      EXPECT_EQ(Others(disk.Path(), o.file), std::vector<std::string>{});
    }
    {
      SCOPED_TRACE("a read-only folder");
      // Roomier than the disk above, so that a failure here comes from the read-only mount and not
      // from lack of space.
      Tmpfs disk("outputs-disk", 1024);
      ASSERT_TRUE(disk.Ok());
      ASSERT_TRUE(disk.Remount(1024, true));
      const auto run = RunProcess(o.command(disk.Path() + "/" + o.file));
      EXPECT_NE(run.exit_code, 0) << run.err;
      // No file has an empty name, so nothing is excluded: even the output itself must not exist.
      EXPECT_EQ(Others(disk.Path(), ""), std::vector<std::string>{});
    }
  }
}

}  // namespace
