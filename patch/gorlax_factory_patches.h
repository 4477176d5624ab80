// The factory patches: named sets of values for every generator that come
// with the program. They are data, listed with the user's patches in the
// store's list and loaded like them, but read-only: they live in this one
// table (patch/gorlax_factory_patches.cpp), not in "testpatch.eet", so they
// cannot be deleted, renamed or overwritten. A user's patch of the same name
// takes precedence (and hides the factory patch until it is deleted).
//
// Each value is given by its key in the patch file ("/<directory>/<name>/
// <key>") and its bytes are made as the file holds them, so that the
// records load a factory patch exactly as a stored one; a later outlet (a
// plugin's presets) can walk the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

struct factory_value {
  const char* key;
  std::vector<float> floats;  // one float, or an array (Samplecast's ten factors)
  bool integer = false;       // a 32-bit int: floats[0], a whole number
};

struct factory_patch {
  const char* directory;  // the generator's patch word
  const char* name;
  const char* sound;      // a line on how it sounds
  std::vector<factory_value> values;
};

// Every factory patch, generator by generator.
const std::vector<factory_patch>& gorlax_factory_patches();
// The factory patch `name` of the generator with that directory, or null.
const factory_patch* gorlax_factory_patch(const char* directory, const std::string& name);
// The entries a patch file would hold for `p`: key -> bytes.
std::map<std::string, std::string> gorlax_factory_entries(const factory_patch& p);
