// Writes the bundle's Turtle files (manifest.ttl, gorlax.ttl, presets.ttl)
// into a folder, at build time, from the port list and the factory patches:
// no range, default or name is written down twice.
//
// Usage: gorlax_lv2_ttl BUNDLE_FOLDER
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include "engine/gorlax_instance.h"
#include "generators/gorlax_generators.h"
#include "lv2/gorlax_lv2_ports.h"
#include "patch/gorlax_factory_patches.h"

namespace {

const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle decimal (or double) literal.
std::string number(const double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  std::string s = buf;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// "Deep Drone" -> "deep-drone"
std::string slug(const std::string& s) {
  std::string out;
  for (const char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '-')
      out += '-';
  return out;
}

// The port group of a generator's ports.
std::string group_uri(const int generator) {
  return std::string(gorlax_lv2_uri) + "#" + generator_at(generator)->patch_word;
}

// One port group per generator (its control inputs), named by its label.
std::string groups_ttl() {
  std::ostringstream o;
  for (int g = 0; g < generator_count; ++g)
    o << "<" << group_uri(g) << ">\n  a pg:InputGroup ;\n  lv2:symbol " << quoted(generator_at(g)->patch_word)
      << " ;\n  lv2:name " << quoted(generator_at(g)->label) << " ;\n  rdfs:label " << quoted(generator_at(g)->label)
      << " .\n\n";
  return o.str();
}

std::string preset_uri(const factory_patch& p) {
  return std::string(gorlax_lv2_uri) + "#preset-" + p.directory + "-" + slug(p.name);
}

// The ports as described: their ranges as the port list gives them (every
// factory value lies within: presets_ttl checks it, so that a host that
// keeps preset values within a port's range plays the patch as it is). A
// parameter port's default is what a fresh engine holds (within the
// range): the values the program starts with, so that the plugin at its
// defaults plays the program's samples. Some rows start elsewhere, because
// their panel shows the engine's value instead (Samplecast's factors: 0.5,
// the row 0) or shows a value the engine does not take until the slider
// moves (Chain's band frequency: 500, the slider 20).
std::vector<lv2_port> described_ports() {
  std::vector<lv2_port> ports = gorlax_lv2_ports();
  gorlax_engine* fresh = gorlax_engine_create(1);
  if (!fresh) {
    std::fprintf(stderr, "gorlax_lv2_ttl: no engine could be made to read the defaults from\n");
    std::exit(1);
  }
  {
    GorlaxEngineScope scope(fresh);
    for (lv2_port& p : ports)
      if (p.kind == lv2_port_kind::param) p.start = gorlax_lv2_port_default(p, gorlax_param_get(*p.row, p.element));
  }
  gorlax_engine_destroy(fresh);
  return ports;
}

void port(std::ostream& o, const int index, const lv2_port& p) {
  o << "[\n    lv2:index " << index << " ;\n    lv2:symbol " << quoted(p.symbol) << " ;\n    lv2:name "
    << quoted(p.name) << " ;\n";
  switch (p.kind) {
    case lv2_port_kind::audio_out: o << "    a lv2:OutputPort, lv2:AudioPort\n  ]"; return;
    case lv2_port_kind::midi_in:
      o << "    a lv2:InputPort, atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
           "    atom:supports midi:MidiEvent ;\n    lv2:designation lv2:control\n  ]";
      return;
    case lv2_port_kind::latency:
      o << "    a lv2:OutputPort, lv2:ControlPort ;\n    lv2:designation lv2:latency ;\n"
           "    lv2:portProperty lv2:reportsLatency, lv2:integer ;\n    lv2:minimum 0 ;\n    lv2:maximum "
        << number(p.max) << " ;\n    units:unit units:frame ;\n    rdfs:comment " << quoted(p.comment) << "\n  ]";
      return;
    default: break;
  }
  if (!p.comment.empty()) o << "    rdfs:comment " << quoted(p.comment) << " ;\n";
  if (p.generator >= 0) o << "    pg:group <" << group_uri(p.generator) << "> ;\n";
  o << "    a lv2:InputPort, lv2:ControlPort ;\n    lv2:minimum " << number(p.min) << " ;\n    lv2:maximum "
    << number(p.max) << " ;\n    lv2:default " << number(p.start);
  if (p.toggled) o << " ;\n    lv2:portProperty lv2:toggled";
  if (p.integer) o << " ;\n    lv2:portProperty lv2:integer";
  if (!p.choices.empty()) {
    o << ", lv2:enumeration";
    for (std::size_t k = 0; k < p.choices.size(); ++k)
      o << " ;\n    lv2:scalePoint [ rdfs:label " << quoted(p.choices[k]) << " ; rdf:value "
        << static_cast<long>(p.min) + static_cast<long>(k) << " ]";
  }
  if (p.unit) o << " ;\n    units:unit units:" << p.unit;
  o << "\n  ]";
}

// Every choice port names each of its values.
bool choices_named(const std::vector<lv2_port>& ports) {
  for (const lv2_port& p : ports)
    if ((p.kind == lv2_port_kind::generator || (p.row && p.row->type == param_type::choice)) && p.choices.empty()) {
      std::fprintf(stderr, "gorlax_lv2_ttl: the choice port %s has no name for each of its values\n",
                   p.symbol.c_str());
      return false;
    }
  return true;
}

std::string plugin_ttl() {
  std::ostringstream o;
  o << kPrefixes << "<" << gorlax_lv2_uri << ">\n"
    << "  a lv2:Plugin, lv2:InstrumentPlugin ;\n"
       "  doap:name \"gorlax\" ;\n"
       "  doap:license <https://spdx.org/licenses/MIT> ;\n"
       "  rdfs:comment \"Six noise and tone generators, 16 voices, mono; made at 48000 Hz and converted to the "
       "host's rate.\" ;\n"
       "  lv2:requiredFeature urid:map ;\n"
       "  lv2:optionalFeature log:log, lv2:hardRTCapable ;\n"
       "  lv2:extensionData state:interface ;\n"
       "  lv2:port ";
  const std::vector<lv2_port> ports = described_ports();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i) o << ", ";
    port(o, static_cast<int>(i), ports[i]);
  }
  o << " .\n\n" << groups_ttl();
  return o.str();
}

// The ports a factory value sets, or false (said on standard error) when
// its key is no row of the generator or a value lies outside its port's range.
bool preset_ports(std::ostream& o, const int generator, const factory_value& v, const std::string& label) {
  bool found = false;
  for (const lv2_port& p : gorlax_lv2_ports()) {
    if (p.kind != lv2_port_kind::param || p.generator != generator || std::strcmp(p.row->key, v.key) != 0) continue;
    if (p.element >= static_cast<int>(v.floats.size())) continue;
    const double value = v.floats[p.element];
    if (value < p.min || value > p.max) {
      std::fprintf(stderr, "gorlax_lv2_ttl: %s of %s is %g, outside its port's range %g ... %g\n", p.symbol.c_str(),
                   label.c_str(), value, p.min, p.max);
      return false;
    }
    o << " ,\n    [ lv2:symbol " << quoted(p.symbol) << " ; pset:value " << number(value) << " ]";
    found = true;
  }
  if (!found) std::fprintf(stderr, "gorlax_lv2_ttl: %s of %s is no port\n", v.key, label.c_str());
  return found;
}

bool presets_ttl(std::string& out, std::string& manifest) {
  std::ostringstream o, m;
  o << kPrefixes;
  for (const factory_patch& p : gorlax_factory_patches()) {
    int generator = -1;
    for (int g = 0; g < generator_count; ++g)
      if (std::strcmp(generator_at(g)->patch_word, p.directory) == 0) generator = g;
    if (generator < 0) {
      std::fprintf(stderr, "gorlax_lv2_ttl: no generator has the patch word %s\n", p.directory);
      return false;
    }
    const std::string label = std::string(generator_at(generator)->label) + ": " + p.name;
    o << "<" << preset_uri(p) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << gorlax_lv2_uri << "> ;\n"
      << "  rdfs:label " << quoted(label) << " ;\n  rdfs:comment " << quoted(p.sound) << " ;\n"
      << "  lv2:port [ lv2:symbol \"generator\" ; pset:value " << number(generator) << " ]";
    for (const factory_value& v : p.values)
      if (!preset_ports(o, generator, v, label)) return false;
    o << " .\n\n";
    m << "<" << preset_uri(p) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << gorlax_lv2_uri
      << "> ;\n  rdfs:seeAlso <presets.ttl> .\n\n";
  }
  out = o.str();
  manifest = m.str();
  return true;
}

bool write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) std::fprintf(stderr, "gorlax_lv2_ttl: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gorlax_lv2_ttl BUNDLE_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::string presets, preset_manifest;
  if (!choices_named(gorlax_lv2_ports()) || !presets_ttl(presets, preset_manifest)) return 1;
  const std::string manifest = std::string(kPrefixes) + "<" + gorlax_lv2_uri +
                               ">\n  a lv2:Plugin, lv2:InstrumentPlugin ;\n  lv2:binary <gorlax.so> ;\n"
                               "  rdfs:seeAlso <gorlax.ttl> .\n\n" +
                               preset_manifest;
  return write(dir + "/manifest.ttl", manifest) && write(dir + "/gorlax.ttl", plugin_ttl()) &&
                 write(dir + "/presets.ttl", presets)
             ? 0
             : 1;
}
