// Offline rendering and measuring of the mixer's sound, for the factory
// patches: a second of notes on the current generator, and its RMS, peak,
// spectral centroid, zero crossings and spectral flatness; whether two
// sounds differ clearly in one of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "core/gorlax_random.h"
#include "core/gorlax_state.h"
#include "engine/gorlax_misch.h"
#include "test_support.h"

namespace sound_measure {

constexpr int kRate = 48000;
constexpr int kFft = 4096;
const int kNotes[] = {48, 60, 72};

// In-place radix-2 FFT.
inline void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wn = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wn *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

struct Measure {
  double rms = 0, peak = 0, centroid = 0, zcr = 0, flatness = 0;
};

// Measures of the samples: the spectrum is the mean power of Hann-windowed
// frames of kFft samples.
inline Measure measure(const std::vector<float>& x) {
  Measure m;
  double sum = 0;
  int crossings = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    sum += static_cast<double>(x[k]) * x[k];
    m.peak = std::max(m.peak, static_cast<double>(std::fabs(x[k])));
    if (k > 0 && (x[k - 1] < 0) != (x[k] < 0)) ++crossings;
  }
  m.rms = std::sqrt(sum / static_cast<double>(x.size()));
  m.zcr = crossings * static_cast<double>(kRate) / static_cast<double>(x.size());
  std::vector<double> power(kFft / 2, 0.0);
  for (std::size_t start = 0; start + kFft <= x.size(); start += kFft / 2) {
    std::vector<std::complex<double>> a(kFft);
    for (int k = 0; k < kFft; ++k) a[k] = x[start + k] * (0.5 - 0.5 * std::cos(2 * M_PI * k / (kFft - 1)));
    fft(a);
    for (int k = 1; k < kFft / 2; ++k) power[k] += std::norm(a[k]);
  }
  double total = 0, weighted = 0, log_sum = 0;
  for (int k = 1; k < kFft / 2; ++k) {
    total += power[k];
    weighted += power[k] * k * kRate / kFft;
    log_sum += std::log(power[k] + 1e-30);
  }
  const double bins = kFft / 2 - 1;
  m.centroid = total > 0 ? weighted / total : 0;
  m.flatness = total > 0 ? std::exp(log_sum / bins) / (total / bins) : 0;
  return m;
}

// One second of the notes on the current generator, after its first block.
inline std::vector<float> render(const std::vector<int>& notes) {
  gorlax_srand(4711);
  for (int n : notes) EXPECT_EQ(note_on(n), 0);
  std::vector<float> out;
  misch(1024);
  for (int b = 0; b < kRate / 1024; ++b) {
    misch(1024);
    out.insert(out.end(), buff_L, buff_L + 1024);
  }
  gtest_support::all_notes_off();
  for (int b = 0; b < 2; ++b) misch(1024);  // the lead-out
  return out;
}

struct Sound {
  std::string name;
  Measure note[3];
  Measure chord;
};

// How clearly two sounds differ: the largest of their measures' ratios at
// any of the three notes, each in units of a ratio a listener hears (a
// quarter more brightness or zero crossings, 3 dB of level, half again as
// much flatness, the spectrum's noisiness, where it is above 0.02: below
// it a sound is a tone either way). 1 or more: clearly different.
inline double distance(const Sound& a, const Sound& b) {
  auto apart = [](double p, double q, double heard) {
    const double lo = std::max(1e-6, std::min(p, q)), hi = std::max(1e-6, std::max(p, q));
    return std::log(hi / lo) / std::log(heard);
  };
  double d = 0;
  for (int k = 0; k < 3; ++k) {
    const Measure &x = a.note[k], &y = b.note[k];
    d = std::max({d, apart(x.centroid, y.centroid, 1.25), apart(x.zcr, y.zcr, 1.25), apart(x.rms, y.rms, std::sqrt(2.0)),
                  apart(std::max(x.flatness, 0.02), std::max(y.flatness, 0.02), 1.5)});
  }
  return d;
}

// The sound of the current generator as it stands.
inline Sound sound_now(const std::string& name) {
  Sound s{name, {}, {}};
  for (int k = 0; k < 3; ++k) s.note[k] = measure(render({kNotes[k]}));
  s.chord = measure(render({48, 55, 60, 64}));
  return s;
}

inline void print(const char* directory, const Sound& s) {
  std::printf("%-11s %-16s", directory, s.name.c_str());
  for (const Measure& m : s.note)
    std::printf(" | rms %.3f pk %.2f cen %5.0f zc %5.0f fl %.3f", m.rms, m.peak, m.centroid, m.zcr, m.flatness);
  std::printf(" | chord rms %.3f pk %.2f\n", s.chord.rms, s.chord.peak);
}

}  // namespace sound_measure
