// Single values of a patch in the open patch file, and the key layout.
//
// A patch P of the generator with directory word D is the name entry
// "/PATCH_NAME/D/P" (the name with its terminating zero) and one parameter
// entry "/D/P/<key>" per value (a float or int as its 4 bytes, little-endian,
// or an array of floats), written uncompressed and without a cipher. Keys are
// at most patch_key_max characters long.
//
// Interface thread only.
#pragma once

#include <Eet.h>

#include <map>
#include <string>

// The longest key (without its terminating zero): keys fit a buffer of 255.
constexpr int patch_key_max = 254;

// The file that gorlax_patch_load_param and gorlax_patch_save_param use; set
// by the store for the time of one load or save.
extern Eet_File* patch_file;
// Values a load reads instead of patch_file (a factory patch): key -> bytes
// as the file would hold them; null while the file is read.
extern const std::map<std::string, std::string>* patch_values;

// The directory word of a sound function number ("chain" for 1 and 2, ...),
// or null when no generator has the number.
const char* gorlax_patch_directory(const int sound_function);

// "/PATCH_NAME/" + directory + "/" + name, and "/" + directory + "/" + name.
std::string gorlax_patch_name_key(const char* directory, const char* name);
std::string gorlax_patch_base_key(const char* directory, const char* name);

// Whether every key of a patch `name` fits (longest_key: the longest
// parameter key of the generator) and the name is not empty. Otherwise says
// why, ending with "nothing was <done>.", and returns false.
bool gorlax_patch_name_fits(const char* directory, const char* name, const int longest_key, const char* done);

// Reads the entry `name` of patch_file into result when it holds exactly
// `size` bytes and returns true. A missing entry, or one of another size
// (said so), returns false and leaves result alone. Traces "III aa <key>"
// and "III bb <size read>".
bool gorlax_patch_load_param(void* result, const int size, const char* name);

// Writes `size` bytes from stuff as the entry `name` of patch_file,
// uncompressed, replacing an entry of that key. A failed write says so and
// is counted.
void gorlax_patch_save_param(const void* stuff, const int size, const char* name);
// Failed writes since the start of the program.
int gorlax_patch_write_errors();
