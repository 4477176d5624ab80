#include "engine/gorlax_midi_cc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "core/gorlax_file_lock.h"
#include "core/gorlax_trace.h"
#include "engine/gorlax_misch.h"
#include "generators/gorlax_generators.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The controllers a binding may use: 120 ... 127 are channel mode messages.
constexpr int kLastBindable = 119;
constexpr int kVolumeController = 7;
constexpr int kNoValue = -1;

// One binding with its latest-value slot. Interface thread only.
struct Binding {
  int controller;
  cc_target target;
  int pending = kNoValue;         // latest controller value not yet applied
  clock_type::time_point said{};  // last refusal reported
  bool said_once = false;
};

std::vector<Binding> bindings{{kVolumeController, {cc_kind::volume}}};
bool learning = false;
cc_target learn_target;
unsigned long moved = 0;
unsigned long version = 0;
unsigned long received = 0;
unsigned long applied = 0;
// The file read at start-up was damaged: the next save moves it aside.
bool file_damaged = false;
void (*switch_fn)(int) = nullptr;
void (*default_switch_fn)(int) = nullptr;

int current_position() {
  const int number = get_current_sound_func();
  for (int p = 0; p < generator_count; ++p)
    if (generator_number_at(p) == number) return p;
  return -1;
}

const gorlax_param* row_of(const cc_target& t) {
  const generator_entry* g = generator_by_number(t.generator);
  if (!g || !g->params) return nullptr;
  const gorlax_param_table table = g->params();
  if (t.row < 0 || t.row >= static_cast<int>(table.size())) return nullptr;
  const gorlax_param& p = table[static_cast<std::size_t>(t.row)];
  if (t.element < 0 || t.element >= (p.type == param_type::f32_array ? p.count : 1)) return nullptr;
  return &p;
}

// A row moves only while its generator is the current one.
bool active(const Binding& b) {
  return b.target.kind != cc_kind::param || b.target.generator == get_current_sound_func();
}

// Two targets that one controller cannot move: both moved at the same time.
bool overlap(const cc_target& a, const cc_target& b) {
  return a.kind != cc_kind::param || b.kind != cc_kind::param || a.generator == b.generator;
}

// A refused value is said at most once per binding and second; while the
// second lasts, the setter's own lines are dropped too.
bool may_say(Binding& b) {
  const auto now = clock_type::now();
  if (b.said_once && now - b.said < std::chrono::seconds(1)) return false;
  b.said = now;
  b.said_once = true;
  return true;
}
bool quiet_now(const Binding& b) { return b.said_once && clock_type::now() - b.said < std::chrono::seconds(1); }

void apply_volume(Binding& b, const int value) {
  const float v = static_cast<float>(midi_cc_volume_max * value / 127.0);
  const float before = get_mix_volume();
  {
    TraceQuiet quiet(quiet_now(b));
    set_mix_volume(v);
  }
  if (get_mix_volume() != v && may_say(b))
    gtrace("MIDI CC %i: the volume refused %f and keeps %f\n", b.controller, static_cast<double>(v),
           static_cast<double>(before));
}

void apply_generator(const int value) {
  const int position = gorlax_midi_cc_generator_position(value);
  if (position == current_position()) return;
  if (switch_fn)
    switch_fn(position);
  else if (default_switch_fn)
    default_switch_fn(position);
}

void apply_param(Binding& b, const int value) {
  const gorlax_param* p = row_of(b.target);
  if (!p) return;
  const generator_entry* g = generator_by_number(b.target.generator);
  const double v = gorlax_midi_cc_scale(*p, value);
  const double before = gorlax_param_get(*p, b.target.element);
  const bool outside = (v < p->min && p->below == param_outside::refused) ||
                       (v > p->max && p->above == param_outside::refused);
  if (!std::isfinite(v) || outside) {
    if (may_say(b))
      gtrace("MIDI CC %i: %s cannot take %f and keeps %f\n", b.controller, p->key, v, before);
    return;
  }
  const int generation = g->settings_generation ? g->settings_generation() : 0;
  double held;
  {
    TraceQuiet quiet(quiet_now(b));
    held = gorlax_param_set(*p, v, b.target.element);
  }
  // A setting that waits for the end of a block is accepted when the
  // generation advanced, though the getter still reads the old value.
  const bool waits = g->settings_generation && g->settings_generation() != generation;
  const bool kept = p->type == param_type::f32 || p->type == param_type::f32_array
                        ? static_cast<float>(held) == static_cast<float>(v)
                        : static_cast<long>(held) == static_cast<long>(v);
  if (!kept && !waits && may_say(b))
    gtrace("MIDI CC %i: %s refused %f and keeps %f\n", b.controller, p->key, v, held);
}

bool parse_target(std::istringstream& in, cc_target* t) {
  std::string first;
  if (!(in >> first)) return false;
  if (first == "volume") {
    *t = {cc_kind::volume};
  } else if (first == "generator") {
    *t = {cc_kind::generator};
  } else {
    std::string key;
    if (!(in >> key)) return false;
    int number = 0;
    for (int p = 0; p < generator_count; ++p)
      if (first == generator_at(p)->terminal_word) number = generator_at(p)->number;
    *t = gorlax_midi_cc_target_of(number, key);
    if (t->kind != cc_kind::param) return false;
  }
  std::string rest;
  return !(in >> rest);
}

// Moves a damaged file aside under a name that holds nothing yet.
bool move_aside(const std::string& path) {
  for (int i = 0; i < 10; ++i) {
    const std::string aside = path + ".damaged" + (i ? "." + std::to_string(i) : "");
    if (link(path.c_str(), aside.c_str()) == 0) {
      unlink(path.c_str());
      gtrace("The damaged MIDI bindings file was kept as %s; a new one is written.\n", aside.c_str());
      return true;
    }
    if (errno == ENOENT) return true;  // gone meanwhile: nothing to keep
    if (errno != EEXIST) break;
  }
  gtrace("The MIDI bindings are not saved: the damaged file %s could not be moved aside (%s).\n", path.c_str(),
         std::strerror(errno));
  return false;
}

bool make_folder(const std::string& dir) {
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool write_all(const int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- the bindings file

constexpr int kLockSeconds = 3;
// A line longer than this (its runs of blanks counted as one) is no
// binding; a comment may be of any length.
constexpr std::size_t kLongestLine = 4096;

enum class file_state { missing, read, damaged };

struct FileRead {
  file_state state = file_state::missing;
  std::vector<Binding> bindings;
  int line = 0;            // of the fault; 0 for the file as a whole
  std::string fault;       // what is wrong, when damaged
  bool unreadable = false;  // it cannot be opened (fault: the reason)
};

// One line of the file into r (a comment or an empty line adds nothing);
// false when it is no binding, with the fault in r.
bool take_line(const std::string& line, bool too_long, FileRead* r) {
  if (line.empty() || line[0] == '#') return true;
  std::istringstream in(line);
  int controller = -1;
  cc_target t;
  if (too_long)
    r->fault = "a line too long for a binding";
  else if (!(in >> controller) || controller < 0 || controller > kLastBindable)
    r->fault = "no controller 0 ... 119";
  else if (!parse_target(in, &t))
    r->fault = "no such target";
  else if (std::any_of(r->bindings.begin(), r->bindings.end(), [&](const Binding& b) {
             return b.target == t || (b.controller == controller && overlap(b.target, t));
           }))
    r->fault = "bound twice";
  else
    r->bindings.push_back({controller, t});
  return r->fault.empty();
}

// Reads the bindings file as it is now, a piece at a time, so that a file
// of any length is read (its comments and empty lines may be many).
FileRead read_file(const std::string& path) {
  FileRead r;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      r.state = file_state::damaged;
      r.unreadable = true;
      r.fault = std::strerror(errno);
    }
    return r;
  }
  r.state = file_state::damaged;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.fault = "not a regular file";
    close(fd);
    return r;
  }
  std::string line;
  bool too_long = false;
  char buf[65536];
  ssize_t n = 0;
  bool good = true;
  while (good && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      r.fault = "read error";
      break;
    }
    for (ssize_t i = 0; good && i < n; ++i) {
      const char c = buf[i];
      if (c == '\0') {
        r.fault = "not a bindings file";
        good = false;
      } else if (c == '\n') {
        ++r.line;
        good = take_line(line, too_long, &r);
        line.clear();
        too_long = false;
      } else if ((c == ' ' || c == '\t' || c == '\r') && !line.empty() && line.back() == ' ') {
        // A run of blanks is one to the reader of the line.
      } else if (line.size() < kLongestLine) {
        line += c == '\t' || c == '\r' ? ' ' : c;
      } else {
        too_long = true;
      }
    }
  }
  close(fd);
  if (r.fault.empty() && (!line.empty() || too_long)) {
    ++r.line;
    take_line(line, too_long, &r);
  }
  if (r.fault.empty()) {
    r.state = file_state::read;
  } else if (r.fault == "not a bindings file" || r.fault == "read error") {
    r.line = 0;
  }
  return r;
}

void say_damaged(const std::string& path, const FileRead& r) {
  if (r.unreadable)
    gtrace("The MIDI bindings file %s cannot be read (%s); controller 7 moves the volume.\n", path.c_str(),
           r.fault.c_str());
  else
    gtrace("The MIDI bindings file %s is damaged (line %i: %s): it is ignored and left as it is; "
           "controller 7 moves the volume.\n",
           path.c_str(), r.line, r.fault.c_str());
  file_damaged = true;  // never replaced without a word
}

// The folder of the file, made when missing; false with the reason in *why.
bool folder_ready(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "neither XDG_CONFIG_HOME nor HOME names a folder";
    return false;
  }
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!make_folder(dir)) {
    *why = "the folder " + dir + " cannot be made (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Takes the lock beside the file into *lock; false with the reason in *why
// (no folder for the file, or another program holds the lock too long).
bool take_lock(const std::string& path, std::optional<FileLock>* lock, std::string* why) {
  if (!folder_ready(path, why)) return false;
  lock->emplace(path + ".lock", kLockSeconds);
  if ((*lock)->held()) return true;
  *why = (*lock)->why();
  return false;
}

// With the lock held: the bindings become the file's, which another program
// may have changed since this one read it (the values waiting in their
// slots stay with their bindings). A missing file changes nothing; a
// damaged one is said (once) and moved aside by the next write.
void take_newest(const std::string& path) {
  FileRead r = read_file(path);
  if (r.state == file_state::missing) return;
  if (r.state == file_state::damaged) {
    if (!file_damaged) say_damaged(path, r);
    return;
  }
  for (Binding& b : r.bindings)
    for (const Binding& old : bindings)
      if (old.target == b.target && old.controller == b.controller) b = old;
  bindings = std::move(r.bindings);
  file_damaged = false;
}

// With the lock held: the bindings into a new file beside the old one,
// synced, renamed into its place. 0, or -1 after saying why.
int write_bindings(const std::string& path) {
  if (file_damaged) {
    if (!move_aside(path)) return -1;
    file_damaged = false;
  }
  std::string text = "# gorlax MIDI controller bindings: <controller> <target>\n";
  for (const Binding& b : bindings)
    text += std::to_string(b.controller) + " " + gorlax_midi_cc_target_name(b.target) + "\n";
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_all(fd, text) && fsync(fd) == 0;
  const int err = errno;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    gtrace("The MIDI bindings are not saved in %s (%s).\n", path.c_str(), std::strerror(fd < 0 ? err : errno));
    if (fd >= 0) unlink(tmp.c_str());
    return -1;
  }
  // The rename itself reaches the disk with the folder.
  const std::string dir = path.substr(0, path.rfind('/'));
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

// One change of the bindings (change() says whether it changed anything):
// under the lock beside the file, the newest file is read first and the
// change made to it, then written, so that changes made by several
// programs at once follow each other and none is lost. Without the lock or
// the folder the change holds for this run and it is said that it is not
// saved.
template <typename Change>
bool change_bindings(Change change) {
  const std::string path = gorlax_midi_cc_path();
  std::string why;  // why the change is not saved
  std::optional<FileLock> lock;
  if (take_lock(path, &lock, &why)) take_newest(path);
  if (!change()) return false;
  ++version;
  if (!why.empty())
    gtrace("The MIDI bindings are not saved: %s.\n", why.c_str());
  else
    write_bindings(path);
  return true;
}

}  // namespace

double gorlax_midi_cc_scale(const gorlax_param& p, const int value) {
  const int v = std::clamp(value, 0, 127);
  switch (p.type) {
    case param_type::on_off:
      return v >= 64 ? 1.0 : 0.0;
    case param_type::choice: {
      const int options = static_cast<int>(p.max - p.min) + 1;
      return p.min + v * options / 128;
    }
    case param_type::i32:
      return std::round(p.min + (p.max - p.min) * v / 127.0);
    case param_type::f32:
    case param_type::f32_array:
      break;
  }
  return v == 127 ? p.max : p.min + (p.max - p.min) * v / 127.0;
}

int gorlax_midi_cc_generator_position(const int value) { return std::clamp(value, 0, 127) * generator_count / 128; }

std::string gorlax_midi_cc_target_name(const cc_target& t) {
  switch (t.kind) {
    case cc_kind::volume: return "volume";
    case cc_kind::generator: return "generator";
    case cc_kind::none: return "";
    case cc_kind::param: break;
  }
  const gorlax_param* p = row_of(t);
  if (!p) return "";
  std::string name = std::string(generator_by_number(t.generator)->terminal_word) + " " + p->key;
  if (p->type == param_type::f32_array) name += "[" + std::to_string(t.element) + "]";
  return name;
}

cc_target gorlax_midi_cc_target_of(const int number, const std::string& name) {
  if (name == "volume") return {cc_kind::volume};
  if (name == "generator") return {cc_kind::generator};
  const generator_entry* g = generator_by_number(number);
  if (!g || !g->params) return {};
  std::string key = name;
  int element = 0;
  const std::size_t open = name.find('[');
  if (open != std::string::npos) {
    char* end = nullptr;
    const long e = std::strtol(name.c_str() + open + 1, &end, 10);
    if (end == name.c_str() + open + 1 || std::strcmp(end, "]") != 0 || e < 0 || e > 1000) return {};
    key = name.substr(0, open);
    element = static_cast<int>(e);
  }
  const gorlax_param* p = gorlax_param_find(g->params(), key.c_str());
  if (!p || (open != std::string::npos) != (p->type == param_type::f32_array)) return {};
  const cc_target t{cc_kind::param, number, gorlax_param_index(g->params(), p), element};
  return row_of(t) ? t : cc_target{};
}

void gorlax_midi_cc_receive(const int controller, const int value) {
  ++received;
  if (learning) {
    if (controller > kLastBindable) return;
    learning = false;
    gorlax_midi_cc_bind(controller, learn_target);
    return;
  }
  for (Binding& b : bindings)
    if (b.controller == controller && active(b)) b.pending = value;
}

int gorlax_midi_cc_apply() {
  int calls = 0;
  for (Binding& b : bindings) {
    if (b.pending == kNoValue) continue;
    const int value = b.pending;
    b.pending = kNoValue;
    ++calls;
    switch (b.target.kind) {
      case cc_kind::volume: apply_volume(b, value); break;
      case cc_kind::generator: apply_generator(value); break;
      case cc_kind::param: apply_param(b, value); break;
      case cc_kind::none: break;
    }
  }
  if (calls > 0) ++moved;
  applied += static_cast<unsigned long>(calls);
  return calls;
}

void gorlax_midi_cc_learn(const cc_target& t) {
  learning = true;
  learn_target = t;
  gtrace("Move a MIDI controller: its next message moves %s.\n", gorlax_midi_cc_target_name(t).c_str());
}

bool gorlax_midi_cc_learning() { return learning; }

bool gorlax_midi_cc_bind(const int controller, const cc_target& t) {
  if (controller < 0 || controller > kLastBindable) {
    gtrace("MIDI CC %i cannot be bound: controllers 0 ... %i move values, 120 ... 127 are channel modes.\n",
           controller, kLastBindable);
    return false;
  }
  if (t.kind == cc_kind::none) return false;
  return change_bindings([&] {
    std::erase_if(bindings, [&](const Binding& b) {
      return b.target == t || (b.controller == controller && overlap(b.target, t));
    });
    bindings.push_back({controller, t});
    gtrace("MIDI CC %i moves %s.\n", controller, gorlax_midi_cc_target_name(t).c_str());
    return true;
  });
}

bool gorlax_midi_cc_forget(const cc_target& t) {
  return change_bindings([&] {
    const int controller = gorlax_midi_cc_of(t);
    if (controller < 0) {
      gtrace("No MIDI controller moves %s.\n", gorlax_midi_cc_target_name(t).c_str());
      return false;
    }
    std::erase_if(bindings, [&](const Binding& b) { return b.target == t; });
    gtrace("MIDI CC %i no longer moves %s.\n", controller, gorlax_midi_cc_target_name(t).c_str());
    return true;
  });
}

int gorlax_midi_cc_of(const cc_target& t) {
  for (const Binding& b : bindings)
    if (b.target == t) return b.controller;
  return -1;
}

std::vector<cc_binding> gorlax_midi_cc_bindings() {
  std::vector<cc_binding> out;
  for (const Binding& b : bindings) out.push_back({b.controller, b.target});
  return out;
}

void gorlax_midi_cc_print() {
  if (bindings.empty()) gtrace("No MIDI controller is bound.\n");
  for (const Binding& b : bindings)
    gtrace("MIDI CC %i moves %s\n", b.controller, gorlax_midi_cc_target_name(b.target).c_str());
}

unsigned long gorlax_midi_cc_moved() { return moved; }
unsigned long gorlax_midi_cc_bindings_version() { return version; }
unsigned long gorlax_midi_cc_received() { return received; }
unsigned long gorlax_midi_cc_applied() { return applied; }

void gorlax_midi_cc_set_switch(void (*fn)(int)) { switch_fn = fn; }
void gorlax_midi_cc_set_default_switch(void (*fn)(int)) { default_switch_fn = fn; }

std::string gorlax_midi_cc_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts as the config home.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/gorlax/midi_cc";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/gorlax/midi_cc";
  return "";
}

void gorlax_midi_cc_reset() {
  bindings.clear();
  bindings.push_back({kVolumeController, {cc_kind::volume}});
  learning = false;
  file_damaged = false;
  ++version;
}

int gorlax_midi_cc_load() {
  gorlax_midi_cc_reset();
  const std::string path = gorlax_midi_cc_path();
  if (path.empty()) return 0;
  FileRead r = read_file(path);
  if (r.state == file_state::missing) return 0;
  if (r.state == file_state::damaged) {
    say_damaged(path, r);
    return -1;
  }
  bindings = std::move(r.bindings);
  ++version;
  gtrace("MIDI bindings read from %s: %zu.\n", path.c_str(), bindings.size());
  return 0;
}

int gorlax_midi_cc_save() {
  const std::string path = gorlax_midi_cc_path();
  std::string why;
  std::optional<FileLock> lock;
  if (!take_lock(path, &lock, &why)) {
    gtrace("The MIDI bindings are not saved: %s.\n", why.c_str());
    return -1;
  }
  return write_bindings(path);
}
