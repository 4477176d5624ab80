#include "lv2/gorlax_lv2_ports.h"

#include <algorithm>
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

// What a row is called: its caption, else the words of its unit format
// ("%1.0f depth" -> "depth"), else its key.
std::string row_name(const gorlax_param& row) {
  if (row.caption) return row.caption;
  std::string text = row.format ? row.format : "";
  const std::size_t conversion = text.find('%');
  if (conversion != std::string::npos) {
    const std::size_t end = text.find_first_of("diouxXeEfFgGs", conversion + 1);
    text.erase(conversion, end == std::string::npos ? std::string::npos : end - conversion + 1);
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return row.key;
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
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
  ports.push_back(control(lv2_port_kind::latency, "latency", "Latency", 0, 0, 0));
  ports.push_back(control(lv2_port_kind::volume, "volume", "Volume", 0, lv2_volume_max, lv2_volume_start));
  ports.push_back(control(lv2_port_kind::generator, "generator", "Generator", 0, generator_count - 1, 0));
  ports.back().integer = true;
  for (int g = 0; g < generator_count; ++g) ports.back().choices.push_back(generator_at(g)->label);

  // A key that two generators share gets the generator's patch word in front.
  std::map<std::string, int> uses;
  for (int g = 0; g < generator_count; ++g)
    for (const gorlax_param& row : generator_at(g)->params()) ++uses[row.key];

  for (int g = 0; g < generator_count; ++g) {
    const generator_entry* gen = generator_at(g);
    for (const gorlax_param& row : gen->params()) {
      const std::string key = uses[row.key] > 1 ? std::string(gen->patch_word) + "_" + row.key : row.key;
      const std::string name = std::string(gen->label) + ": " + row_name(row);
      for (int k = 0; k < row.count; ++k) {
        const bool array = row.type == param_type::f32_array;
        lv2_port p = control(lv2_port_kind::param, array ? key + "_" + std::to_string(k) : key,
                             array ? name + " " + std::to_string(k) : name, row.min, row.max, row.start);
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

double gorlax_lv2_port_value(const lv2_port& p, const float value) {
  const double v = std::clamp(static_cast<double>(value), p.min, p.max);
  return p.integer || p.toggled ? std::round(v) : v;
}
