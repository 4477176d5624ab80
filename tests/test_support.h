// Helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "core/gorlax_trace.h"
#include "keyboard/gorlax_klavier.h"

namespace gtest_support {

// Everything the action prints on standard output (deferred lines included).
inline std::string capture_stdout(const std::function<void()>& action) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  gtrace_flush_audio();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The engine as start-up leaves it for the mixer: note table, empty voice
// tables, 1024-sample buffers, Chain selected.
inline void engine_ready() {
  static bool done = false;
  if (!done) {
    init_freqs();
    misch_init();
    ASSERT_EQ(create_buffers(1024), 0);
    done = true;
  }
}

inline void all_notes_off() {
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (note_is_set(n) == 0) note_off(n);
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::string fmt_sample(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
  return buf;
}

}  // namespace gtest_support
