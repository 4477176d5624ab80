#include "tests/device_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/gorlax_random.h"
#include "core/gorlax_state.h"
#include "engine/gorlax_misch.h"
#include "record/gorlax_out_txt.h"
#include "scope/gorlax_oszillo.h"

namespace {

constexpr std::size_t kBlockBytes = 1024 * sizeof(float);

std::string pcm_config(AlsaTestDevice::Kind kind, const std::string& fifo) {
  switch (kind) {
    case AlsaTestDevice::Kind::raw:
    case AlsaTestDevice::Kind::wav:
      return "pcm.!default { type file  file \"" + fifo + "\"  format \"" +
             (kind == AlsaTestDevice::Kind::wav ? "wav" : "raw") + "\"  slave.pcm { type null } }\n";
    case AlsaTestDevice::Kind::unwritable:
      return "pcm.!default { type file  file \"" + fifo + ".missing/out.raw\"  format \"raw\"  slave.pcm { type null } }\n";
    case AlsaTestDevice::Kind::discard:
      return "pcm.!default { type file  file \"/dev/null\"  format \"raw\"  slave.pcm { type null } }\n";
    case AlsaTestDevice::Kind::no_device:
      // PortAudio 19.6 aborts on a configuration without any PCM, so this
      // one names a card that does not exist.
      return "pcm.gone { type hw card 99 }\n";
  }
  return "";
}

}  // namespace

void release_all_notes() {
  for (int n = 0; n < 132; ++n)
    if (note_is_set(n) == 0) note_off(n);
}

void DeviceEngineFixture::SetUp() {
  rec_dir_ = make_temp_dir() + "/";
  gorlax_srand(7);
  misch_init();
  initTxtOut();
  out_txt_set_dir(rec_dir_.c_str());
  set_mix_volume(kVolume);
  playsth = 0;
  buff_leere = 0;
  oszill_drawn = 0;
}

void DeviceEngineFixture::TearDown() {
  release_all_notes();
  gorlax_rec_progress_cb = nullptr;
  remove_tree(rec_dir_);
}

bool next_capture_sounds() {
  for (int tries = 0; tries < 8; ++tries) {
    oszillo_capture_release();
    const float* cap = nullptr;
    int size = 0;
    if (!wait_for([&] { return (cap = oszillo_capture_ready(&size)) != nullptr; })) return false;
    for (int i = 0; i < size; ++i)
      if (std::fabs(cap[i]) > 1e-4f) return true;
  }
  return false;
}

std::string make_temp_dir() {
  char tmpl[] = "/tmp/gpaXXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

AlsaTestDevice::AlsaTestDevice(Kind kind) {
  dir_ = make_temp_dir();
  fifo_ = dir_ + "/device.fifo";
  config_ = dir_ + "/asound.conf";
  std::ofstream(config_) << pcm_config(kind, fifo_);
  if (kind == Kind::raw || kind == Kind::wav) {
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Opened for reading and writing, the FIFO never reports end of file,
    // so streams may come and go.
    fd_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
    thread_ = std::thread([this] { reader(); });
  }
}

AlsaTestDevice::~AlsaTestDevice() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  remove_tree(dir_);
}

void AlsaTestDevice::use_here() const { setenv("ALSA_CONFIG_PATH", config_.c_str(), 1); }

void AlsaTestDevice::reader() {
  std::vector<unsigned char> buf(65536);
  for (;;) {
    std::size_t room;
    {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [this] { return stop_ || unlimited_ || data_.size() < budget_; });
      if (stop_) return;
      room = unlimited_ ? buf.size() : std::min(buf.size(), budget_ - data_.size());
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;  // looks at stop_ again
    const ssize_t got = read(fd_, buf.data(), room);
    if (got <= 0) continue;
    {
      std::lock_guard<std::mutex> g(m_);
      data_.insert(data_.end(), buf.begin(), buf.begin() + got);
    }
    cv_.notify_all();
  }
}

bool AlsaTestDevice::allow_blocks(std::size_t blocks) {
  std::unique_lock<std::mutex> lk(m_);
  budget_ = std::max(budget_, data_.size()) + blocks * kBlockBytes;
  const std::size_t want = budget_;
  cv_.notify_all();
  return cv_.wait_for(lk, std::chrono::seconds(60), [&] { return data_.size() >= want; });
}

bool AlsaTestDevice::allow_until(const std::function<bool()>& pred, std::size_t max_blocks) {
  for (std::size_t i = 0; i < max_blocks; ++i) {
    if (pred()) return true;
    if (!allow_blocks(1)) return false;
  }
  return pred();
}

bool AlsaTestDevice::allow_slowly_until(const std::function<bool()>& pred) {
  return wait_for([&] {
    if (pred()) return true;
    allow_blocks(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return false;
  });
}

void AlsaTestDevice::allow_all() {
  {
    std::lock_guard<std::mutex> g(m_);
    unlimited_ = true;
  }
  cv_.notify_all();
}

std::size_t AlsaTestDevice::bytes_read() {
  std::lock_guard<std::mutex> g(m_);
  return data_.size();
}

std::vector<unsigned char> AlsaTestDevice::bytes() {
  std::lock_guard<std::mutex> g(m_);
  return data_;
}

std::vector<float> AlsaTestDevice::samples(std::size_t offset) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<float> out;
  if (offset >= data_.size()) return out;
  out.resize((data_.size() - offset) / sizeof(float));
  std::memcpy(out.data(), data_.data() + offset, out.size() * sizeof(float));
  return out;
}

bool wait_for(const std::function<bool()>& pred, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<float> read_recording(const std::string& path) {
  std::vector<float> out;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return out;
  float v;
  while (std::fscanf(f, "%f", &v) == 1) out.push_back(v);
  std::fclose(f);
  return out;
}

std::vector<float> fade_factors(int n) {
  std::vector<float> f(static_cast<std::size_t>(n));
  float fact = 1.0f;
  const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
  for (auto& x : f) {
    x = fact;
    fact -= step;
  }
  return f;
}

std::size_t expect_in_order(const std::string& text, const std::vector<std::string>& lines, std::size_t from) {
  for (const auto& line : lines) {
    const std::size_t p = text.find(line, from);
    EXPECT_NE(p, std::string::npos) << "missing (in order): " << line << "\n--- in:\n" << text;
    if (p == std::string::npos) return from;
    from = p + line.size();
  }
  return from;
}

bool all_zero(const float* samples, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (samples[i] != 0.0f) return false;
  return true;
}

StdoutCapture::StdoutCapture() { testing::internal::CaptureStdout(); }

StdoutCapture::~StdoutCapture() {
  if (active_) std::fputs(take().c_str(), stdout);
}

std::string StdoutCapture::take() {
  if (!active_) return "";
  active_ = false;
  return testing::internal::GetCapturedStdout();
}
