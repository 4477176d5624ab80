// The LV2 plugin's ports, walked from the generators' parameter tables: the
// audio output, the MIDI input, the latency output, the master volume, the
// generator choice, then one control input per parameter row (one per
// element of an array row), generator by generator in list order. The
// plugin and the Turtle writer both read this list, so the bundle's
// description and the code that reads the ports cannot disagree.
#pragma once

#include <string>
#include <vector>

#include "engine/gorlax_misch.h"
#include "generators/gorlax_param.h"

// The plugin's URI and the base of its state keys and preset URIs.
inline constexpr const char* gorlax_lv2_uri = "https://gorlax.invalid/lv2";

enum class lv2_port_kind { audio_out, midi_in, latency, volume, generator, param };

struct lv2_port {
  lv2_port_kind kind;
  std::string symbol;  // unique, a C identifier (the row's key, "_<i>" for an array element)
  std::string name;     // for people: "<generator label>: <the words the row's tip opens with>"
  std::string comment = {};  // what hosts show as its tooltip: the row's tip
  // Control ports: the row's range (whole numbers within it for integer
  // ports; a few reach further, where a factory patch's value lies); start,
  // the row's start, lies within it. (The bundle describes as a parameter
  // port's default what a fresh engine holds instead: see
  // lv2/gorlax_lv2_ttl.cpp.) The plugin holds port values and restored
  // state within this range.
  double min = 0, max = 0, start = 0;
  bool integer = false;                // i32, choice, the generator choice
  bool toggled = false;                // on_off
  const gorlax_param* row = nullptr;   // param ports
  int element = 0;                     // f32_array: the element
  int generator = -1;                  // param ports: the generator's list position
  // The LV2 unit (the units extension's name: "hz", "frame"), or null: as
  // the row's tip states it ("... in Hz" gives "hz"; "... in samples" and
  // "samples per ..." give "frame").
  const char* unit = nullptr;
  // Choice ports (the generator choice, choice rows): the name of each
  // value from min on, one per whole number in the range.
  std::vector<std::string> choices = {};
};

// Fixed indices of the first ports; the parameter ports follow.
constexpr int lv2_port_out = 0;
constexpr int lv2_port_midi = 1;
constexpr int lv2_port_latency = 2;
constexpr int lv2_port_volume = 3;
constexpr int lv2_port_generator = 4;
constexpr int lv2_first_param_port = 5;

// The range and start of the master volume: the player's range, as the
// window's slider, MIDI control and the render offer it.
constexpr double lv2_volume_max = misch_volume_max;
constexpr double lv2_volume_start = 0.4;
// The largest latency the plugin reports, in frames (the rate converter's
// delay is 128 frames at 192000 Hz, less at every other rate).
constexpr double lv2_latency_max = 512;

// Every port in index order. Built once (allocates): not for the audio thread.
const std::vector<lv2_port>& gorlax_lv2_ports();
// The index of the port with `symbol`, or -1.
int gorlax_lv2_port_index(const std::string& symbol);
// The default the bundle describes for a port: what a fresh engine holds
// (`fresh`), within the port's range.
double gorlax_lv2_port_default(const lv2_port& p, double fresh);
// A port value as the engine is given it: held to the port's range, whole
// numbers for integer and toggled ports (halves away from zero). `value` is
// finite.
double gorlax_lv2_port_value(const lv2_port& p, float value);
