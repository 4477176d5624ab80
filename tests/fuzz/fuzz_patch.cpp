// libFuzzer target: the fuzzer's bytes are the patch file "testpatch.eet".
// For every generator the target lists the patches in it and loads each one
// listed (and the name "Fuzz"), then saves one patch into it; no crash, no
// sanitizer report, no hang. Loading sets the generators' values (no window:
// no panel moves); after each input every generator gets its start values
// back from a store written at start-up, so that each input runs alike.
//
// The working directory is a folder of the target's own, in /dev/shm when
// there is one (saves sync the file). Standard output goes to /dev/null
// unless GORLAX_FUZZ_VERBOSE is set.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/gorlax_random.h"
#include "engine/gorlax_buffers.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_out_paths.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_nadelper.h"
#include "patch/gorlax_patch_select.h"

namespace {

namespace fs = std::filesystem;

fs::path work;      // the fuzzed store lies here
fs::path defaults;  // the start values of every generator, as patch "Start"
float start_nadel_size = 0.0f;  // a patch never loads it

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gorlax_fuzz_patch: %s\n", what);
  std::abort();
}

int start_no_output() { return create_buffers(1024); }
void stop_no_output() {}

void restore_start_values() {
  fs::current_path(defaults);
  for (int p = 0; p < generator_count; ++p) {
    gorlax_switch_method(p);
    if (gorlax_patch_file_load("Start") != 1) fail("the start values could not be loaded");
  }
  nadelper_set_nadel_size(start_nadel_size);
  fs::current_path(work);
}

void write_store(const std::uint8_t* data, std::size_t size) {
  fs::remove_all("testpatch.eet");
  std::FILE* f = std::fopen("testpatch.eet", "wb");
  if (!f) fail("cannot write testpatch.eet");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write testpatch.eet");
  if (std::fclose(f) != 0) fail("cannot write testpatch.eet");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("GORLAX_FUZZ_VERBOSE") && !std::freopen("/dev/null", "w", stdout))
    fail("cannot send standard output to /dev/null");
  std::string tmpl = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/gorlax-fuzz-patch-XXXXXX");
  if (!mkdtemp(tmpl.data())) fail("no folder of its own");
  work = fs::path(tmpl) / "work";
  defaults = fs::path(tmpl) / "defaults";
  fs::create_directories(work);
  fs::create_directories(defaults);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(work.parent_path(), ec);
  });
  gorlax_set_out_path(none, start_no_output, stop_no_output);
  gorlax_start_engine(none);
  start_nadel_size = nadelper_get_nadel_size();
  fs::current_path(defaults);
  for (int p = 0; p < generator_count; ++p) {
    gorlax_switch_method(p);
    if (gorlax_patch_file_save("Start") != 0) fail("the start values could not be saved");
  }
  fs::current_path(work);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gorlax_srand(1);
  write_store(data, size);
  for (int p = 0; p < generator_count; ++p) {
    gorlax_switch_method(p);
    int loaded = 0;
    for (const std::string& name : gorlax_patch_file_list())
      if (++loaded <= 16) gorlax_patch_file_load(name.c_str());
    gorlax_patch_file_load("Fuzz");
  }
  gorlax_switch_method(static_cast<int>(size % generator_count));
  gorlax_patch_file_save("Fuzz");
  // Nothing but the store and its lock file (kept for the next save) may be
  // left behind.
  for (const auto& e : fs::directory_iterator(work))
    if (e.path().filename() != "testpatch.eet" && e.path().filename() != "testpatch.eet.lock")
      fail("a save left something beside the store");
  restore_start_values();
  return 0;
}
