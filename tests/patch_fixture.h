// Shared set-up of the patch tests: a fresh working directory per test (the
// store is "testpatch.eet" in the working directory), the engine as
// start-up leaves it, and reading a patch file from outside the store.
#pragma once

#include <Eet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/gorlax_engine.h"
#include "generators/gorlax_samplecast.h"
#include "generators/gorlax_spratz.h"
#include "test_support.h"

namespace patch_test {

// The entries of an Eet file, read with Eet directly: key -> bytes.
inline std::map<std::string, std::string> entries(const std::string& path) {
  std::map<std::string, std::string> out;
  eet_init();
  if (Eet_File* ef = eet_open(path.c_str(), EET_FILE_MODE_READ)) {
    int count = 0;
    char** keys = eet_list(ef, "*", &count);
    for (int i = 0; i < count; ++i) {
      int size = 0;
      void* data = eet_read(ef, keys[i], &size);
      out[keys[i]] = std::string(static_cast<const char*>(data), data ? static_cast<std::size_t>(size) : 0);
      std::free(data);
    }
    std::free(keys);
    eet_close(ef);
  }
  eet_shutdown();
  return out;
}

// Writes a patch file by hand: key -> bytes, uncompressed.
inline void write_file(const std::string& path, const std::map<std::string, std::string>& items) {
  eet_init();
  Eet_File* ef = eet_open(path.c_str(), EET_FILE_MODE_WRITE);
  ASSERT_NE(ef, nullptr);
  for (const auto& [key, bytes] : items) eet_write(ef, key.c_str(), bytes.data(), static_cast<int>(bytes.size()), 0);
  ASSERT_EQ(eet_close(ef), EET_ERROR_NONE);
  eet_shutdown();
}

template <typename T>
std::string bytes_of(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test in a fresh folder of its own, which is the working directory.
class PatchDir : public ::testing::Test {
protected:
  void SetUp() override {
    gtest_support::engine_ready();
    static bool constructed = false;
    if (!constructed) {
      samplecastConstructor();
      spratz_constructor();
      constructed = true;
    }
    char tmpl[] = "/tmp/gorlax-patch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
    gorlax_switch_method(0);
  }
  // Whatever lies in the folder besides the store and its lock file (a
  // left-over new store).
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != "testpatch.eet" && e.path().filename() != "testpatch.eet.lock")
        names.push_back(e.path().filename());
    return names;
  }
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace patch_test
