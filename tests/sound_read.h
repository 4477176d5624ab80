// Reading sound files back in tests: libsndfile and `sndfile-info`.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

namespace sound_test {

struct Sound {
  bool ok = false;
  int rate = 0;
  int channels = 0;
  int format = 0;  // libsndfile's major | sub format
  std::vector<float> samples;
};

inline Sound read_sound(const std::string& path) {
  Sound s;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return s;
  s.rate = info.samplerate;
  s.channels = info.channels;
  s.format = info.format;
  // In pieces up to the end: an unfinished file does not know its length.
  float piece[4096];
  sf_count_t n;
  while ((n = sf_read_float(f, piece, 4096)) > 0) s.samples.insert(s.samples.end(), piece, piece + n);
  s.ok = info.channels == 1 && sf_error(f) == SF_ERR_NO_ERROR &&
         (info.frames == SF_COUNT_MAX || static_cast<std::size_t>(info.frames) == s.samples.size());
  sf_close(f);
  return s;
}

// What `sndfile-info` prints about the file.
inline std::string sndfile_info(const std::string& path) {
  std::string out;
  if (FILE* p = popen(("sndfile-info '" + path + "' 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The largest difference of a sample read back from the text twin's line
// ("%f": six decimals) of the same sample.
inline double max_difference(const std::vector<float>& got, const std::vector<std::string>& text_lines) {
  double worst = got.size() == text_lines.size() ? 0.0 : 1e9;
  for (std::size_t i = 0; i < got.size() && i < text_lines.size(); ++i) {
    const double d = static_cast<double>(got[i]) - std::stod(text_lines[i]);
    worst = d < 0 ? (-d > worst ? -d : worst) : (d > worst ? d : worst);
  }
  return worst;
}

}  // namespace sound_test
