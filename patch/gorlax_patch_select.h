// The patch store: the patches of all generators in the Eet file
// "testpatch.eet" in the working directory, found by the generator that is
// selected (current_sound_function) and the patch name.
//
// gorlax_patch_load and gorlax_patch_save work on a file that is open; the
// gorlax_patch_file_* actions open "testpatch.eet" for one action and close
// it again: they read the whole file and open it in memory, and a save
// writes a new file beside it that replaces the old one in one rename, so
// that a save cut short (the program killed, a full disk) leaves the old file
// whole. A save holds an exclusive lock on "testpatch.eet.lock" from before
// it reads the store until the new one is in place, so that saves of several
// programs into one store follow each other; one that cannot get the lock
// within gorlax_patch_lock_seconds saves nothing and says so. A file that
// cannot be read or is no Eet file is reported and left alone: nothing is
// loaded or listed from it, and nothing is saved into it. An empty file
// (0 bytes) is an empty store. A file marked read-only (no write bit) or one
// the user may not write is read but never replaced.
//
// A patch name is any text but the empty one; it may hold "/" and control
// characters and comes back from the list exactly as saved (names are shown
// through gorlax_patch_shown). What an action that fails says is also kept
// in gorlax_patch_message().
//
// Interface thread only; not with the engine lock held.
#pragma once

#include <Eet.h>

#include <string>
#include <vector>

constexpr const char* gorlax_patch_file_name = "testpatch.eet";
constexpr const char* gorlax_patch_lock_name = "testpatch.eet.lock";
constexpr int gorlax_patch_lock_seconds = 3;

// Loads the patch `id` of the current generator from `ef`: 1 loaded; 0 when
// no generator is selected, the name is empty or too long (said so), or the
// file has no such patch ("Patch gibts nich.").
int gorlax_patch_load(Eet_File* ef, const char* id);
// Saves the current generator's values as patch `id` into `ef` (opened for
// writing): 0 written; -1 when no generator is selected or the name is empty
// or too long (said so; nothing is written).
int gorlax_patch_save(Eet_File* ef, const char* id);

// Keeps, in place, the text after the last "/" of the_name. (The list no
// longer cuts names with it: a name may hold "/".)
void strip_name(char* the_name);

// The names of the current generator's patches in "testpatch.eet", in the
// order the file lists them, exactly as saved (the key's whole text after
// "/PATCH_NAME/<directory>/"). Prints "NUM_MATCHES = <count>, <pattern>", and
// "NOTTIN" when there is none (also for a missing or unreadable file).
std::vector<std::string> gorlax_patch_file_list();
// Loads a patch of the current generator from "testpatch.eet", or the
// factory patch of that name when the user has none or the file cannot be
// read (which is said): 1 loaded, 0 not.
int gorlax_patch_file_load(const char* name);
// Saves the current generator's values as a patch into "testpatch.eet":
// 0 a new patch, 1 an existing one overwritten, -1 nothing saved.
int gorlax_patch_file_save(const char* name);

// The current generator's patches as the lists show them: the user's, in
// the file's order, then the factory patches (read-only) whose names no
// user's patch takes. Prints what gorlax_patch_file_list prints.
struct gorlax_patch_listed {
  std::string name;
  bool factory;
};
std::vector<gorlax_patch_listed> gorlax_patch_list_all();
// Deletes the user's patch `name` of the current generator from
// "testpatch.eet", under the lock and through a new file like a save:
// 0 deleted, -1 not (said why; a factory patch is never deleted).
int gorlax_patch_file_delete(const char* name);
// Renames the user's patch `from` of the current generator to `to`, which
// no user's patch of it may have: 0 renamed, -1 not (said why).
int gorlax_patch_file_rename(const char* from, const char* to);
