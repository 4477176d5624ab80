// The on-screen keyboard in the real window (buffer engine, the project's
// own theme): keys lit from the mixer's note table whoever starts a note,
// the letter captions, and glissandi played with real pointer events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/gorlax_misch.h"
#include "gui/gorlax_gui_base.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "keyboard/gorlax_klavier.h"
#include "tests/gui_fixture.h"

namespace {

constexpr int kLowestKey = 17;   // F0
constexpr int kHighestKey = 83;  // B5

std::string key_part(int note) {
  char part[16];
  std::snprintf(part, sizeof part, "butt%x", note - 2);
  return part;
}

Evas_Object* keyboard_edje() { return elm_layout_edje_get(btn_mul2); }

// The state the theme shows the key of a note in: "lit" or "default".
std::string key_state(int note) {
  double value = 0.0;
  const char* state = edje_object_part_state_get(keyboard_edje(), key_part(note).c_str(), &value);
  return state ? state : "(no key)";
}

// Runs the main loop until the condition holds (the keys follow the mixer
// from a timer), at most about five seconds.
bool pump_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    ecore_main_loop_iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Every key lit exactly when its note sounds in the mixer.
bool keys_show(const std::vector<int>& sounding) {
  for (int n = kLowestKey; n <= kHighestKey; ++n) {
    bool on = false;
    for (int s : sounding) on = on || s == n;
    if (key_state(n) != (on ? "lit" : "default")) return false;
  }
  return true;
}

std::string shown_keys() {
  std::string out;
  for (int n = kLowestKey; n <= kHighestKey; ++n)
    if (key_state(n) != "default") out += std::to_string(n) + "=" + key_state(n) + " ";
  return out;
}

class Keyboard : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gui_test_build_window(); }
  void SetUp() override {
    ASSERT_NE(btn_mul2, nullptr);
    gui_test_all_notes_off();
    ASSERT_TRUE(pump_until([] { return keys_show({}); })) << shown_keys();
  }
  void TearDown() override { gui_test_all_notes_off(); }
};

// However a note starts, the key of that note lights while it sounds and
// goes dark when it ends.
TEST_F(Keyboard, TheKeyOfASoundingNoteIsLitWhoeverStartedIt) {
  struct Way {
    const char* name;
    std::function<void()> on, off;
  };
  const Way ways[] = {
      {"letter key q", [] { gui_test_key_down("q", "q", false); }, [] { gui_test_key_up("q", "q", false); }},
      {"note_on (terminal)", [] { note_on(46); }, [] { note_off(46); }},
      {"mouse on the key",
       [] { elm_layout_signal_emit(btn_mul2, "mouse,down,1", "butt2c"); },
       [] { elm_layout_signal_emit(btn_mul2, "mouse,up,1", "butt2c"); }},
      // A note from another thread (as a MIDI input would send it).
      {"note_on from another thread", [] { std::thread([] { note_on(46); }).join(); },
       [] { std::thread([] { note_off(46); }).join(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.on();
    EXPECT_TRUE(pump_until([] { return note_is_set(46) == 0 && keys_show({46}); })) << shown_keys();
    way.off();
    EXPECT_TRUE(pump_until([] { return note_is_set(46) == -1 && keys_show({}); })) << shown_keys();
  }
}

// A chord from several sources at once, the lowest and highest letter notes
// included; releasing one key darkens only that one.
TEST_F(Keyboard, AChordLightsItsKeysAndAReleaseDarkensOnlyItsOwn) {
  gui_test_key_down("y", "Y", true);  // 18, the lowest note a letter plays
  gui_test_key_down("p", "P", true);  // 69, the highest
  note_on(60);
  elm_layout_signal_emit(btn_mul2, "mouse,down,1", "buttf");  // 17, the lowest key
  ASSERT_TRUE(pump_until([] { return keys_show({17, 18, 60, 69}); })) << shown_keys();
  gui_test_key_up("y", "Y", true);
  EXPECT_TRUE(pump_until([] { return keys_show({17, 60, 69}); })) << shown_keys();
  elm_layout_signal_emit(btn_mul2, "mouse,up,1", "buttf");
  note_off(60);
  EXPECT_TRUE(pump_until([] { return keys_show({69}); })) << shown_keys();
  // Notes without a key light nothing.
  note_on(100);
  note_on(5);
  ecore_main_loop_iterate();
  EXPECT_TRUE(pump_until([] { return misch_num_nts() == 3 && keys_show({69}); })) << shown_keys();
}

// Each key that a letter plays carries that letter (capitals: with Shift),
// and the letter on a key really plays it: feeding it to the window starts
// that key's note.
TEST_F(Keyboard, EachKeyCarriesTheLetterThatPlaysIt) {
  int captioned = 0;
  for (int n = kLowestKey; n <= kHighestKey; ++n) {
    SCOPED_TRACE(n);
    const std::string part = key_part(n);
    const char* plain = elm_object_part_text_get(btn_mul2, (part + "_letter").c_str());
    const char* shifted = elm_object_part_text_get(btn_mul2, (part + "_shift").c_str());
    const std::string letter = plain && *plain ? plain : "";
    const std::string capital = shifted && *shifted ? shifted : "";
    // No note is played by two letters.
    EXPECT_TRUE(letter.empty() || capital.empty()) << letter << " " << capital;
    if (n < 18 || n > 69) {
      EXPECT_EQ(letter + capital, "") << "no letter plays note " << n;
      continue;
    }
    const std::string caption = letter + capital;
    ASSERT_EQ(caption.size(), 1u) << "note " << n << " has no letter caption";
    ++captioned;
    const bool shift = !capital.empty();
    const std::string keyname(1, static_cast<char>(caption[0] | 0x20));
    gui_test_key_down(keyname.c_str(), caption.c_str(), shift);
    EXPECT_EQ(misch_num_nts(), 1);
    EXPECT_EQ(note_is_set(n), 0) << "the letter " << caption << " does not play its key";
    gui_test_key_up(keyname.c_str(), caption.c_str(), shift);
    EXPECT_EQ(misch_num_nts(), 0);
  }
  EXPECT_EQ(captioned, 52);
}

// Real pointer events on the canvas: the key under the pointer sounds.
class Pointer {
public:
  Pointer() : e_(gui_test_evas()) {}
  void move(Evas_Coord x, Evas_Coord y) { step([&] { evas_event_feed_mouse_move(e_, x, y, ++t_, nullptr); }); }
  void down() { step([&] { evas_event_feed_mouse_down(e_, 1, EVAS_BUTTON_NONE, ++t_, nullptr); }); }
  void up() { step([&] { evas_event_feed_mouse_up(e_, 1, EVAS_BUTTON_NONE, ++t_, nullptr); }); }

private:
  template <typename F>
  void step(F feed) {
    feed();
    gui_test_pump();  // the theme's signals are queued
  }
  Evas* e_;
  unsigned int t_ = 1000;
};

struct Box {
  Evas_Coord x, y, w, h;
};

// A key's place on the canvas.
Box key_box(int note) {
  Box k{};
  Evas_Coord ex = 0, ey = 0;
  evas_object_geometry_get(keyboard_edje(), &ex, &ey, nullptr, nullptr);
  edje_object_part_geometry_get(keyboard_edje(), key_part(note).c_str(), &k.x, &k.y, &k.w, &k.h);
  k.x += ex;
  k.y += ey;
  return k;
}

// Which note sounds, or -1 for none, -2 for more than one.
int sounding_note() {
  const int n = misch_num_nts();
  if (n == 0) return -1;
  if (n > 1) return -2;
  for (int note = 0; note < klavier_max_freq_array_size; ++note)
    if (note_is_set(note) == 0) return note;
  return -1;
}

TEST_F(Keyboard, SlidingAcrossTheKeysWithTheButtonHeldPlaysEachKeyItCrosses) {
  gui_test_pump();
  const Box c3 = key_box(48), g3 = key_box(55);
  ASSERT_GT(c3.w, 4);
  // Along the white keys, below the black ones: C D E F G of octave 3.
  const Evas_Coord y = c3.y + c3.h * 3 / 4;
  Pointer p;
  p.move(c3.x + c3.w / 2, y);
  EXPECT_EQ(sounding_note(), -1) << "hovering plays nothing";
  p.down();
  EXPECT_EQ(sounding_note(), 48);
  std::vector<int> heard{48};
  for (Evas_Coord x = c3.x + c3.w / 2; x <= g3.x + g3.w / 2; x += 2) {
    p.move(x, y);
    const int now = sounding_note();
    ASSERT_GE(now, -1) << "two notes at x = " << x;
    if (now >= 0 && now != heard.back()) heard.push_back(now);
  }
  EXPECT_EQ(heard, (std::vector<int>{48, 50, 52, 53, 55}));
  p.up();
  EXPECT_EQ(sounding_note(), -1);

  // Moving with the button up plays nothing.
  p.move(c3.x + c3.w / 2, y);
  EXPECT_EQ(sounding_note(), -1);
}

// A stroke that leaves the keyboard ends its note there; released outside,
// it leaves nothing behind: hovering over the keys afterwards stays silent.
TEST_F(Keyboard, AStrokeReleasedOffTheKeyboardLeavesNoNoteSounding) {
  gui_test_pump();
  const Box e3 = key_box(52);
  Evas_Coord kx = 0, ky = 0;
  evas_object_geometry_get(btn_mul2, &kx, &ky, nullptr, nullptr);
  Pointer p;
  p.move(e3.x + e3.w / 2, e3.y + e3.h * 3 / 4);
  p.down();
  EXPECT_EQ(sounding_note(), 52);
  p.move(e3.x + e3.w / 2, ky - 20);  // above the keyboard, button held
  EXPECT_EQ(sounding_note(), -1);
  p.up();
  EXPECT_EQ(sounding_note(), -1);
  for (int note : {52, 53, 55}) {
    const Box k = key_box(note);
    p.move(k.x + k.w / 2, k.y + k.h * 3 / 4);
    EXPECT_EQ(sounding_note(), -1) << "hovering over " << note << " after the stroke";
  }
  // A new press plays again.
  p.down();
  EXPECT_EQ(sounding_note(), 55);
  p.up();
  EXPECT_EQ(sounding_note(), -1);
}

}  // namespace

namespace {

// A key event as an X keyboard delivers it: with its key code, and the name
// the player's layout gives the key.
void feed_coded_key(bool down, const char* name, unsigned code, bool shift) {
  Evas* e = evas_object_evas_get(win);
  if (shift) evas_key_modifier_on(e, "Shift");
  if (down)
    evas_event_feed_key_down_with_keycode(e, name, name, "", "", 0, nullptr, code);
  else
    evas_event_feed_key_up_with_keycode(e, name, name, "", "", 0, nullptr, code);
  if (shift) evas_key_modifier_off(e, "Shift");
}

}  // namespace

// A key with a key code plays the note of its place on a German keyboard,
// whatever its layout calls it, and with Shift the Shift row's note; a key
// outside the 26 places plays nothing even when its name is a note letter.
TEST_F(Keyboard, KeysWithACodePlayByTheirPlaceWhateverTheyAreCalled) {
  struct Case {
    const char* layout;
    const char* name;  // what that layout calls the key
    unsigned code;
    bool shift;
    int note;  // -1: none
  } cases[] = {
      {"us", "z", 52, false, 30},           {"us", "y", 29, false, 51},
      {"fr", "a", 24, false, 46},           {"fr", "q", 38, false, 37},
      {"fr", "comma", 58, false, 36},       {"fr", "m", 47, false, -1},
      {"ru", "Cyrillic_ya", 52, false, 30}, {"ru", "Cyrillic_ya", 52, true, 18},
      {"ru", "Cyrillic_er", 43, true, 56},  {"de", "q", 24, true, 60},
      {"us", "q", 9, false, -1},
  };
  for (const Case& c : cases) {
    feed_coded_key(true, c.name, c.code, c.shift);
    EXPECT_EQ(sounding_note(), c.note) << c.layout << " " << c.name << " (" << c.code << ")" << (c.shift ? " Shift" : "");
    feed_coded_key(false, c.name, c.code, c.shift);
    EXPECT_EQ(sounding_note(), -1) << "released: " << c.layout << " " << c.name;
    gui_test_all_notes_off();
  }
}
