#include "gui/gorlax_main_gui_elm.h"

#include <array>
#include <cstdlib>

#include "core/gorlax_paths.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_engine.h"
#include "engine/gorlax_midi_cc.h"
#include "engine/gorlax_midi_in.h"
#include "engine/gorlax_misch.h"
#include "engine/gorlax_out_notice.h"
#include "generators/gorlax_generators.h"
#include "gui/gorlax_chain_gui_elm.h"
#include "gui/gorlax_klavier_gui_elm.h"
#include "gui/gorlax_misch_gui_elm.h"
#include "gui/gorlax_nadelper_gui_elm.h"
#include "gui/gorlax_oszillo_gui_elm.h"
#include "gui/gorlax_panel_elm.h"
#include "gui/gorlax_patch_select_gui_elm.h"
#include "gui/gorlax_rec_gui_elm.h"
#include "gui/gorlax_samplecast_gui_elm.h"
#include "gui/gorlax_sine_grass_gui_elm.h"
#include "gui/gorlax_sine_robin_gui_elm.h"
#include "gui/gorlax_spratz_gui_elm.h"
#include "scope/gorlax_oszillo.h"

namespace {

MainGuiWidgets w{};
Evas_Object* box_a = nullptr;
Evas_Object* box_c = nullptr;

int gui_change_radio_val = 0;
int gui_change_radio_val_prev = 0;
int backend_switch_radio_val = 0;
bool output_stopped = false;
Ecore_Timer* output_check_timer = nullptr;
constexpr double output_check_period = 0.25;  // seconds

constexpr int postbox_size = 10;

// The generator panels, each found by its generator's number: built once
// (InitGui) and packed into or removed from the generator area.
struct GeneratorPanel {
  int number;
  void (*init)();
  void (*pack)(Evas_Object* box);
  void (*unpack)(Evas_Object* box);
};
const GeneratorPanel generator_panels[] = {
    {1, [] { chainInitGuiElm(0); }, chainPackGui, chainUnpackGui},
    {3, [] { sineRobinInitGui(); }, sineRobinPackGui, sineRobinUnpackGui},
    {4, [] { sineGrassInitGui(0); }, sineGrassPackGui, sineGrassUnpackGui},
    {5, [] { nadelperInitGui(1); }, nadelperPackGui, nadelperUnpackGui},
    {6, [] { samplecastInitGuiElm(0); }, samplecastPackGui, samplecastUnpackGui},
    {7, [] { spratzInitGuiElm(0); }, spratzPackGui, spratzUnpackGui},
};

// The panel of the generator at a list position (every generator has one).
const GeneratorPanel& panel_at(const int position) {
  const int number = generator_number_at(position);
  for (const GeneratorPanel& p : generator_panels)
    if (p.number == number) return p;
  return generator_panels[0];
}

void stop_output_once() {
  if (output_stopped) return;
  output_stopped = true;
  // No fall-back may start an output after this.
  if (output_check_timer) ecore_timer_del(output_check_timer);
  output_check_timer = nullptr;
  shutdown_stuff();
}

// "Jack" is usable while a JACK server answers (the interface check looks
// for one at most every two seconds).
void show_jack_availability() {
  elm_object_disabled_set(w.out_radios[jack], gorlax_out_path_available(jack) ? EINA_FALSE : EINA_TRUE);
}

// Set by "About": from then on the line at the bottom of "Admin" shows the
// running output's period and latency, kept current at every output change.
// Main-loop thread.
bool about_shown = false;

void show_out_info() {
  if (!about_shown || !w.out_info) return;
  char line[160];
  gorlax_out_timing_text(line, sizeof line);
  elm_object_text_set(w.out_info, line);
  evas_object_show(w.out_info);
}

// The line under the output radios: why the chosen output failed and what
// plays instead, empty (and taking no room) while the chosen output runs.
void show_out_notice() {
  const char* notice = gorlax_out_notice();
  char* markup = elm_entry_utf8_to_markup(notice);
  elm_object_text_set(w.out_notice, markup ? markup : "");
  std::free(markup);
  if (notice[0])
    evas_object_show(w.out_notice);
  else
    evas_object_hide(w.out_notice);
  show_out_info();
}

// The interface thread's periodic look at the engine: when the sound device
// has failed and another output has taken over, the radios and the line
// under them show it.
Eina_Bool check_output(void*) {
  if (gorlax_interface_check() != 0) {
    elm_radio_value_set(w.out_radios[0], out_m.load());
    backend_switch_radio_val = out_m.load();
    show_out_notice();
  }
  show_jack_availability();
  return ECORE_CALLBACK_RENEW;
}

// MIDI notes, played on the main loop as soon as the MIDI input wakes it.
Ecore_Fd_Handler* midi_handler = nullptr;
Eina_Bool midi_ready(void*, Ecore_Fd_Handler*) {
  gorlax_midi_dispatch();
  return ECORE_CALLBACK_RENEW;
}

// MIDI control: values moved by controllers are set on the main loop as
// they arrive (gorlax_midi_dispatch); the controls follow them from this
// timer, reading the model, at most every twentieth of a second however
// many messages arrived.
constexpr double midi_follow_period = 0.05;  // seconds
Ecore_Timer* midi_follow_timer = nullptr;
unsigned long midi_moved_seen = 0;
unsigned long midi_bindings_seen = 0;

Eina_Bool follow_midi(void*) {
  if (gorlax_midi_cc_moved() != midi_moved_seen) {
    midi_moved_seen = gorlax_midi_cc_moved();
    const generator_entry* g = generator_by_number(get_current_sound_func());
    if (g && g->panel_refresh) g->panel_refresh();
    Evas_Object* vol = misch_gui_vol_slider();
    if (static_cast<float>(elm_slider_value_get(vol)) != get_mix_volume()) elm_slider_value_set(vol, get_mix_volume());
  }
  if (gorlax_midi_cc_bindings_version() != midi_bindings_seen) {
    midi_bindings_seen = gorlax_midi_cc_bindings_version();
    gorlax_panel_midi_tips_update();
  }
  return ECORE_CALLBACK_RENEW;
}

// A controller chose a generator: the radio and the panel follow, as when
// the radio is clicked.
void switch_from_midi(const int position) {
  elm_radio_value_set(w.gen_radios[0], position);
  gui_change_radio_fun(nullptr, w.gen_radios[0], nullptr);
}

Evas_Object* add_box(bool horizontal, double ax, double ay, double wx, double wy) {
  Evas_Object* b = elm_box_add(win);
  elm_box_horizontal_set(b, horizontal ? EINA_TRUE : EINA_FALSE);
  evas_object_size_hint_align_set(b, ax, ay);
  evas_object_size_hint_weight_set(b, wx, wy);
  evas_object_show(b);
  return b;
}

Evas_Object* add_table(double ax, double ay, double wx, double wy) {
  Evas_Object* t = elm_table_add(win);
  elm_table_padding_set(t, 2, 2);
  evas_object_size_hint_align_set(t, ax, ay);
  evas_object_size_hint_weight_set(t, wx, wy);
  evas_object_show(t);
  return t;
}

Evas_Object* add_label(const char* text) {
  Evas_Object* l = elm_label_add(win);
  elm_object_text_set(l, text);
  evas_object_show(l);
  return l;
}

Evas_Object* add_separator() {
  Evas_Object* s = elm_separator_add(win);
  elm_separator_horizontal_set(s, EINA_TRUE);
  evas_object_show(s);
  return s;
}

Evas_Object* add_radio(const char* text, int value, Evas_Object* group, Evas_Smart_Cb cb) {
  Evas_Object* r = elm_radio_add(win);
  elm_object_text_set(r, text);
  elm_radio_state_value_set(r, value);
  if (group) elm_radio_group_add(r, group);
  if (cb) evas_object_smart_callback_add(r, "changed", cb, nullptr);
  evas_object_show(r);
  return r;
}

// Two never-shown sliders meant to give a column of the frame table its
// size. This toolkit leaves hidden children out of a table's layout, so
// the column's content box carries the same minimum size as well.
void add_struts(int column, int horizontal_span, int vertical_span, Evas_Object* content) {
  for (const bool horizontal : {true, false}) {
    Evas_Object* s = elm_slider_add(win);
    elm_slider_span_size_set(s, horizontal ? horizontal_span : vertical_span);
    elm_slider_horizontal_set(s, horizontal ? EINA_TRUE : EINA_FALSE);
    elm_table_pack(w.wintab, s, column, 0, 1, 1);
  }
  evas_object_size_hint_min_set(content, horizontal_span, vertical_span);
}

void admin_row(Evas_Object* obj, int* row) {
  if (obj) elm_table_pack(w.admintab, obj, 0, *row, 1, 1);
  ++*row;
}

// A module offers its widgets through the post-box: its build function
// returns how many, its post-box function writes them into the array.
// More than fit are refused and none of that module's widgets are placed.
int fetch_widgets(int offered, void (*postbox)(Evas_Object**), std::array<Evas_Object*, postbox_size>* arr,
                  const char* module) {
  arr->fill(nullptr);
  if (offered > postbox_size) {
    gtrace("Too many GUI-Elements %s.\n", module);
    return 0;
  }
  if (offered > 0) postbox(arr->data());
  return offered;
}

void build_frame(int column, const char* title, Evas_Object* content) {
  Evas_Object* f = elm_frame_add(win);
  elm_object_text_set(f, title);
  elm_object_content_set(f, content);
  evas_object_size_hint_align_set(f, 0.0, EVAS_HINT_FILL);
  evas_object_size_hint_weight_set(f, 0.0, 1.0);
  elm_table_pack(w.wintab, f, column, 0, 1, 1);
  evas_object_show(f);
  w.frames[column] = f;
}

void build_columns() {
  box_a = add_box(false, 0.5, 0.0, 0.5, 0.5);
  w.admintab = add_table(0.5, 0.0, 0.5, 0.5);
  elm_box_pack_end(box_a, w.admintab);

  box_c = add_box(false, 0.5, 0.0, 0.5, 0.5);
  w.box_cu = add_box(true, 0.5, 0.0, 0.5, 0.0);
  elm_box_pack_end(box_c, w.box_cu);
  elm_box_pack_end(box_c, add_label("//////// Azzurri ///////"));
  w.box_cd = add_box(false, 0.5, 0.5, 0.5, 0.5);
  elm_box_pack_end(box_c, w.box_cd);
  Evas_Object* box_rec = add_box(false, 0.5, 1.0, 0.0, 0.0);
  w.box1_rec = add_box(true, 0.5, 0.5, 0.5, 0.5);
  w.box2_rec = add_box(false, 0.5, 0.5, 0.5, 0.5);
  elm_box_pack_end(box_rec, w.box1_rec);
  elm_box_pack_end(box_rec, w.box2_rec);
  elm_box_pack_end(box_c, box_rec);

  w.box_p = add_box(false, 0.5, 0.0, 0.5, 0.5);
  w.box_k = add_box(false, EVAS_HINT_FILL, EVAS_HINT_FILL, 1.0, 1.0);
  elm_box_pack_end(w.winbox, w.box_k);
  w.box_o = add_box(false, 0.5, 0.5, 0.0, 0.0);
  elm_box_pack_end(w.winbox, w.box_o);

  build_frame(0, "Admin", box_a);
  build_frame(1, "Schieber und Knöpfe", box_c);
  build_frame(2, "Patches", w.box_p);
}

// One radio per generator, then "Guile", which has no generator and stays
// disabled.
void build_generator_radios() {
  for (int i = 0; i <= generator_count; ++i) {
    const generator_entry* g = generator_at(i);
    w.gen_radios[i] = add_radio(g ? g->label : "Guile", i, i ? w.gen_radios[0] : nullptr,
                                g ? gui_change_radio_fun : nullptr);
    elm_box_pack_end(w.box_cu, w.gen_radios[i]);
    if (g) gorlax_panel_midi_attach(w.gen_radios[i], {cc_kind::generator});
  }
  elm_object_disabled_set(w.gen_radios[generator_count], EINA_TRUE);
}

void build_scope_row() {
  w.scr_oszillo = elm_scroller_add(win);
  evas_object_size_hint_weight_set(w.scr_oszillo, 1.0, 1.0);
  evas_object_size_hint_align_set(w.scr_oszillo, EVAS_HINT_FILL, EVAS_HINT_FILL);
  evas_object_size_hint_max_set(w.scr_oszillo, 800, 200);
  elm_scroller_content_min_limit(w.scr_oszillo, EINA_TRUE, EINA_TRUE);
  elm_box_pack_end(w.box_o, w.scr_oszillo);
  evas_object_show(w.scr_oszillo);
}

void build_output_radios(int* row) {
  Evas_Object* box_be = add_box(true, 0.5, 0.0, 0.5, 0.0);
  static const char* const labels[4] = {"Jack", "Alsa", "None", "Portaudio"};
  for (int i = 0; i < 4; ++i) {
    w.out_radios[i] = add_radio(labels[i], i, i ? w.out_radios[0] : nullptr, backend_switch_radio_fun);
    gorlax_gui_mouse_only(w.out_radios[i]);  // a stray Return must not switch the output
    elm_box_pack_end(box_be, w.out_radios[i]);
  }
  admin_row(box_be, row);
  w.out_notice = elm_label_add(win);
  elm_label_line_wrap_set(w.out_notice, ELM_WRAP_WORD);
  evas_object_size_hint_min_set(w.out_notice, 240, 0);
  evas_object_size_hint_align_set(w.out_notice, EVAS_HINT_FILL, 0.0);
  admin_row(w.out_notice, row);
  show_out_notice();
  gtrace(" OUTM = %i ++++++\n", out_m.load());
  elm_radio_value_set(w.out_radios[0], out_m.load());
  backend_switch_radio_val = out_m.load();
  show_jack_availability();
  elm_object_disabled_set(w.out_radios[alsa], EINA_TRUE);
}

bool build_window() {
  win = elm_win_add(nullptr, "Wimpelix", ELM_WIN_BASIC);
  if (!win) return false;
  elm_win_title_set(win, "Gorlax");
  evas_object_smart_callback_add(win, "delete,request", on_done, nullptr);
  gorlax_gui_readable_colours();
  // Whatever has the keyboard focus is framed, so Return and space never
  // act on a control the player cannot see.
  elm_win_focus_highlight_enabled_set(win, EINA_TRUE);

  w.bg = elm_bg_add(win);
  const std::string background = gorlax_data_file("gorsf1.png");
  if (!elm_bg_file_set(w.bg, background.c_str(), nullptr))
    gtrace("Could not load the background image %s; the window has a plain background.\n", background.c_str());
  elm_bg_option_set(w.bg, ELM_BG_OPTION_TILE);
  evas_object_size_hint_weight_set(w.bg, 1.0, 1.0);
  elm_win_resize_object_add(win, w.bg);
  evas_object_show(w.bg);

  w.winbox = elm_box_add(win);
  elm_win_resize_object_add(win, w.winbox);
  evas_object_show(w.winbox);
  w.wintab = add_table(0.5, 0.0, 0.5, 0.0);
  elm_box_pack_end(w.winbox, w.wintab);
  return true;
}

}  // namespace

int gorlaxMainGuiInit() {
  about_shown = false;
  w.out_info = nullptr;
  if (!build_window()) return -1;
  build_columns();
  add_struts(0, 100, 100, box_a);
  add_struts(1, 200, 350, box_c);
  add_struts(2, 100, 300, w.box_p);
  build_generator_radios();
  build_scope_row();

  std::array<Evas_Object*, postbox_size> fetch_arr{};
  int row = 0;
  Evas_Object* lab_ok = add_label("Exit gorlax");
  admin_row(lab_ok, &row);
  w.btn_exit = elm_button_add(win);
  elm_object_text_set(w.btn_exit, "OK");
  evas_object_smart_callback_add(w.btn_exit, "clicked", on_done, nullptr);
  gorlax_gui_mouse_only(w.btn_exit);  // a stray Return must not end the session
  evas_object_show(w.btn_exit);
  admin_row(w.btn_exit, &row);
  admin_row(add_separator(), &row);
  admin_row(add_label("Audio volume"), &row);
  const int n_misch = fetch_widgets(mischInitGuiElm(), mischGuiElmPostbox, &fetch_arr, "misch");
  for (int i = 0; i < n_misch; ++i) admin_row(fetch_arr[i], &row);
  admin_row(add_separator(), &row);

  for (const GeneratorPanel& panel : generator_panels)
    if (panel.init) panel.init();
  recInitGuiElm();
  recPackGui(w.box1_rec, w.box2_rec);

  gtrace("c b b b\n");
  const int n_klavier = fetch_widgets(klavierInitGui(), klavierGuiPostbox, &fetch_arr, "klavier");
  if (n_klavier > 0 && fetch_arr[0]) elm_box_pack_end(w.box_k, fetch_arr[0]);
  klavier_init_keygrabs();

  // The oscilloscope: its image fills the scope row; "Admin" gets its
  // heading, its zoom control and a separator.
  const int n_oszillo = fetch_widgets(oszilloInitGui(), oszilloGuiPostbox, &fetch_arr, "oszillo");
  if (n_oszillo > 0 && fetch_arr[0]) elm_object_content_set(w.scr_oszillo, fetch_arr[0]);
  w.lab_osc_res = add_label("Oszillo zoom");
  admin_row(w.lab_osc_res, &row);
  if (n_oszillo > 1) admin_row(fetch_arr[1], &row);
  admin_row(add_separator(), &row);

  w.btn_about = elm_button_add(win);
  elm_object_text_set(w.btn_about, "About");
  evas_object_smart_callback_add(w.btn_about, "clicked", btn_about_fun, nullptr);
  evas_object_show(w.btn_about);
  admin_row(w.btn_about, &row);
  build_output_radios(&row);
  // Below the output radios and their notice: shown from the first "About" on.
  w.out_info = elm_label_add(win);
  evas_object_size_hint_align_set(w.out_info, EVAS_HINT_FILL, 0.0);
  admin_row(w.out_info, &row);
  output_check_timer = ecore_timer_add(output_check_period, check_output, nullptr);
  gorlaxPatchSelectInitGuiElm(w.box_p);
  if (!midi_handler && gorlax_midi_in_fd() >= 0)
    midi_handler = ecore_main_fd_handler_add(gorlax_midi_in_fd(), ECORE_FD_READ, midi_ready, nullptr, nullptr, nullptr);
  gorlax_midi_cc_set_switch(switch_from_midi);
  if (!midi_follow_timer) midi_follow_timer = ecore_timer_add(midi_follow_period, follow_midi, nullptr);
  gtrace("FETCH_ARR FREED\n");

  evas_object_show(win);
  elm_radio_value_set(w.gen_radios[0], 1);
  elm_radio_value_set(w.gen_radios[0], 0);
  gui_change_radio_fun(nullptr, w.gen_radios[0], nullptr);
  gtrace("b b b b\n");
  return 0;
}

void gui_change_radio_fun(void*, Evas_Object* obj, void*) {
  const int val = elm_radio_value_get(obj);
  if (val < 0 || val >= generator_count) {
    gtrace("No generator at list position %i.\n", val);
    return;
  }
  gui_change_radio_val = val;
  panel_at(gui_change_radio_val_prev).unpack(w.box_cd);
  panel_at(gui_change_radio_val).pack(w.box_cd);
  gorlax_switch_method(gui_change_radio_val);
  gorlax_refresh_patch_selector();
  gtrace("gui_change_radio_val_prev = %i, gui_change_radio_val = %i \n", gui_change_radio_val_prev,
         gui_change_radio_val);
  gui_change_radio_val_prev = gui_change_radio_val;
}

void backend_switch_radio_fun(void*, Evas_Object* obj, void*) {
  backend_switch_radio_val = elm_radio_value_get(obj);
  gtrace("Yis backend_switch_radio_fun %i\n", backend_switch_radio_val);
  const int running = gorlax_switch_backend(backend_switch_radio_val);
  elm_radio_value_set(obj, running);
  backend_switch_radio_val = running;
  show_out_notice();
}

void on_done(void*, Evas_Object*, void*) {
  gtrace("Yis OK\n");
  stop_output_once();
  elm_exit();
}

void btn_about_fun(void*, Evas_Object*, void*) {
  gtrace("Yis btn_about_fun\n");
  gtrace("playsth=%i, current_sound_function=%i, \n", playsth.load(), current_sound_function.load());
  about_shown = true;
  show_out_info();
  gtrace("%s\n", elm_object_text_get(w.out_info));
  oszillo_set_schweif(0);
}

const MainGuiWidgets& gorlax_main_gui_widgets() { return w; }

int gorlax_main_gui_panel_shown() { return gui_change_radio_val_prev; }

int gorlax_main_gui_run(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const bool display_set = (display && *display) || std::getenv("WAYLAND_DISPLAY") || std::getenv("ELM_ENGINE");
  if (!display_set) {
    gtrace_err("Cannot open the window: there is no display (DISPLAY is not set). "
               "Use the terminal interface instead: gorlax aont\n");
    return -1;
  }
  _elm_startup_time = ecore_time_unix_get();
  // The power, locale and time-zone watchers talk to D-Bus; a synthesizer
  // needs none of them.
  ecore_app_no_system_modules();
  elm_init(argc, argv);
  if (gorlaxMainGuiInit() != 0) {
    gtrace_err("Cannot open the window: the display \"%s\" refused the connection or is not running. "
               "Use the terminal interface instead: gorlax aont\n",
               display ? display : "");
    elm_shutdown();
    return -1;
  }
  elm_run();
  stop_output_once();
  elm_shutdown();
  return 0;
}
