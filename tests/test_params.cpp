// Every row of every generator's parameter table against the generator it
// describes: the ends of its range and its start value are kept by the
// setter, a value just beyond each end is kept, refused (with a message) or
// ignored as the row says, and the patch record carries each value through a
// real patch file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/gorlax_engine.h"
#include "generators/gorlax_generators.h"
#include "generators/gorlax_param.h"
#include "generators/gorlax_samplecast.h"
#include "patch/gorlax_patch_select.h"
#include "patch_fixture.h"
#include "tests/test_support.h"

namespace {

using gtest_support::capture_stdout;

bool whole(const gorlax_param& p) { return p.type != param_type::f32 && p.type != param_type::f32_array; }

// The value a reader would send for `v` and the generator then holds.
double as_held(const gorlax_param& p, double v) {
  return whole(p) ? static_cast<double>(static_cast<int>(v)) : static_cast<double>(static_cast<float>(v));
}

// The ends a control can send: whole rows take the whole numbers inside.
double low_end(const gorlax_param& p) { return whole(p) ? std::ceil(p.min) : p.min; }
double high_end(const gorlax_param& p) { return whole(p) ? std::floor(p.max) : p.max; }
double step_beyond(const gorlax_param& p) { return whole(p) ? 1.0 : (p.max - p.min) / 100.0; }

// The Samplecast option is a register number only in mode 0; its range is
// that of the magnification.
void prepare(const gorlax_param& p) {
  if (std::string(p.key) == "samplecast_mode_opt") samplecast_set_mode(2);
}

class ParamTable : public patch_test::PatchDir {};

TEST_F(ParamTable, EachRowsRangeAndStartAgreeWithItsSetterAndGetter) {
  int rows = 0;
  for (int position = 0; const generator_entry* g = generator_at(position); ++position) {
    gorlax_switch_method(position);
    ASSERT_NE(g->params, nullptr) << g->label;
    for (const gorlax_param& p : g->params()) {
      SCOPED_TRACE(std::string(g->label) + " " + p.key);
      ++rows;
      prepare(p);
      EXPECT_LE(p.min, p.max);
      EXPECT_NE(p.key, nullptr);
      EXPECT_NE(p.tip, nullptr);
      if (p.type == param_type::on_off) {
        EXPECT_EQ(std::make_pair(p.min, p.max), std::make_pair(0.0, 1.0));
      }
      for (int e = 0; e < p.count; ++e) {
        for (const double v : {p.start, low_end(p), high_end(p)}) {
          if (v < p.min && p.below != param_outside::kept) continue;  // a start below a refused range
          EXPECT_EQ(gorlax_param_set(p, v, e), as_held(p, v)) << "value " << v << " element " << e;
        }
        struct Beyond {
          double value;
          param_outside what;
        };
        for (const Beyond b : {Beyond{low_end(p) - step_beyond(p), p.below}, Beyond{high_end(p) + step_beyond(p), p.above}}) {
          const double before = gorlax_param_set(p, low_end(p), e);
          double held = 0.0;
          const std::string out = capture_stdout([&] { held = gorlax_param_set(p, b.value, e); });
          switch (b.what) {
            case param_outside::kept: EXPECT_EQ(held, as_held(p, b.value)) << b.value; break;
            case param_outside::refused:
              EXPECT_EQ(held, before) << b.value;
              EXPECT_NE(out.find("bad try to set"), std::string::npos) << out;
              break;
            case param_outside::ignored:
              EXPECT_EQ(held, before) << b.value;
              EXPECT_EQ(out.find("bad try to set"), std::string::npos) << out;
              break;
          }
        }
        gorlax_param_set(p, std::max(p.start, p.min), e);
      }
    }
  }
  EXPECT_EQ(rows, 3 + 6 + 4 + 7 + 4 + 4);
}

// A value inside the range that no row holds at start.
double probe(const gorlax_param& p, int element) {
  return as_held(p, low_end(p) + (high_end(p) - low_end(p)) * (0.37 + 0.05 * element));
}

TEST_F(ParamTable, EachRowRoundTripsThroughARealPatchFile) {
  for (int position = 0; const generator_entry* g = generator_at(position); ++position) {
    SCOPED_TRACE(g->label);
    gorlax_switch_method(position);
    for (const gorlax_param& p : g->params())
      for (int e = 0; e < p.count; ++e) gorlax_param_set(p, probe(p, e), e);
    std::string out = capture_stdout([] { EXPECT_GE(gorlax_patch_file_save("Tafel"), 0); });
    ASSERT_EQ(out.find("Could not write"), std::string::npos) << out;
    // Every value moved away, then the patch brings them back.
    for (const gorlax_param& p : g->params())
      for (int e = 0; e < p.count; ++e) gorlax_param_set(p, high_end(p), e);
    out = capture_stdout([] { EXPECT_EQ(gorlax_patch_file_load("Tafel"), 1); });
    for (const gorlax_param& p : g->params()) {
      SCOPED_TRACE(p.key);
      const bool read = p.patch_lines != param_patch_lines::saved_not_read;
      for (int e = 0; e < p.count; ++e)
        EXPECT_EQ(gorlax_param_get(p, e), read ? probe(p, e) : as_held(p, high_end(p))) << "element " << e;
      const std::string key = std::string("/") + g->patch_word + "/Tafel/" + p.key;
      EXPECT_EQ(out.find(key + " not there. Ohh.") != std::string::npos, !read) << out;
    }
  }
}

}  // namespace
