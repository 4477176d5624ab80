#include "engine/gorlax_user_folders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/gorlax_paths.h"
#include "core/gorlax_trace.h"
#include "media/gorlax_sound_file.h"
#include "record/gorlax_out_txt.h"

std::string gorlax_user_recordings_dir() {
  const std::string data = gorlax_user_data_dir();
  return data.empty() ? "" : data + "/recordings/";
}

int gorlax_use_user_data_folder() {
  const std::string data = gorlax_user_data_dir();
  const std::string recordings = gorlax_user_recordings_dir();
  if (data.empty()) {
    gtrace("The user data folder is unknown (neither XDG_DATA_HOME nor HOME is set); patches stay in the "
           "working folder and recordings in /tmp.\n");
    return -1;
  }
  if (gorlax_make_dirs(recordings) != 0 || chdir(data.c_str()) != 0) {
    gtrace("Cannot use the user data folder %s: %s; patches stay in the working folder and recordings in /tmp.\n",
           data.c_str(), std::strerror(errno));
    return -1;
  }
  if (out_txt_set_dir(recordings.c_str()) != 0)
    gtrace("The recordings folder %s is too long a path; recordings go to /tmp.\n", recordings.c_str());
  return 0;
}

void gorlax_recording_env() {
  if (const char* dir = std::getenv("GORLAX_RECORD_DIR"); dir && *dir) out_txt_choose_dir(dir);
  const char* name = std::getenv("GORLAX_RECORD_FORMAT");
  if (!name || !*name) return;
  sound_format f{};
  if (sound_format_from_name(name, &f))
    out_txt_set_format(f);
  else
    gtrace("GORLAX_RECORD_FORMAT=%.40s is not a recording format (text, wav or flac); recordings stay %s.\n", name,
           sound_format_name(out_txt_format()));
}
