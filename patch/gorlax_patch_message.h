// What the patch store tells the user, and patch names made safe to show.
//
// Every message of an action that fails (a save refused, a patch not found,
// a store that cannot be read) goes through gorlax_patch_say: it is printed
// like any trace line and also kept, so that the window can show the same
// text where the user looks. Each action of the store begins by clearing it.
//
// Names come from files that someone else may have made: before a name (or
// a key holding one) is printed or put on a label, gorlax_patch_shown turns
// control characters and bytes that are no UTF-8 into visible escapes, so
// that no escape sequence from a file reaches the terminal.
//
// Interface thread only.
#pragma once

#include <string>
#include <string_view>

// Prints the message (a whole line, ending in "\n") and keeps it.
void gorlax_patch_say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The lines said since the last clear ("" when the last action went well).
const std::string& gorlax_patch_message();
void gorlax_patch_message_clear();

// `name` as it may be shown: the C0 controls and DEL as "\xHH", the C1
// controls (U+0080 ... U+009F) as "\u00HH", every byte that is not part of a
// valid UTF-8 character as "\xHH"; everything else (a backslash too) as it is.
std::string gorlax_patch_shown(std::string_view name);
