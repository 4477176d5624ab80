// Comparing two recordings of the same sound made at different rates (the
// render at --rate, JACK servers at different rates): the strongest partial's
// frequency, its phase, and the level, each over the same stretch of time.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace tone_measure {

// The Hann-windowed amplitude of the partial at `freq` Hz in [t0, t1)
// seconds of samples at `rate`, normalised by the window's sum.
inline std::complex<double> partial(const std::vector<float>& x, int rate, double freq, double t0, double t1) {
  std::complex<double> sum = 0;
  double weights = 0;
  const std::size_t k0 = static_cast<std::size_t>(std::ceil(t0 * rate));
  // The partial's phasor and the window's cosine, turned a step per sample.
  std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * freq * static_cast<double>(k0) / rate);
  const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * freq / rate);
  const double span = (t1 - t0) * rate;
  std::complex<double> cosine = std::polar(1.0, 2.0 * M_PI * (static_cast<double>(k0) - t0 * rate) / span);
  const std::complex<double> cosine_step = std::polar(1.0, 2.0 * M_PI / span);
  for (std::size_t k = k0; k < x.size() && k < t1 * rate; ++k) {
    const double h = 0.5 - 0.5 * cosine.real();
    sum += h * static_cast<double>(x[k]) * turn;
    weights += h;
    turn *= step;
    cosine *= cosine_step;
  }
  return weights > 0 ? sum / weights : 0.0;
}

// The frequency of the strongest partial between lo and hi Hz, to 0.01 Hz.
inline double strongest(const std::vector<float>& x, int rate, double lo, double hi, double t0, double t1) {
  double best = lo, most = -1;
  for (double f = lo; f <= hi; f += 1.0)
    if (const double a = std::abs(partial(x, rate, f, t0, t1)); a > most) most = a, best = f;
  const double coarse = best;
  for (double f = coarse - 1.0; f <= coarse + 1.0; f += 0.01)
    if (const double a = std::abs(partial(x, rate, f, t0, t1)); a > most) most = a, best = f;
  return best;
}

inline double rms(const std::vector<float>& x, int rate, double t0, double t1) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t k = static_cast<std::size_t>(std::ceil(t0 * rate)); k < x.size() && k < t1 * rate; ++k, ++n)
    sum += static_cast<double>(x[k]) * x[k];
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

inline double decibels(double a, double b) { return 20.0 * std::log10(a / b); }

// How many seconds b lags behind a, from the phase of their partial at freq.
inline double lag(const std::vector<float>& a, int rate_a, const std::vector<float>& b, int rate_b, double freq,
                  double t0, double t1) {
  return -std::arg(partial(b, rate_b, freq, t0, t1) / partial(a, rate_a, freq, t0, t1)) / (2.0 * M_PI * freq);
}

}  // namespace tone_measure
