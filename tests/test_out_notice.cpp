// The line the window shows under its output radios, as start-up, the
// output switch and the fall-back compose it from the outputs' reasons.
#include <gtest/gtest.h>

#include <string>

#include "engine/gorlax_engine.h"
#include "engine/gorlax_out_notice.h"
#include "engine/gorlax_out_paths.h"
#include "test_support.h"

namespace {

// Outputs of the test's own: PortAudio refuses with the reason a missing
// device gives, or starts and can be made to stop by itself; JACK refuses
// without a reason.
bool pa_works = false, pa_died = false, pa_running = false;
int pa_start() {
  if (!pa_works) {
    gorlax_out_reason("Device unavailable");
    return 1;
  }
  pa_running = true;
  pa_died = false;
  return 0;
}
void pa_stop() { pa_running = false; }
int pa_stopped() { return pa_running && pa_died ? 1 : 0; }
int jack_start() { return 1; }
void jack_stop() {}

class OutNotice : public ::testing::Test {
protected:
  void SetUp() override {
    gtest_support::engine_ready();
    gorlax_set_out_path(portaudio, pa_start, pa_stop, pa_stopped);
    gorlax_set_out_path(jack, jack_start, jack_stop);
    pa_works = false;
  }
  void TearDown() override {
    shutdown_stuff();
    gorlax_set_out_path(portaudio, nullptr, nullptr);
    gorlax_set_out_path(jack, nullptr, nullptr);
  }
};

TEST_F(OutNotice, NamesTheFailedOutputItsReasonAndWhatPlaysInstead) {
  // Start-up: the chosen output refuses, the silent one takes over.
  gtest_support::capture_stdout([] { gorlax_start_engine(portaudio); });
  ASSERT_EQ(out_m.load(), none);
  EXPECT_STREQ(gorlax_out_notice(), "Portaudio: Device unavailable. None plays instead.");

  // A refused switch names the output, with a general reason when it gave none.
  gtest_support::capture_stdout([] { gorlax_switch_backend(jack); });
  EXPECT_EQ(out_m.load(), none);
  EXPECT_STREQ(gorlax_out_notice(), "Jack: it could not start.");

  // The chosen output runs: nothing to say.
  pa_works = true;
  gtest_support::capture_stdout([] { gorlax_switch_backend(portaudio); });
  ASSERT_EQ(out_m.load(), portaudio);
  EXPECT_STREQ(gorlax_out_notice(), "");

  // It stops by itself: the fall-back says so.
  pa_died = true;
  gtest_support::capture_stdout([] { gorlax_interface_check(); });
  EXPECT_EQ(out_m.load(), none);
  EXPECT_STREQ(gorlax_out_notice(), "Portaudio stopped: the sound device failed. None plays instead.");

  // A start that succeeds as chosen clears it; the reason of an earlier
  // refusal is not carried into a later one.
  gtest_support::capture_stdout([] { gorlax_switch_backend(none); });
  EXPECT_STREQ(gorlax_out_notice(), "");
  pa_works = false;
  gtest_support::capture_stdout([] { gorlax_switch_backend(jack); });
  EXPECT_STREQ(gorlax_out_notice(), "Jack: it could not start.");
}

}  // namespace
