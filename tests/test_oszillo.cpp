// The oscilloscope's core: the capture mailbox, the trace's pixels, the
// overflow marker, the exact erase of the previous frame, the name
// animation, and a capture drawn while the silent output plays notes.
#include "scope/gorlax_oszillo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_none.h"
#include "test_support.h"

using gtest_support::capture_stdout;

namespace {

constexpr int kCap = 1024;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kMarker = 0xAAFF2244;

using Image = std::vector<std::uint32_t>;

// Blue rises from 0 at the top to 254 at the bottom (halves away from zero).
std::uint32_t background(int row) {
  return 0xFF258300u + static_cast<std::uint32_t>(std::lround(row * 255.0 / 200.0));
}

Image background_image() {
  Image img(im_width * im_height);
  for (int y = 0; y < im_height; ++y) std::fill_n(&img[y * im_width], im_width, background(y));
  return img;
}

// A sample that lands on the given row: 0.015 = 1 / 66.67.
float sample_for_row(int row) { return static_cast<float>(row - 100) * 0.015f; }

// Completes any partly filled capture and releases it, so that the next
// block starts a fresh capture.
void drain_capture() {
  const float zero = 0.0f;
  for (int i = 0; i <= kCap && !oszillo_capture_ready(nullptr); ++i) oszilloCopyBuffer(1, &zero);
  oszillo_capture_release();
}

std::vector<float> captured() {
  int n = 0;
  const float* c = oszillo_capture_ready(&n);
  return c ? std::vector<float>(c, c + n) : std::vector<float>{};
}

// ---------------------------------------------------------------- capture

class Capture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    oszilloInitBuffer(kCap);
    oszilloInitSem();
  }
  void SetUp() override { drain_capture(); }
  void TearDown() override { drain_capture(); }

  // A block whose samples tell which block and position they come from.
  static std::vector<float> block(int id, int size) {
    std::vector<float> b(size);
    for (int i = 0; i < size; ++i) b[i] = static_cast<float>(id * 10000 + i);
    return b;
  }
};

TEST_F(Capture, KeepsTheFirst1024SamplesOfferedFromOneOrMoreBlocks) {
  const std::vector<std::vector<int>> cases = {{1024}, {256, 256, 256, 256}, {600, 600}};
  for (const std::vector<int>& sizes : cases) {
    SCOPED_TRACE(sizes.size());
    std::vector<float> offered;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      EXPECT_EQ(oszillo_capture_ready(nullptr), nullptr) << "full before block " << k;
      const std::vector<float> b = block(static_cast<int>(k) + 1, sizes[k]);
      oszilloCopyBuffer(sizes[k], b.data());
      offered.insert(offered.end(), b.begin(), b.end());
    }
    // 600 + 600: the second block gives its first 424 samples.
    offered.resize(kCap);
    EXPECT_EQ(captured(), offered);
    oszillo_capture_release();
  }
}

TEST_F(Capture, BlocksLeaveAFullOrTakenCaptureAlone) {
  const std::vector<float> a = block(1, kCap);
  oszilloCopyBuffer(kCap, a.data());
  // Full, not yet taken.
  const std::vector<float> b = block(2, 600);
  oszilloCopyBuffer(600, b.data());
  EXPECT_EQ(captured(), a);
  // Taken by the drawing side.
  oszilloCopyBuffer(600, b.data());
  EXPECT_EQ(captured(), a);
  oszillo_capture_release();
  // Nothing of the refused blocks was counted: the next capture is one block.
  const std::vector<float> c = block(3, kCap);
  oszilloCopyBuffer(kCap, c.data());
  EXPECT_EQ(captured(), c);
  oszillo_capture_release();
}

// The output thread fills captures as fast as it can while this thread
// reads them: every capture read is one whole block, and ThreadSanitizer
// sees the reads ordered before the next capture's writes.
TEST_F(Capture, OutputThreadNeverWritesACaptureBeingRead) {
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread writer([&] {
    std::vector<float> b(kCap);
    for (int k = 1; !stop.load(); ++k) {
      std::fill(b.begin(), b.end(), static_cast<float>(k));
      oszilloCopyBuffer(kCap, b.data());
      blocks.fetch_add(1);
    }
  });
  int reads = 0;
  bool whole = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reads < 300 && std::chrono::steady_clock::now() < deadline) {
    int n = 0;
    const float* c = oszillo_capture_ready(&n);
    if (!c) {
      std::this_thread::yield();
      continue;
    }
    whole = whole && std::all_of(c, c + n, [&](float v) { return v == c[0]; });
    ++reads;
    oszillo_capture_release();
  }
  stop = true;
  writer.join();
  EXPECT_EQ(reads, 300);
  EXPECT_GT(blocks.load(), reads);
  EXPECT_TRUE(whole);
}

// ---------------------------------------------------------------- pixels

class Scope : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    oszilloInitBuffer(kCap);
    oszilloInitSem();
    if (!oszillo_pixels()) {
      ASSERT_EQ(oszillo_init_pixels(), 0);
      at_start() = image();
    }
  }
  void SetUp() override { reset(); }
  void TearDown() override { set_pixels_group_size(1); }

  // Group size 1 and the image as silence leaves it.
  static void reset() {
    ASSERT_NE(oszillo_pixels(), nullptr);
    set_pixels_group_size(1);
    // The ninth animation step clears the image ...
    oszillo_set_schweif(9);
    oszillo_tick(0);
    // ... and silence leaves the middle line and no marker.
    for (int i = 0; i < 9; ++i) frame(zeros());
    ASSERT_EQ(image(), silent_image());
  }

  static Image& at_start() {
    static Image img;
    return img;
  }
  static Image image() { return Image(oszillo_pixels(), oszillo_pixels() + im_width * im_height); }
  static std::vector<float> zeros() { return std::vector<float>(kCap, 0.0f); }
  static std::string frame(const std::vector<float>& s) {
    return capture_stdout([&] { makeOszilloskopScaled(s.data(), static_cast<int>(s.size())); });
  }
  static Image silent_image() {
    Image img = background_image();
    std::fill_n(&img[100 * im_width], im_width, kWhite);
    return img;
  }
  static void set_rows(Image* img, int x, int lo, int hi, std::uint32_t v = kWhite) {
    for (int y = lo; y <= hi; ++y) (*img)[y * im_width + x] = v;
  }
  static void clear_column(Image* img, int x) {
    for (int y = 0; y < im_height; ++y) (*img)[y * im_width + x] = background(y);
  }
  static void set_marker(Image* img, std::uint32_t v) {
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) (*img)[y * im_width + x] = v;
  }
};

// Whole images compared pixel by pixel; the first difference is named.
::testing::AssertionResult same_image(const Image& got, const Image& want) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << "pixel (" << i % im_width << ", " << i / im_width << ") is " << std::hex
                                           << got[i] << ", expected " << want[i];
  return ::testing::AssertionSuccess();
}

TEST_F(Scope, BackgroundRisesFromTopToBottom) {
  const Image img = background_image();
  const struct {
    int row;
    std::uint32_t colour;
  } rows[] = {{0, 0xFF258300}, {99, 0xFF25837E}, {100, 0xFF258380}, {199, 0xFF2583FE}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(img[r.row * im_width], r.colour);
    // Cleared image: every pixel of the row.
    const Image now = image();
    EXPECT_TRUE(std::all_of(&now[r.row * im_width], &now[(r.row + 1) * im_width], [&](std::uint32_t p) {
      return p == (r.row == 100 ? kWhite : r.colour);
    }));
  }
}

TEST_F(Scope, GroupSizeOneShowsSampleXInColumnX) {
  // A saw: rows 75 ... 124, then back to 75 every 50 columns.
  std::vector<float> s(kCap);
  for (int x = 0; x < kCap; ++x) s[x] = sample_for_row(75 + x % 50);
  frame(s);
  Image want = background_image();
  for (int x = 0; x < im_width; ++x) {
    if (x % 50 == 0 && x > 0)
      set_rows(&want, x, 75, 123);  // the fall joins the previous column's row 124
    else
      set_rows(&want, x, 75 + x % 50, 75 + x % 50);
  }
  EXPECT_TRUE(same_image(image(), want));
}

TEST_F(Scope, GroupSizeSixteenFillsBandsOf61ColumnsAndWrapsAfter938) {
  set_pixels_group_size(16);
  Image want = silent_image();
  for (int k = 1; k <= 17; ++k) {
    SCOPED_TRACE(k);
    const int row = 20 + 4 * k;
    frame(std::vector<float>(kCap, sample_for_row(row)));
    // Bands 1 ... 61, 62 ... 122, ..., 916 ... 976, then 1 ... 61 again.
    const int band = (k - 1) % 16;
    const int first = 61 * band + 1;
    clear_column(&want, 0);
    set_rows(&want, 0, row, row);
    for (int x = first; x <= first + 60; ++x) {
      clear_column(&want, x);
      set_rows(&want, x, row, row);
    }
    ASSERT_TRUE(same_image(image(), want));
  }
}

TEST_F(Scope, SampleValuesLandOnTheirRowsAndClampWithTheMarker) {
  const struct {
    float value;
    int row;
    bool marker;
  } cases[] = {
      {-0.5f, 67, false}, {0.5f, 133, false},  {0.0f, 100, false},   {-1.5f, 0, false}, {1.485f, 199, false},
      {1.5f, 199, true},  {1.6f, 199, true},   {-1.6f, 0, true},     {3e38f, 199, true}, {-INFINITY, 0, true},
      {std::nanf(""), 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<float> s = zeros();
    s[500] = c.value;
    frame(s);
    Image want = silent_image();
    // Column 500 runs from just past the middle line to its row.
    clear_column(&want, 500);
    if (c.row > 100)
      set_rows(&want, 500, 101, c.row);
    else if (c.row < 100)
      set_rows(&want, 500, c.row, 99);
    else
      set_rows(&want, 500, 100, 100);
    if (c.marker) set_marker(&want, kMarker);
    EXPECT_TRUE(same_image(image(), want));
    reset();
  }
}

TEST_F(Scope, FirstGroupIsClampedWithoutTheMarker) {
  std::vector<float> s = zeros();
  s[0] = 1.6f;
  frame(s);
  Image want = silent_image();
  set_rows(&want, 0, 100, 100, background(100));
  set_rows(&want, 0, 199, 199);
  set_rows(&want, 1, 100, 198);
  EXPECT_TRUE(same_image(image(), want));
}

TEST_F(Scope, MarkerFadesOverEightFramesThenIsErased) {
  std::vector<float> s = zeros();
  s[500] = 1.6f;
  frame(s);
  const std::uint32_t fades[] = {0xAAEE1133, 0xAADD0022, 0xAACBEF11, 0xAABADE00,
                                 0xAAA9CCEF, 0xAA98BBDE, 0xAA87AACD, 0xAA7699BC};
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const std::string out = frame(zeros());
    Image want = silent_image();  // column 500 is erased back to the background
    set_marker(&want, fades[k]);
    EXPECT_TRUE(same_image(image(), want));
    char line[64];
    std::snprintf(line, sizeof line, "PIX %i %x\n", 7 - k, fades[k]);
    EXPECT_EQ(out, line);
  }
  const std::string out = frame(zeros());
  EXPECT_TRUE(same_image(image(), silent_image()));
  EXPECT_EQ(out, "");
}

// A frame writes only the rows the previous frame painted, the new trace and
// the marker square: every other pixel keeps even a value that is not the
// background.
TEST_F(Scope, FrameTouchesOnlyThePreviousTraceTheNewTraceAndTheMarker) {
  std::vector<float> saw(kCap);
  for (int x = 0; x < kCap; ++x) saw[x] = sample_for_row(75 + x % 50);
  frame(saw);
  constexpr std::uint32_t kPoison = 0x12345678;
  std::fill_n(oszillo_pixels(), im_width * im_height, kPoison);
  frame(zeros());

  Image want(im_width * im_height, kPoison);
  for (int x = 0; x < im_width; ++x) {
    if (x % 50 == 0 && x > 0)
      set_rows(&want, x, 75, 123, 0);
    else
      set_rows(&want, x, 75 + x % 50, 75 + x % 50, 0);
    for (int y = 0; y < im_height; ++y)
      if (want[y * im_width + x] == 0) want[y * im_width + x] = background(y);
    set_rows(&want, x, 100, 100);
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) want[y * im_width + x] = background(y);
  EXPECT_TRUE(same_image(image(), want));
  const long touched = std::count_if(want.begin(), want.end(), [](std::uint32_t p) { return p != kPoison; });
  RecordProperty("pixels_touched", static_cast<int>(touched));
  EXPECT_LT(touched, im_width * im_height / 50);
}

TEST_F(Scope, MaxAbsValPicksTheFirstLargestMagnitude) {
  const float nan = std::nanf("");
  const struct {
    std::vector<float> data;
    int start, size, index;
  } cases[] = {
      {{0.1f, -0.5f, 0.3f}, 0, 3, 1}, {{0.5f, -0.5f}, 0, 2, 0}, {{-0.5f, 0.5f}, 0, 2, 0}, {{0, 0, 0}, 0, 3, 0},
      {{9, 0, 0.1f, -0.2f}, 1, 3, 3},  {{9, 0, 0}, 1, 2, 1},     {{nan, 0.2f}, 0, 2, 1},   {{nan, nan}, 0, 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(theMaxAbsVal(c.start, c.size, c.data.data()), c.index);
}

TEST(GroupSize, OutsideOneTo256IsRefusedAndTheOldSizeKept) {
  set_pixels_group_size(16);
  for (const int bad : {0, 257, -1}) {
    const std::string out = capture_stdout([&] { set_pixels_group_size(bad); });
    EXPECT_EQ(out, "bad try to set pixels_group_size  (" + std::to_string(bad) + ")\n");
    EXPECT_EQ(get_pixels_group_size(), 16);
  }
  for (const int good : {256, 1}) {
    set_pixels_group_size(good);
    EXPECT_EQ(get_pixels_group_size(), good);
  }
}

// ---------------------------------------------------------------- animation

class Animation : public Scope {
protected:
  // The white pixels' bounding box.
  struct Box {
    int x0 = im_width, y0 = im_height, x1 = -1, y1 = -1;
  };
  static Box white_box(const Image& img) {
    Box b;
    for (int y = 0; y < im_height; ++y)
      for (int x = 0; x < im_width; ++x)
        if (img[y * im_width + x] == kWhite) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
  }
  static Image overlay(const Image& a, const Image& b) {
    Image out = a;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (b[i] == kWhite) out[i] = kWhite;
    return out;
  }
  // The name in six cells of `size` pixels from column x0: each cell holds
  // letter pixels, on background only, and no two letters look alike.
  static void expect_name(const Image& img, int size, int x0) {
    EXPECT_TRUE(same_image(overlay(background_image(), img), img)) << "only white on the background";
    const Box b = white_box(img);
    EXPECT_GE(b.x0, x0);
    EXPECT_LT(b.x1, x0 + 6 * size);
    EXPECT_GE(b.y0, 52);  // rows 50 + 2 ... 50 + size
    EXPECT_LE(b.y1, 50 + size);
    std::set<std::vector<bool>> letters;
    for (int k = 0; k < 6; ++k) {
      std::vector<bool> cell;
      for (int y = 50; y <= 50 + size; ++y)
        for (int x = x0 + k * size; x < x0 + (k + 1) * size; ++x) cell.push_back(img[y * im_width + x] == kWhite);
      EXPECT_GT(std::count(cell.begin(), cell.end(), true), size / 2) << "letter " << k;
      letters.insert(cell);
    }
    EXPECT_EQ(letters.size(), 6u);
  }
};

TEST_F(Animation, TenTicksDrawTheNameAtThreeSizesThenClear) {
  oszillo_set_schweif(0);
  std::vector<Image> shown;
  for (int tick = 1; tick <= 10; ++tick) {
    EXPECT_EQ(oszillo_tick(0), 1) << tick;
    shown.push_back(image());
  }
  EXPECT_TRUE(same_image(shown[0], at_start())) << "set-up already shows the first picture";
  expect_name(shown[0], 100, 50);
  expect_name(shown[1], 50, 350);
  expect_name(shown[2], 10, 650);
  for (const int t : {3, 6}) EXPECT_TRUE(same_image(shown[t], shown[0])) << t + 1;
  EXPECT_TRUE(same_image(shown[4], shown[1]));
  EXPECT_TRUE(same_image(shown[5], shown[2]));
  // Ticks 8 and 9 add onto the last picture; tick 10 clears.
  EXPECT_TRUE(same_image(shown[7], overlay(shown[0], shown[1])));
  EXPECT_TRUE(same_image(shown[8], overlay(shown[7], shown[2])));
  EXPECT_TRUE(same_image(shown[9], background_image()));
  // Idle: nothing changes any more.
  EXPECT_EQ(oszillo_tick(0), 0);
  EXPECT_EQ(oszillo_get_schweif(), 10);
  EXPECT_TRUE(same_image(image(), background_image()));

  // "About" restarts it from its first picture.
  oszillo_set_schweif(0);
  EXPECT_EQ(oszillo_tick(0), 1);
  EXPECT_TRUE(same_image(image(), shown[0]));
  const std::string out = capture_stdout([] { oszillo_set_schweif(-1); });
  EXPECT_EQ(out, "bad try to set schweif (-1)\n");
  EXPECT_EQ(oszillo_get_schweif(), 1);
}

class Tick : public Scope {
protected:
  void SetUp() override {
    Scope::SetUp();
    drain_capture();
  }
  void TearDown() override {
    drain_capture();
    Scope::TearDown();
  }
};

TEST_F(Tick, WhileNotesSoundDrawsAFullCaptureAndPausesTheAnimation) {
  oszillo_set_schweif(3);
  int changed = -1;
  std::string out = capture_stdout([&] { changed = oszillo_tick(1); });
  EXPECT_EQ(out, "PUFFER bp\n");
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(same_image(image(), silent_image()));

  std::vector<float> s = zeros();
  s[700] = sample_for_row(133);
  oszilloCopyBuffer(kCap, s.data());
  out = capture_stdout([&] { changed = oszillo_tick(1); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(changed, 1);
  Image want = silent_image();
  clear_column(&want, 700);
  set_rows(&want, 700, 101, 133);
  EXPECT_TRUE(same_image(image(), want));
  EXPECT_EQ(oszillo_get_schweif(), 3);
  // The capture was handed back: the next block starts a new one.
  const std::vector<float> next(kCap, 0.25f);
  oszilloCopyBuffer(kCap, next.data());
  EXPECT_EQ(captured(), next);
}

TEST_F(Tick, WhileSilentDropsALeftOverCapture) {
  oszillo_set_schweif(10);
  const std::vector<float> old(kCap, 0.5f);
  oszilloCopyBuffer(kCap, old.data());
  EXPECT_EQ(oszillo_tick(0), 0);
  EXPECT_TRUE(same_image(image(), silent_image()));
  const std::vector<float> next(kCap, 0.25f);
  oszilloCopyBuffer(kCap, next.data());
  EXPECT_EQ(captured(), next);
}

// The silent output thread mixes notes and offers every block while this
// thread, as the main loop does, ticks and draws. ThreadSanitizer watches.
TEST_F(Tick, DrawsCapturesWhileTheSilentOutputPlaysNotes) {
  gtest_support::engine_ready();
  gorlax_switch_method(0);
  ASSERT_EQ(gorlax_out_none_init(), 0);
  for (const int n : {46, 53, 58}) ASSERT_EQ(note_on(n), 0);
  int frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  capture_stdout([&] {
    while (frames < 12 && std::chrono::steady_clock::now() < deadline) {
      frames += oszillo_tick(get_playing_status());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  gtest_support::all_notes_off();
  capture_stdout([] { gorlax_out_none_stop(); });
  EXPECT_EQ(frames, 12);
  // Chain notes leave the middle line: the last frame painted other rows.
  const Image img = image();
  int off_middle = 0;
  for (int x = 0; x < im_width; ++x)
    for (int y = 20; y < im_height; ++y) off_middle += (y != 100 && img[y * im_width + x] == kWhite);
  EXPECT_GT(off_middle, 500);
}

}  // namespace
