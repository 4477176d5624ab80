// The window built when the scope's image buffers cannot be allocated: it
// comes up without the scope, says so, and everything else works.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>

#include "engine/gorlax_misch.h"
#include "gui/gorlax_main_gui_elm.h"
#include "gui/gorlax_oszillo_gui_elm.h"
#include "scope/gorlax_oszillo.h"
#include "tests/gui_fixture.h"

namespace {

// While set, the allocation of a scope image (1000 x 200 pixels) fails.
std::atomic<bool> refuse_scope_image{false};

}  // namespace

// Every other request goes to the usual allocator, so new[] and delete[]
// still pair up for the sanitizers.
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (refuse_scope_image.load() && n == sizeof(std::uint32_t) * im_width * im_height) return nullptr;
  try {
    return ::operator new[](n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

int table_row(Evas_Object* obj) {
  int col = 0, row = 0, cs = 0, rs = 0;
  elm_table_pack_get(obj, &col, &row, &cs, &rs);
  return row;
}

TEST(ScopeWithoutMemory, WindowComesUpWithoutTheScopeAndSaysSo) {
  refuse_scope_image = true;
  gui_test_build_window();
  refuse_scope_image = false;
  ASSERT_NE(win, nullptr);
  const std::string& out = gui_test_build_output();
  EXPECT_NE(out.find("Oscilloscope off: could not allocate its image buffers.\n"
                     "The window comes up without the oscilloscope.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("b b b b\n"), std::string::npos);
  EXPECT_EQ(oszillo_pixels(), nullptr);
  EXPECT_EQ(oszillo_gui_image(), nullptr);
  EXPECT_EQ(oszillo_gui_slider(), nullptr);

  // The scope row stays empty; in "Admin" the rows below the missing zoom
  // control move up (row 5 is the level meter under the volume).
  const MainGuiWidgets& w = gorlax_main_gui_widgets();
  EXPECT_EQ(elm_object_content_get(w.scr_oszillo), nullptr);
  EXPECT_EQ(table_row(w.lab_osc_res), 7);
  EXPECT_EQ(table_row(w.btn_about), 9);

  // Notes play, "About" and the main loop run (the mixer still offers its
  // blocks to the capture, which nobody draws).
  gui_test_key_down("q", "q", false);
  EXPECT_EQ(note_is_set(46), 0);
  for (int i = 0; i < 20; ++i) {
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gui_test_key_up("q", "q", false);
  EXPECT_EQ(misch_num_nts(), 0);
  evas_object_smart_callback_call(w.btn_about, "clicked", nullptr);
  EXPECT_EQ(oszillo_tick(0), 0);
}

}  // namespace
