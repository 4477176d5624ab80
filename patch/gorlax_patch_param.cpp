#include "patch/gorlax_patch_param.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/gorlax_trace.h"
#include "generators/gorlax_generators.h"
#include "patch/gorlax_patch_message.h"

// Values are stored as they lie in memory, which the file layout fixes as
// little-endian.
static_assert(std::endian::native == std::endian::little, "patch values are stored little-endian");

Eet_File* patch_file = nullptr;
const std::map<std::string, std::string>* patch_values = nullptr;

namespace {

int write_errors = 0;

}  // namespace

const char* gorlax_patch_directory(const int sound_function) {
  // Chain answers to 1 and 2.
  const generator_entry* g = generator_by_number(sound_function == 2 ? 1 : sound_function);
  return g ? g->patch_word : nullptr;
}

std::string gorlax_patch_name_key(const char* directory, const char* name) {
  return std::string("/PATCH_NAME/") + directory + "/" + name;
}

std::string gorlax_patch_base_key(const char* directory, const char* name) {
  return std::string("/") + directory + "/" + name;
}

bool gorlax_patch_name_fits(const char* directory, const char* name, const int longest_key, const char* done) {
  const std::size_t length = std::strlen(name);
  if (length == 0) {
    gorlax_patch_say("A patch needs a name: the name is empty; nothing was %s.\n", done);
    return false;
  }
  // The longer of "/PATCH_NAME/D/" + name and "/D/" + name + "/" + key.
  const std::size_t dir = std::strlen(directory);
  const std::size_t name_key = 12 + dir + 1;
  const std::size_t param_key = 1 + dir + 1 + 1 + static_cast<std::size_t>(longest_key);
  const std::size_t room = patch_key_max - (name_key > param_key ? name_key : param_key);
  if (length > room) {
    gorlax_patch_say("The patch name is too long: it has %zu characters, a %s patch name at most %zu; nothing was %s.\n",
           length, directory, room, done);
    return false;
  }
  return true;
}

bool gorlax_patch_load_param(void* result, const int size, const char* name) {
  gtrace("III aa %s\n", gorlax_patch_shown(name).c_str());
  int got = 0;
  void* data = nullptr;
  if (patch_values) {
    const auto found = patch_values->find(name);
    if (found != patch_values->end() && (data = std::malloc(found->second.size() + 1)) != nullptr) {
      std::memcpy(data, found->second.data(), found->second.size());
      got = static_cast<int>(found->second.size());
    }
  } else if (patch_file) {
    data = eet_read(patch_file, name, &got);
  }
  if (!data) got = 0;
  gtrace("III bb %i\n ", got);
  const bool fits = data && got == size;
  if (data && !fits)
    gtrace("%s holds %i bytes where %i belong; it counts as missing.\n", gorlax_patch_shown(name).c_str(), got, size);
  if (fits) std::memcpy(result, data, static_cast<std::size_t>(size));
  std::free(data);
  return fits;
}

void gorlax_patch_save_param(const void* stuff, const int size, const char* name) {
  if (!patch_file || eet_write(patch_file, name, stuff, size, 0) <= 0) {
    gorlax_patch_say("Could not write %s into the patch file.\n", gorlax_patch_shown(name).c_str());
    ++write_errors;
  }
}

int gorlax_patch_write_errors() { return write_errors; }
