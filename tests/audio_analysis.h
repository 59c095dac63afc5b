// Measurements on rendered audio for the mixer and tone tests: frequency from
// interpolated zero crossings, energy, a least-squares sine fit, WAV writing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace testing_support {

// One channel of interleaved stereo, frames [from, to).
inline std::vector<float> Channel(const std::vector<float>& stereo, int channel,
                                  std::size_t from = 0,
                                  std::size_t to = std::numeric_limits<std::size_t>::max()) {
  std::vector<float> out;
  to = std::min(to, stereo.size() / 2);
  for (std::size_t k = from; k < to; ++k) out.push_back(stereo[2 * k + channel]);
  return out;
}

// Frequency from the first to the last rising zero crossing, each placed by linear
// interpolation between the samples around it. 0 when there are fewer than two.
inline double MeasureFrequency(const std::vector<float>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t k = 1; k < x.size(); ++k) {
    if (x[k - 1] < 0 && x[k] >= 0) {
      const double t = (k - 1) + x[k - 1] / (x[k - 1] - x[k]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

inline double MeanSquare(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0 : sum / x.size();
}

// Energy of `x` relative to `reference`, in dB (-infinity for exact silence).
inline double RelativeDb(const std::vector<float>& x, const std::vector<float>& reference) {
  return 10 * std::log10(MeanSquare(x) / MeanSquare(reference));
}

inline float Peak(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

// Frequency near `guess` (within a few hertz) from the drift of the tone's phase over
// successive tenths of a second; exact up to the Nyquist frequency, where zero crossings
// are too coarse.
inline double MeasureFrequencyNear(const std::vector<float>& x, double rate, double guess) {
  const double w = 2 * std::acos(-1.0) * guess / rate;
  const std::size_t piece = static_cast<std::size_t>(rate / 10);
  std::vector<double> phases;
  for (std::size_t from = 0; from + piece <= x.size(); from += piece) {
    double re = 0, im = 0;
    for (std::size_t k = from; k < from + piece; ++k) {
      re += x[k] * std::cos(w * static_cast<double>(k));
      im -= x[k] * std::sin(w * static_cast<double>(k));
    }
    double phase = std::atan2(im, re);
    if (!phases.empty()) {
      while (phase - phases.back() > std::acos(-1.0)) phase -= 2 * std::acos(-1.0);
      while (phase - phases.back() < -std::acos(-1.0)) phase += 2 * std::acos(-1.0);
    }
    phases.push_back(phase);
  }
  if (phases.size() < 2) return 0;
  // Least-squares slope of phase over the piece index.
  const double n = static_cast<double>(phases.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t m = 0; m < phases.size(); ++m) {
    sx += m;
    sy += phases[m];
    sxx += static_cast<double>(m) * m;
    sxy += m * phases[m];
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // radians per piece
  return guess + slope / (2 * std::acos(-1.0)) * rate / static_cast<double>(piece);
}

struct SineFit {
  double amplitude = 0;
  double residual_db = 0;  // what the sine does not explain, relative to the sine's power
};

// Least-squares fit of a·sin + b·cos + c at a known frequency.
inline SineFit FitSine(const std::vector<float>& x, double frequency, double rate) {
  const double w = 2 * std::acos(-1.0) * frequency / rate;
  double m[3][4] = {};
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double basis[3] = {std::sin(w * k), std::cos(w * k), 1};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
      m[i][3] += basis[i] * x[k];
    }
  }
  for (int i = 0; i < 3; ++i) {  // Gauss-Jordan; the basis is well conditioned
    for (int r = 0; r < 3; ++r) {
      if (r == i) continue;
      const double f = m[r][i] / m[i][i];
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[i][c];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
  double err = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double e = x[k] - (a * std::sin(w * k) + b * std::cos(w * k) + c);
    err += e * e;
  }
  SineFit fit;
  fit.amplitude = std::hypot(a, b);
  const double power = fit.amplitude * fit.amplitude / 2;
  fit.residual_db = 10 * std::log10(std::max(err / x.size(), 1e-30) / power);
  return fit;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t Le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(b[at + k]);
  return v;
}
inline std::uint16_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// A canonical 16-bit PCM WAV with the given interleaved samples.
inline std::string PcmWav(const std::vector<std::int16_t>& samples, int channels, int rate) {
  std::string b;
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  b += "RIFF";
  put(data + 36, 4);
  b += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * 2, 4);
  put(channels * 2, 2);
  put(16, 2);
  b += "data";
  put(data, 4);
  for (std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
  return b;
}

// Interleaved samples of a 32-bit float WAV (the --audio-out capture), whatever chunks
// come before its data; its rate into *rate when asked.
inline std::vector<float> FloatWavSamples(const std::string& path, int* rate = nullptr) {
  const std::string b = ReadBytes(path);
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return {};
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = Le32(b, at + 4);
    if (rate && b.compare(at, 4, "fmt ") == 0 && at + 16 <= b.size())
      *rate = static_cast<int>(Le32(b, at + 12));
    if (b.compare(at, 4, "data") == 0) {
      std::vector<float> out(std::min<std::size_t>(size, b.size() - at - 8) / 4);
      std::memcpy(out.data(), b.data() + at + 8, out.size() * 4);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
