#include "patch/gorlax_patch_select.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gorlax_file_lock.h"
#include "core/gorlax_run_dir.h"
#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "patch/gorlax_factory_patches.h"
#include "patch/gorlax_patch_message.h"
#include "patch/gorlax_patch_param.h"
#include "patch/gorlax_patch_records.h"

namespace {

// eet_init ... eet_shutdown around one action. Eet is not started when EFL
// has no run folder (its start would abort the program); `ready` says so.
struct EetSession {
  EetSession() : ready(gorlax_run_dir_ready() && eet_init() > 0) {}
  ~EetSession() {
    if (ready) eet_shutdown();
  }
  EetSession(const EetSession&) = delete;
  EetSession& operator=(const EetSession&) = delete;
  const bool ready;
};

// Whether `ef` has an entry of exactly this key (no pattern).
bool has_entry(Eet_File* ef, const std::string& key) {
  int size = 0;
  void* data = ef ? eet_read(ef, key.c_str(), &size) : nullptr;
  std::free(data);
  return data != nullptr;
}

// ---- reading the whole file

// "testpatch.eet" read into memory and opened there (read only). A missing
// file and an empty one (0 bytes) are an empty store (`ef` stays null); anything else that cannot serve as a store has
// been reported (`consequence` ends the message) and is not usable.
// Eet's own bounds check of a directory entry adds two 32-bit numbers and can
// wrap round: an entry "at 0xffff, 0xffff0004 bytes long" passes it, and
// opening such a file for writing makes Eet allocate those 4 GB. So the
// directory of the file (the format Eet writes: a header of three big-endian
// words, magic, entry count, dictionary count, then six words per entry:
// offset, size, unpacked size, name offset, name size, flags) is checked
// here first: every entry's bytes and name inside the file, and no packed
// value that would unpack to more than 1 MiB (a patch value has 4 or 40
// bytes).
std::uint32_t big_endian_word(const std::vector<char>& b, std::size_t at) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}

bool directory_fits(const std::vector<char>& b) {
  constexpr std::uint32_t kMagic = 0x1ee70f42u;
  constexpr std::uint64_t kLargestValue = 1u << 20;
  const std::uint64_t size = b.size();
  if (size < 12 || big_endian_word(b, 0) != kMagic) return false;
  const std::uint64_t entries = big_endian_word(b, 4);
  if (12 + entries * 24 > size) return false;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::size_t at = static_cast<std::size_t>(12 + i * 24);
    const std::uint64_t offset = big_endian_word(b, at), length = big_endian_word(b, at + 4);
    const std::uint64_t unpacked = big_endian_word(b, at + 8);
    const std::uint64_t name = big_endian_word(b, at + 12), name_length = big_endian_word(b, at + 16);
    if (offset + length > size || name + name_length > size || (unpacked > length && unpacked > kLargestValue))
      return false;
  }
  return true;
}

struct StoreFile {
  bool missing = false;
  bool empty = false;  // 0 bytes
  bool usable = false;
  struct stat st {};
  std::vector<char> bytes;
  Eet_File* ef = nullptr;

  explicit StoreFile(const char* consequence);
  ~StoreFile() {
    if (ef) eet_close(ef);
  }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

private:
  bool read_all(int fd, const char* consequence);
};

StoreFile::StoreFile(const char* consequence) {
  const char* path = gorlax_patch_file_name;
  // Non-blocking, so that a FIFO in its place cannot stop the program.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = usable = true;
      return;
    }
    if (errno == ELOOP)
      gorlax_patch_say("%s is a symbolic link: patches are kept only in a regular file; %s.\n", path, consequence);
    else
      gorlax_patch_say("Cannot open %s: %s; %s.\n", path, std::strerror(errno), consequence);
    return;
  }
  const bool read = read_all(fd, consequence);
  close(fd);
  if (!read) return;
  if (bytes.empty()) {
    empty = usable = true;
    return;
  }
  ef = directory_fits(bytes) ? eet_memopen_read(bytes.data(), bytes.size()) : nullptr;
  if (!ef) {
    gorlax_patch_say("%s is not a patch file (no Eet file, or a damaged one); %s.\n", path, consequence);
    return;
  }
  usable = true;
}

bool StoreFile::read_all(int fd, const char* consequence) {
  const char* path = gorlax_patch_file_name;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    gorlax_patch_say("%s is not a regular file: patches are kept only in a regular file; %s.\n", path, consequence);
    return false;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      gorlax_patch_say("Cannot read %s: %s; %s.\n", path, std::strerror(errno), consequence);
      return false;
    }
  }
}

// ---- writing a new file beside the old one

bool write_all(int fd, const std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The new store is made in a folder of its own beside the old one (so that
// nobody else can put anything at its path while Eet writes it), then moved
// over the old file in one rename: the file is always either the old store
// or the new one, whole.
class NewStore {
public:
  NewStore() {
    std::snprintf(dir_, sizeof dir_, "%s.XXXXXX", gorlax_patch_file_name);
    made_ = mkdtemp(dir_) != nullptr;
    if (made_) path_ = std::string(dir_) + "/" + gorlax_patch_file_name;
  }
  ~NewStore() {
    if (!made_) return;
    unlink(path_.c_str());
    rmdir(dir_);
  }
  NewStore(const NewStore&) = delete;
  NewStore& operator=(const NewStore&) = delete;

  bool made() const { return made_; }
  const char* path() const { return path_.c_str(); }

  // Starts the new store with the old store's bytes.
  bool copy(const std::vector<char>& bytes) {
    const int fd = open(path(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = write_all(fd, bytes);
    return close(fd) == 0 && written;
  }

  // Gives the written store the old one's permissions (mode 0 keeps Eet's),
  // puts it on the disk and moves it over the old one.
  bool replace(mode_t mode) {
    const int fd = open(path(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool kept = (mode == 0 || fchmod(fd, mode) == 0) && fsync(fd) == 0;
    if (close(fd) != 0 || !kept) return false;
    if (rename(path(), gorlax_patch_file_name) != 0) return false;
    // The rename itself onto the disk; the store is in place either way.
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0) {
      fsync(here);
      close(here);
    }
    return true;
  }

private:
  char dir_[64] = {};
  std::string path_;
  bool made_ = false;
};

int current_generator() { return current_sound_function.load(); }

std::string errno_text() { return std::strerror(errno); }

// "The patch "<name>" was not <done>: <why>; testpatch.eet is left as it was."
void change_failed(const char* name, const char* done, const std::string& why) {
  gorlax_patch_say("The patch \"%s\" was not %s: %s; %s is left as it was.\n", gorlax_patch_shown(name).c_str(), done,
                   why.c_str(), gorlax_patch_file_name);
}

// ---- the lock of the store

// Every change of the store holds the lock "testpatch.eet.lock" beside it
// from before it reads the store until its new store is in place, so that
// changes made by several programs at once follow each other (see FileLock).
class StoreLock : public FileLock {
public:
  StoreLock() : FileLock(gorlax_patch_lock_name, gorlax_patch_lock_seconds) {}
};

// ---- changing the store

// Whether this user may replace the store: a file marked read-only (no write
// bit at all, which also stops root) or one the user may not write stays.
bool may_replace(const StoreFile& old, std::string& why) {
  if (old.missing) return true;
  char text[160];
  if ((old.st.st_mode & 0222) == 0) {
    std::snprintf(text, sizeof text, "%s is marked read-only (mode %04o)", gorlax_patch_file_name,
                  static_cast<unsigned>(old.st.st_mode & 07777));
    why = text;
    return false;
  }
  if (faccessat(AT_FDCWD, gorlax_patch_file_name, W_OK, AT_EACCESS) != 0) {
    std::snprintf(text, sizeof text, "%s may not be written by this user (%s)", gorlax_patch_file_name,
                  std::strerror(errno));
    why = text;
    return false;
  }
  return true;
}

// One change of the store: under the lock the store is read again, copied
// into a new file beside it, `change(old, copy)` writes into the copy (open
// for writing; it returns false when it refuses, having said why), and the
// copy replaces the store. True when the store was replaced; otherwise it
// was said what failed (naming the patch and what was not `done`) and the
// store is as it was.
template <typename Change>
bool change_store(const char* name, const char* done, Change change) {
  EetSession eet;
  if (!eet.ready) {
    change_failed(name, done, "the Eet library cannot start");
    return false;
  }
  StoreLock lock;
  if (!lock.held()) {
    change_failed(name, done, lock.why());
    return false;
  }
  const std::string consequence = std::string("no patch was ") + done + ", and it is left as it was";
  StoreFile old(consequence.c_str());
  if (!old.usable) return false;
  std::string why;
  if (!may_replace(old, why)) {
    change_failed(name, done, why);
    return false;
  }
  NewStore store;
  if (!store.made()) {
    change_failed(name, done, "no new file can be made beside it");
    return false;
  }
  if (old.ef && !store.copy(old.bytes)) {
    change_failed(name, done, "its copy could not be written");
    return false;
  }
  Eet_File* ef = eet_open(store.path(), EET_FILE_MODE_READ_WRITE);
  if (!ef) {
    change_failed(name, done, "its copy could not be opened");
    return false;
  }
  const int errors = gorlax_patch_write_errors();
  const bool changed = change(old, ef);
  const Eet_Error closed = eet_close(ef);
  patch_file = nullptr;
  if (!changed) return false;
  if (closed != EET_ERROR_NONE || gorlax_patch_write_errors() != errors) {
    change_failed(name, done, "the new file could not be written (is the disk full?)");
    return false;
  }
  if (!store.replace(old.missing ? 0 : old.st.st_mode & 07777)) {
    change_failed(name, done, errno_text());
    return false;
  }
  return true;
}

// The names of the name entries "/PATCH_NAME/<directory>/<name>" of `ef`, in
// the file's order. The name is the whole rest of the key: a name may hold
// "/" (parameter keys hold none, so the keys of two names never meet).
std::vector<std::string> names_in(Eet_File* ef, const char* directory) {
  std::vector<std::string> names;
  const std::string prefix = gorlax_patch_name_key(directory, "");
  const std::string pattern = prefix + "*";
  int count = 0;
  char** keys = ef ? eet_list(ef, pattern.c_str(), &count) : nullptr;
  if (!keys) count = 0;
  for (int i = 0; i < count; ++i) {
    const std::string key = keys[i];
    if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
      names.push_back(key.substr(prefix.size()));
  }
  std::free(keys);
  return names;
}

// The keys of the patch `name` in `ef`: its name entry and every
// "/<directory>/<name>/<key>" whose key holds no "/" (the keys of a name
// that only begins with `name` + "/" are not among them).
std::vector<std::string> keys_of(Eet_File* ef, const char* directory, const std::string& name) {
  std::vector<std::string> out;
  const std::string name_key = gorlax_patch_name_key(directory, name.c_str());
  const std::string base = gorlax_patch_base_key(directory, name.c_str()) + "/";
  int count = 0;
  char** keys = ef ? eet_list(ef, "*", &count) : nullptr;
  if (!keys) count = 0;
  for (int i = 0; i < count; ++i) {
    const std::string key = keys[i];
    const bool value = key.size() > base.size() && key.compare(0, base.size(), base) == 0 &&
                       key.find('/', base.size()) == std::string::npos;
    if (key == name_key || value) out.push_back(key);
  }
  std::free(keys);
  return out;
}

// Says why the patch `name` cannot be `done` when the store has none of that
// name: a factory patch, or none at all.
void no_user_patch(const char* directory, const char* name, const char* done) {
  if (gorlax_factory_patch(directory, name))
    change_failed(name, done, "it is a factory patch, and factory patches cannot be deleted or renamed");
  else
    change_failed(name, done, "the current generator has no patch of that name");
}

// Loads the factory patch `p` through the records, as from a file.
int load_factory(const patch_record_functions& record, const factory_patch& p) {
  const std::map<std::string, std::string> values = gorlax_factory_entries(p);
  gtrace("NUM_MATCHES = 1, %s (factory)\n", gorlax_patch_shown(gorlax_patch_name_key(p.directory, p.name)).c_str());
  patch_file = nullptr;
  patch_values = &values;
  record.load(p.name);
  patch_values = nullptr;
  return 1;
}

}  // namespace

int gorlax_patch_load(Eet_File* ef, const char* id) {
  patch_file = ef;
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return 0;
  if (!gorlax_patch_name_fits(record->directory, id, record->longest_key, "loaded")) return 0;
  const std::string key = gorlax_patch_name_key(record->directory, id);
  const int matches = has_entry(ef, key) ? 1 : 0;
  gtrace("NUM_MATCHES = %i, %s\n", matches, gorlax_patch_shown(key).c_str());
  if (matches <= 0) {
    gorlax_patch_say("Patch gibts nich.\n");
    return 0;
  }
  record->load(id);
  return 1;
}

int gorlax_patch_save(Eet_File* ef, const char* id) {
  patch_file = ef;
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return -1;
  if (!gorlax_patch_name_fits(record->directory, id, record->longest_key, "saved")) return -1;
  record->save(id);
  return 0;
}

void strip_name(char* the_name) {
  if (!the_name) {
    gtrace("strip_name says, is null\n");
    return;
  }
  int out = 0;
  for (int i = 0; i < 255; ++i) {
    const char c = the_name[i];
    if (c == '\0') {
      the_name[out] = '\0';
      gtrace("brk says, is null\n");
      return;
    }
    if (c == '/')
      out = 0;
    else
      the_name[out++] = c;
  }
}

std::vector<std::string> gorlax_patch_file_list() {
  gorlax_patch_message_clear();
  const char* directory = gorlax_patch_directory(current_generator());
  // With no generator the pattern "/" matches nothing.
  const std::string pattern = directory ? gorlax_patch_name_key(directory, "*") : "/";
  EetSession eet;
  if (!eet.ready) gorlax_patch_say("The Eet library cannot start; the patch list is empty.\n");
  std::vector<std::string> names;
  if (eet.ready && directory) {
    StoreFile store("the patch list is empty");
    names = names_in(store.ef, directory);
  }
  gtrace("NUM_MATCHES = %zu, %s\n", names.size(), pattern.c_str());
  if (names.empty()) gtrace("NOTTIN\n");
  return names;
}

int gorlax_patch_file_load(const char* name) {
  gorlax_patch_message_clear();
  EetSession eet;
  if (!eet.ready) {
    gorlax_patch_say("The Eet library cannot start; no patch was loaded.\n");
    return 0;
  }
  // The user's patch first; a factory patch of that name otherwise, also
  // when the store cannot be read (the lists show the factory patches then
  // too).
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  const factory_patch* factory = record ? gorlax_factory_patch(record->directory, name) : nullptr;
  const std::string instead =
      factory ? "it is passed over, and the factory patch \"" + gorlax_patch_shown(name) + "\" is loaded"
              : std::string("no patch was loaded");
  StoreFile store(instead.c_str());
  if (!store.usable) return factory ? load_factory(*record, *factory) : 0;
  if (factory && !has_entry(store.ef, gorlax_patch_name_key(record->directory, name))) return load_factory(*record, *factory);
  return gorlax_patch_load(store.ef, name);
}

int gorlax_patch_file_save(const char* name) {
  gorlax_patch_message_clear();
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return -1;
  if (!gorlax_patch_name_fits(record->directory, name, record->longest_key, "saved")) return -1;
  int matches = 0;
  const bool saved = change_store(name, "saved", [&](const StoreFile& old, Eet_File* ef) {
    const std::string key = gorlax_patch_name_key(record->directory, name);
    matches = has_entry(old.ef, key) ? 1 : 0;
    gtrace("NUM_MATCHES = %i, %s\n", matches, gorlax_patch_shown(key).c_str());
    return gorlax_patch_save(ef, name) == 0;
  });
  return saved ? matches : -1;
}

std::vector<gorlax_patch_listed> gorlax_patch_list_all() {
  std::vector<gorlax_patch_listed> all;
  for (std::string& name : gorlax_patch_file_list()) all.push_back({std::move(name), false});
  const char* directory = gorlax_patch_directory(current_generator());
  const std::size_t users = all.size();
  for (const factory_patch& p : gorlax_factory_patches()) {
    if (!directory || std::strcmp(p.directory, directory) != 0) continue;
    bool taken = false;
    for (std::size_t i = 0; i < users && !taken; ++i) taken = all[i].name == p.name;
    if (!taken) all.push_back({p.name, true});
  }
  return all;
}

int gorlax_patch_file_delete(const char* name) {
  gorlax_patch_message_clear();
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return -1;
  if (!gorlax_patch_name_fits(record->directory, name, record->longest_key, "deleted")) return -1;
  const bool deleted = change_store(name, "deleted", [&](const StoreFile& old, Eet_File* ef) {
    if (!has_entry(old.ef, gorlax_patch_name_key(record->directory, name))) {
      no_user_patch(record->directory, name, "deleted");
      return false;
    }
    for (const std::string& key : keys_of(old.ef, record->directory, name)) {
      if (eet_delete(ef, key.c_str()) == 0) {
        change_failed(name, "deleted", "its entry " + gorlax_patch_shown(key) + " could not be removed");
        return false;
      }
    }
    return true;
  });
  if (deleted) gtrace("The patch \"%s\" was deleted.\n", gorlax_patch_shown(name).c_str());
  return deleted ? 0 : -1;
}

int gorlax_patch_file_rename(const char* from, const char* to) {
  gorlax_patch_message_clear();
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return -1;
  const char* directory = record->directory;
  if (!gorlax_patch_name_fits(directory, from, record->longest_key, "renamed") ||
      !gorlax_patch_name_fits(directory, to, record->longest_key, "renamed"))
    return -1;
  const bool renamed = change_store(from, "renamed", [&](const StoreFile& old, Eet_File* ef) {
    if (!has_entry(old.ef, gorlax_patch_name_key(directory, from))) {
      no_user_patch(directory, from, "renamed");
      return false;
    }
    if (std::strcmp(from, to) == 0 || has_entry(old.ef, gorlax_patch_name_key(directory, to))) {
      change_failed(from, "renamed", "a patch \"" + gorlax_patch_shown(to) + "\" exists already");
      return false;
    }
    const std::string from_name_key = gorlax_patch_name_key(directory, from);
    const std::size_t from_base = gorlax_patch_base_key(directory, from).size();
    const std::string to_base = gorlax_patch_base_key(directory, to);
    for (const std::string& key : keys_of(old.ef, directory, from)) {
      int size = 0;
      void* data = eet_read(old.ef, key.c_str(), &size);
      bool moved = false;
      if (key == from_name_key) {
        moved = eet_write(ef, gorlax_patch_name_key(directory, to).c_str(), to, static_cast<int>(std::strlen(to)) + 1, 0) > 0;
      } else if (data) {
        moved = eet_write(ef, (to_base + key.substr(from_base)).c_str(), data, size, 0) > 0;
      }
      std::free(data);
      if (!moved || eet_delete(ef, key.c_str()) == 0) {
        change_failed(from, "renamed", "its entry " + gorlax_patch_shown(key) + " could not be moved");
        return false;
      }
    }
    return true;
  });
  if (renamed)
    gtrace("The patch \"%s\" was renamed \"%s\".\n", gorlax_patch_shown(from).c_str(), gorlax_patch_shown(to).c_str());
  return renamed ? 0 : -1;
}
