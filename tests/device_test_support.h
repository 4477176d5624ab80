// Support for the tests of the PortAudio output.
//
// AlsaTestDevice: a real ALSA playback device without a sound card: an
// ALSA_CONFIG_PATH file whose default PCM is the file plugin over the null
// device. The null device never blocks, so the plugin writes into a FIFO that
// a reader thread drains only as far as the test allows: PortAudio's callback
// can then run only a few blocks ahead of what the test let through.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AlsaTestDevice {
public:
  enum class Kind {
    raw,        // raw float32 samples into the FIFO
    wav,        // the same with a WAV header first
    discard,    // the file plugin writes to /dev/null; nothing paces the callback
    no_device,  // one PCM that cannot open and no default: PortAudio finds no device
    unwritable,  // the file plugin writes into a directory that does not exist: the
                 // stream starts, then its first write fails and it stops by itself
  };

  explicit AlsaTestDevice(Kind kind);
  ~AlsaTestDevice();
  AlsaTestDevice(const AlsaTestDevice&) = delete;
  AlsaTestDevice& operator=(const AlsaTestDevice&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& config() const { return config_; }
  // Points ALSA of this process at the configuration.
  void use_here() const;

  // Lets `blocks` more blocks of 1024 samples through and waits until they
  // have been read. False if they did not come within a minute.
  bool allow_blocks(std::size_t blocks);
  // Lets one block through at a time until pred() holds; false if it did not
  // within max_blocks blocks.
  bool allow_until(const std::function<bool()>& pred, std::size_t max_blocks);
  // For conditions that also wait on another thread (the recorder's writer):
  // one block every few milliseconds until pred() holds; false after a minute.
  bool allow_slowly_until(const std::function<bool()>& pred);
  // Reads everything from now on (before stopping a stream, which drains).
  void allow_all();

  // Bytes read so far (a WAV header included), and a copy of them.
  std::size_t bytes_read();
  std::vector<unsigned char> bytes();
  // The bytes from `offset` on as float32 samples.
  std::vector<float> samples(std::size_t offset = 0);

private:
  void reader();

  std::string dir_, config_, fifo_;
  int fd_ = -1;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<unsigned char> data_;
  std::size_t budget_ = 0;
  bool unlimited_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Waits (polling) until pred() holds; false after `timeout`. Only a guard
// against hangs: no test measures time.
bool wait_for(const std::function<bool()>& pred, std::chrono::seconds timeout = std::chrono::seconds(60));

// Every note off.
void release_all_notes();

// The engine as a device output's tests need it: the random source seeded,
// empty voice tables, the recorder writing into a folder of the test's own,
// volume 0.4, play and block states at rest. Notes are released afterwards.
class DeviceEngineFixture : public testing::Test {
public:
  static constexpr float kVolume = 0.4f;

protected:
  void SetUp() override;
  void TearDown() override;
  std::string rec_dir_;
};

// Whether the held notes sound in one of the next few oscilloscope captures
// (of blocks mixed after this call). The first blocks after an output switch
// may be mixed while the voice count is put aside (they repeat the last
// block, fading), so one capture is not enough.
bool next_capture_sounds();

// A fresh directory under /tmp (short: the recorder keeps 30 characters).
std::string make_temp_dir();
void remove_tree(const std::string& dir);

// The samples of a recording file ("%f" per line).
std::vector<float> read_recording(const std::string& path);

// The linear fade of a lead-out block of n samples, computed the stated way:
// factor from 1.0 down by 1/(n-1) in single precision.
std::vector<float> fade_factors(int n);

// Expects `lines` to appear in `text` in this order; returns the position
// after the last one found.
std::size_t expect_in_order(const std::string& text, const std::vector<std::string>& lines, std::size_t from = 0);

// True if every sample of [from, to) is exactly 0.
bool all_zero(const float* samples, std::size_t from, std::size_t to);

// Captures standard output from construction to take(). If the test returns
// early, the destructor prints what was captured, failure messages included.
class StdoutCapture {
public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string take();

private:
  bool active_ = true;
};
