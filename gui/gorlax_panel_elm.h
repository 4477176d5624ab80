// Building blocks shared by the generator panels: their sliders, check boxes
// and radios made on the main window, packing a panel's widgets into the
// generator area and taking them out again, and showing on a slider what the
// generator holds after a setter refused a value. Main-loop thread only.
#pragma once

#include <Elementary.h>

#include <initializer_list>

#include <string>

#include "engine/gorlax_midi_cc.h"
#include "generators/gorlax_param.h"

// A horizontal slider as the panels use it: unit format, range, start value
// and span; filling horizontally, centred vertically, weight 1 x 1, no value
// indicator; `cb` runs on "delay,changed" with `data`.
Evas_Object* gorlax_panel_slider_add(const char* format, double lo, double hi, double start, int span,
                                     Evas_Smart_Cb cb, const void* data = nullptr);
// A check box (off) whose "changed" runs `cb` with `data`.
Evas_Object* gorlax_panel_check_add(const char* text, Evas_Smart_Cb cb, const void* data = nullptr);
// A radio with a state value, joined to `group` (none: it starts a group);
// "changed" runs `cb`.
Evas_Object* gorlax_panel_radio_add(const char* text, int value, Evas_Object* group, Evas_Smart_Cb cb);

// Appends the widgets to `box` in order and shows them.
void gorlax_panel_pack(Evas_Object* box, std::initializer_list<Evas_Object*> objs);
// Takes the widgets out of `box` and hides them.
void gorlax_panel_unpack(Evas_Object* box, std::initializer_list<Evas_Object*> objs);

// Moves a slider to a value without running its callback (patch loading).
// Not a number is refused with a message and the slider keeps its value:
// the toolkit would store it, and the slider would show no setting at all.
void gorlax_panel_slider_set(Evas_Object* slider, double value);

// Enables the widget when `enabled` is non-zero, else disables it.
void gorlax_panel_enable(Evas_Object* obj, int enabled);

// Says what a slider sets, in the panel's words: `caption` stands beside its
// bar (the slider's label; its unit format stays as it is) and `tip` shows
// when the pointer rests on it. Both are kept as given (string literals).
void gorlax_panel_slider_caption(Evas_Object* slider, const char* caption, const char* tip);
// For controls whose own text is fixed (check boxes): `tip` says what they
// set.
void gorlax_panel_tip(Evas_Object* obj, const char* tip);

// A slider that a note sets unless "notone" is lit (self control): enabled
// when `enabled` is non-zero; while disabled, its caption says so in short
// ("set by keys", on a vertical slider "keys") and its tip in full.
void gorlax_panel_enable_pitch(Evas_Object* slider, int enabled);
// What a disabled pitch control says: in its tip, on a horizontal slider's
// caption and on a vertical one's.
extern const char* const gorlax_panel_pitch_reason;
extern const char* const gorlax_panel_pitch_reason_short;
extern const char* const gorlax_panel_pitch_reason_vertical;

// After a slider's value went to a setter: when the generator holds another
// value than was sent (the setter refused it), the slider moves to what the
// generator holds, without running its callback.
void gorlax_panel_show_held(Evas_Object* slider, double sent, double held);

// Sends the slider's value to a setter, as a float or truncated toward zero
// to an int, and returns what the getter reads back; the slider shows that
// value if the setter refused the one sent.
float gorlax_panel_send_float(Evas_Object* slider, void (*set)(const float), float (*get)());
int gorlax_panel_send_whole(Evas_Object* slider, void (*set)(const int), int (*get)());

// The control of a parameter-table row, built from the row: a slider (unit
// format, range, start value, span; its caption and tip, or the tip alone
// when the format names it) for float and int rows, a check box (the
// caption as its text, the tip) for on/off rows. A row that the keys set is
// usable only under self control (`self_control`). `cb` runs on the
// slider's "delay,changed" or the check box's "changed" with `data`.
Evas_Object* gorlax_panel_control_add(const gorlax_param& p, Evas_Smart_Cb cb, int self_control,
                                      const void* data = nullptr);

// Moves a row's control to what the generator holds, without running its
// callback; a control that already shows that value (as the panel would
// send it) is left alone, so a refresh never fights a drag.
void gorlax_panel_control_refresh(Evas_Object* obj, const gorlax_param& p);

// The key of row `row` of a table ("" outside it): a panel finds the control
// that shows a patch-load event's row by its key.
const char* gorlax_panel_event_key(gorlax_param_table table, int row);

// ---- MIDI control of a control
//
// A right click on an attached control offers "Learn MIDI CC" and "Forget
// MIDI CC" for its target; its tooltip ends with the controller that moves
// it (" - MIDI CC <n>"), and says nothing more while none does. Controls
// built from a row (gorlax_panel_control_add) are attached by it.
void gorlax_panel_midi_attach(Evas_Object* obj, const cc_target& t);
// The target of the generator-table row `p` (element `element`): kind none
// when no generator holds that row.
cc_target gorlax_panel_row_target(const gorlax_param& p, int element = 0);
// Every attached control's tooltip shows the bindings as they are now.
void gorlax_panel_midi_tips_update();
// What an attached control's tooltip says now ("" when it has none).
std::string gorlax_panel_tooltip(Evas_Object* obj);
// The right-click menu while it is shown, else null.
Evas_Object* gorlax_panel_midi_menu();
