#include "lv2/gorlax_lv2_ports.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "generators/gorlax_generators.h"

namespace {

lv2_port control(lv2_port_kind kind, std::string symbol, std::string name, double min, double max, double start) {
  lv2_port p{kind, std::move(symbol), std::move(name)};
  p.min = min;
  p.max = max;
  p.start = std::clamp(start, min, max);
  return p;
}

void erase_all(std::string& text, const std::string& part) {
  for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

// What a row is called for a person: the words its tooltip in the window
// opens with (the slider's own unit word is often an abbreviation,
// "VERSTAERK.", "heifinfra", "SG_FREQ"): the tip up to its first ':' or ',',
// without remarks in parentheses and without the unit, which the port gives
// apart; the first letter a capital. An array row's tip speaks of "this"
// element; its ports name the element by number ("Factor of register 3").
// A row without a tip is called by its key.
std::string row_name(const gorlax_param& row, const int element) {
  std::string text = row.tip ? row.tip : row.key;
  for (std::size_t open; (open = text.find(" (")) != std::string::npos;) {
    const std::size_t close = text.find(')', open);
    text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  text = text.substr(0, text.find_first_of(":,"));
  if (row.unit) erase_all(text, std::string(" in ") + row.unit);
  if (row.type == param_type::f32_array) {
    erase_all(text, "this ");
    text += " " + std::to_string(element);
  }
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The names of a choice row's values, in value order, from its row.
std::vector<std::string> choice_names(const gorlax_param& row) {
  std::vector<std::string> names;
  if (row.choices)
    for (int v = 0; v <= static_cast<int>(row.max - row.min); ++v) names.emplace_back(row.choices[v]);
  return names;
}

// The LV2 unit of a row's values, or null.
const char* row_unit(const gorlax_param& row) {
  if (!row.unit) return nullptr;
  if (std::strcmp(row.unit, "Hz") == 0) return "hz";
  if (std::strcmp(row.unit, "samples") == 0) return "frame";
  return nullptr;
}

// Ports that reach beyond their row's slider, because a factory patch's
// value lies there and the setter keeps it (the Turtle writer fails the
// build when a factory value lies outside its port's range).
struct port_reach {
  const char* symbol;
  double min, max;
};
constexpr port_reach kBeyondSlider[] = {
    {"spratz_depth", 1, 24},  // the deepest factory path
};

std::vector<lv2_port> make_ports() {
  std::vector<lv2_port> ports;
  ports.push_back({lv2_port_kind::audio_out, "out", "Output"});
  ports.push_back({lv2_port_kind::midi_in, "midi_in", "MIDI input"});
  ports.push_back(control(lv2_port_kind::latency, "latency", "Latency", 0, lv2_latency_max, 0));
  ports.back().integer = true;
  ports.back().comment = "frames by which the sound follows its notes: the rate converter's delay at rates other than 48000 Hz";
  ports.push_back(control(lv2_port_kind::volume, "volume", "Volume", 0, lv2_volume_max, lv2_volume_start));
  ports.back().comment = "the master volume, as the window's volume slider sets it";
  ports.push_back(control(lv2_port_kind::generator, "generator", "Generator", 0, generator_count - 1, 0));
  ports.back().integer = true;
  ports.back().comment = "the generator every note plays";
  for (int g = 0; g < generator_count; ++g) ports.back().choices.push_back(generator_at(g)->label);

  // A key that two generators share gets the generator's patch word in front.
  std::map<std::string, int> uses;
  for (int g = 0; g < generator_count; ++g)
    for (const gorlax_param& row : generator_at(g)->params()) ++uses[row.key];

  for (int g = 0; g < generator_count; ++g) {
    const generator_entry* gen = generator_at(g);
    for (const gorlax_param& row : gen->params()) {
      const std::string key = uses[row.key] > 1 ? std::string(gen->patch_word) + "_" + row.key : row.key;
      for (int k = 0; k < row.count; ++k) {
        const bool array = row.type == param_type::f32_array;
        lv2_port p = control(lv2_port_kind::param, array ? key + "_" + std::to_string(k) : key,
                             std::string(gen->label) + ": " + row_name(row, k), row.min, row.max, row.start);
        p.comment = row.tip ? row.tip : "";
        p.integer = row.type == param_type::i32 || row.type == param_type::choice;
        if (p.integer) {
          p.min = std::ceil(p.min);
          p.max = std::floor(p.max);
          p.start = std::round(std::clamp(p.start, p.min, p.max));
        }
        for (const port_reach& r : kBeyondSlider)
          if (p.symbol == r.symbol) {
            p.min = std::min(p.min, r.min);
            p.max = std::max(p.max, r.max);
          }
        p.toggled = row.type == param_type::on_off;
        if (row.type == param_type::choice) p.choices = choice_names(row);
        p.unit = row_unit(row);
        p.row = &row;
        p.element = k;
        p.generator = g;
        ports.push_back(std::move(p));
      }
    }
  }
  return ports;
}

}  // namespace

const std::vector<lv2_port>& gorlax_lv2_ports() {
  static const std::vector<lv2_port> ports = make_ports();
  return ports;
}

int gorlax_lv2_port_index(const std::string& symbol) {
  const std::vector<lv2_port>& ports = gorlax_lv2_ports();
  for (std::size_t i = 0; i < ports.size(); ++i)
    if (ports[i].symbol == symbol) return static_cast<int>(i);
  return -1;
}

double gorlax_lv2_port_default(const lv2_port& p, const double fresh) { return std::clamp(fresh, p.min, p.max); }

double gorlax_lv2_port_value(const lv2_port& p, const float value) {
  const double v = std::clamp(static_cast<double>(value), p.min, p.max);
  return p.integer || p.toggled ? std::round(v) : v;
}
