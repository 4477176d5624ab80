// The folders of the user's own files for a start from the desktop entry
// (option --desktop): the user data folder ($XDG_DATA_HOME/gorlax, or
// ~/.local/share/gorlax) becomes the working folder, so that the patch
// store "testpatch.eet" is kept there, and recordings go to its folder
// "recordings". A start from a shell keeps the working folder and /tmp.
#pragma once

#include <string>

// Makes the user data folder and its "recordings" folder (mode 0700), changes
// into the first and points the recorder at the second. Returns 0; when a
// folder cannot be made or entered it says why, leaves the working folder
// and the recorder's folder as they were, and returns -1.
int gorlax_use_user_data_folder();

// The recordings folder of a desktop start, ending with "/" ("" when the user
// data folder is unknown).
std::string gorlax_user_recordings_dir();

// The recordings' folder and format from the environment, after the start's
// own folder rule: GORLAX_RECORD_DIR (an existing, writable folder) and
// GORLAX_RECORD_FORMAT ("text", "wav" or "flac"). A refused value is named
// with the reason, and the recorder keeps what it had.
void gorlax_recording_env();
