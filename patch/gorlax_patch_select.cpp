#include "patch/gorlax_patch_select.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gorlax_state.h"
#include "core/gorlax_trace.h"
#include "patch/gorlax_patch_param.h"
#include "patch/gorlax_patch_records.h"

namespace {

// eet_init ... eet_shutdown around one action.
struct EetSession {
  EetSession() { eet_init(); }
  ~EetSession() { eet_shutdown(); }
  EetSession(const EetSession&) = delete;
  EetSession& operator=(const EetSession&) = delete;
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
// file is an empty store; anything else that cannot serve as a store has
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
      gtrace("%s is a symbolic link: patches are kept only in a regular file; %s.\n", path, consequence);
    else
      gtrace("Cannot open %s: %s; %s.\n", path, std::strerror(errno), consequence);
    return;
  }
  const bool read = read_all(fd, consequence);
  close(fd);
  if (!read) return;
  ef = directory_fits(bytes) ? eet_memopen_read(bytes.data(), bytes.size()) : nullptr;
  if (!ef) {
    gtrace("%s is not a patch file (no Eet file, or a damaged one); %s.\n", path, consequence);
    return;
  }
  usable = true;
}

bool StoreFile::read_all(int fd, const char* consequence) {
  const char* path = gorlax_patch_file_name;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    gtrace("%s is not a regular file: patches are kept only in a regular file; %s.\n", path, consequence);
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
      gtrace("Cannot read %s: %s; %s.\n", path, std::strerror(errno), consequence);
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

void save_failed(const char* name, const char* why) {
  gtrace("The patch \"%s\" was not saved: %s; %s is left as it was.\n", name, why, gorlax_patch_file_name);
}

}  // namespace

int gorlax_patch_load(Eet_File* ef, const char* id) {
  patch_file = ef;
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return 0;
  if (!gorlax_patch_name_fits(record->directory, id, record->longest_key, "loaded")) return 0;
  const std::string key = gorlax_patch_name_key(record->directory, id);
  const int matches = has_entry(ef, key) ? 1 : 0;
  gtrace("NUM_MATCHES = %i, %s\n", matches, key.c_str());
  if (matches <= 0) {
    gtrace("Patch gibts nich.\n");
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
  std::vector<std::string> names;
  const char* directory = gorlax_patch_directory(current_generator());
  // With no generator the pattern "/" matches nothing.
  const std::string pattern = directory ? gorlax_patch_name_key(directory, "*") : "/";
  EetSession eet;
  StoreFile store("the patch list is empty");
  int count = 0;
  char** keys = store.ef ? eet_list(store.ef, pattern.c_str(), &count) : nullptr;
  if (!keys) count = 0;
  gtrace("NUM_MATCHES = %i, %s\n", count, pattern.c_str());
  if (count < 1) gtrace("NOTTIN\n");
  for (int i = 0; i < count; ++i) {
    char name[255];
    std::snprintf(name, sizeof name, "%s", keys[i]);
    strip_name(name);
    names.emplace_back(name);
  }
  std::free(keys);
  return names;
}

int gorlax_patch_file_load(const char* name) {
  EetSession eet;
  StoreFile store("no patch was loaded");
  if (!store.usable) return 0;
  return gorlax_patch_load(store.ef, name);
}

int gorlax_patch_file_save(const char* name) {
  const patch_record_functions* record = gorlax_patch_record(current_generator());
  if (!record) return -1;
  if (!gorlax_patch_name_fits(record->directory, name, record->longest_key, "saved")) return -1;
  EetSession eet;
  StoreFile old("no patch was saved, and it is left as it was");
  if (!old.usable) return -1;
  NewStore store;
  if (!store.made()) {
    save_failed(name, "no new file can be made beside it");
    return -1;
  }
  if (!old.missing && !store.copy(old.bytes)) {
    save_failed(name, "its copy could not be written");
    return -1;
  }
  const std::string key = gorlax_patch_name_key(record->directory, name);
  const int matches = has_entry(old.ef, key) ? 1 : 0;
  gtrace("NUM_MATCHES = %i, %s\n", matches, key.c_str());
  Eet_File* ef = eet_open(store.path(), EET_FILE_MODE_READ_WRITE);
  if (!ef) {
    save_failed(name, "its copy could not be opened");
    return -1;
  }
  const int errors = gorlax_patch_write_errors();
  gorlax_patch_save(ef, name);
  const Eet_Error closed = eet_close(ef);
  patch_file = nullptr;
  if (closed != EET_ERROR_NONE || gorlax_patch_write_errors() != errors) {
    save_failed(name, "the new file could not be written (is the disk full?)");
    return -1;
  }
  if (!store.replace(old.missing ? 0 : old.st.st_mode & 07777)) {
    save_failed(name, std::strerror(errno));
    return -1;
  }
  return matches;
}
