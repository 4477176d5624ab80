// libFuzzer target: the fuzzer's bytes are the standard input of the real
// terminal menu. The engine runs without an output thread; after the menu
// returns, a few blocks are mixed and recorded on this thread with whatever
// the input left sounding, and every sample must be a finite number. One
// process runs many inputs: the state an input may change (notes, generator,
// SineGrass values, recorder, random source) is put back after each.
//
// Recordings and the patch store ("testpatch.eet", in the working
// directory) go to a temporary folder that is emptied after each input.
//
// Standard input is a memfd put onto descriptor 0, so the menu may read it
// through stdin or through the descriptor. Standard output goes to /dev/null
// unless GORLAX_FUZZ_VERBOSE is set.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "core/gorlax_random.h"
#include "generators/gorlax_sine_grass.h"
#include "keyboard/gorlax_klavier.h"
#include "record/gorlax_out_txt.h"
#include "terminal/gorlax_terminal.h"

namespace {

constexpr int kBlock = 1024;
int input_fd = -1;
std::string record_dir;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gorlax_fuzz_terminal: %s\n", what);
  std::abort();
}

// "No output": the engine believes the silent path started, but no thread
// runs; this thread mixes the blocks itself.
int start_no_output() { return create_buffers(kBlock); }
void stop_no_output() {}

void play_blocks(int n) {
  for (int b = 0; b < n; ++b) {
    gorlax_out_none_pass(kBlock);
    for (int k = 0; k < kBlock; ++k)
      if (!std::isfinite(buff_L[k])) fail("a sample that is not a finite number reached the output");
  }
}

void remove_recordings() {
  DIR* d = opendir(record_dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") unlink((record_dir + name).c_str());
  }
  closedir(d);
}

// Back to the state after start-up.
void reset_engine() {
  for (int n = 0; n < klavier_max_freq_array_size; ++n)
    if (note_is_set(n) == 0) note_off(n);
  gorlax_switch_method(0);
  sine_grass_set_grass_mowed(0);
  sine_grass_set_grass_hill_fraction(0.1f);
  sine_grass_set_lawn_length_variation_frac(0.14f);
  outTxtRecOnArm(0);
  outTxtRecOffArm(0);
  if (get_output_txt() != 0) outTxtStop();
  // The stop completes at the next block; the writer then writes the file.
  for (int i = 0; i < 1000 && (get_output_txt() != 0 || out_txt_writer_busy()); ++i) {
    play_blocks(1);
    if (out_txt_writer_busy()) usleep(1000);
  }
  if (get_output_txt() != 0 || out_txt_writer_busy()) fail("the recorder did not come back to rest");
  play_blocks(1);  // the lead-out of the last notes
  // A folder the input chose ("recd") is given up, with the one recording
  // that can have been written there (blocks are played only after the menu).
  if (record_dir != out_txt_dir()) {
    const std::string made = out_txt_filename();
    if (made.rfind(out_txt_dir(), 0) == 0) unlink(made.c_str());
    out_txt_set_dir(record_dir.c_str());
  }
  out_txt_set_format(sound_format::text);
  remove_recordings();
}

void feed_stdin(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(input_fd, 0) != 0) fail("ftruncate of the input");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(input_fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) fail("pwrite of the input");
    done += static_cast<std::size_t>(n);
  }
  // Drop what stdin still buffers of the last input (no stdio seek: glibc
  // would serve a seek to 0 from that stale buffer), then start descriptor 0,
  // which shares the memfd's offset, at the new bytes.
  std::fflush(stdin);
  if (lseek(0, 0, SEEK_SET) != 0) fail("lseek of standard input");
  std::clearerr(stdin);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input_fd = memfd_create("gorlax-fuzz-stdin", 0);
  if (input_fd < 0 || dup2(input_fd, 0) != 0) fail("no memfd for standard input");
  if (!std::getenv("GORLAX_FUZZ_VERBOSE")) {
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    if (!null) fail("cannot send standard output to /dev/null");
  }
  char dir[] = "/tmp/gorlax-fuzz-XXXXXX";
  if (!mkdtemp(dir)) fail("no temporary folder for recordings");
  record_dir = std::string(dir) + "/";
  out_txt_set_dir(record_dir.c_str());
  // The patch commands keep their store in the working directory.
  if (chdir(dir) != 0) fail("cannot work in the temporary folder");
  std::atexit([] {
    remove_recordings();
    rmdir(record_dir.c_str());
  });
  gorlax_set_out_path(none, start_no_output, stop_no_output);
  gorlax_start_engine(none);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gorlax_srand(1);
  feed_stdin(data, size);
  gorlax_terminal_menu();
  play_blocks(4);
  reset_engine();
  return 0;
}
