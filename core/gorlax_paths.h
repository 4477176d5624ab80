// Where gorlax's files lie, whatever the working folder.
//
// Data files (theme .edj files, the background image) are read from one
// folder: GORLAX_DATA_DIR when that is set (tests point it at a folder of
// their own), else the folder of the running executable when the file lies
// there (the build tree), else the data folder of the prefix the program is
// installed in (<bin>/../share/gorlax, whatever prefix `cmake --install`
// was given), else the configured prefix's (<prefix>/share/gorlax).
//
// The user's own files (patches, recordings) go to the working folder when
// gorlax is started from a shell, and to the user data folder
// ($XDG_DATA_HOME/gorlax, or ~/.local/share/gorlax) when it is started from
// its desktop entry (see engine/gorlax_user_folders.h).
#pragma once

#include <string>

// The full path of the data file `name` ("mulbu.edj"). When it exists in no
// folder, the path where the installed program would look for it, so that
// a message about it names a real place.
std::string gorlax_data_file(const char* name);

// The folder of the running executable (from /proc/self/exe), "" when it
// cannot be read.
std::string gorlax_executable_dir();

// $XDG_DATA_HOME/gorlax when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/gorlax (HOME from the password database when unset);
// "" when neither is known.
std::string gorlax_user_data_dir();

// Makes the folder and every missing folder above it (new ones with mode
// 0700). Returns 0, or -1 with errno set.
int gorlax_make_dirs(const std::string& dir);
