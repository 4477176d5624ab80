// The run folder that EFL's base library needs before it starts.
//
// Eina's start-up (eina_init, which eet_init and elm_init call) takes the
// user's run folder from $XDG_RUNTIME_DIR, or else makes "$HOME/.run"; when
// that folder cannot be made (a home that is not writable, or no folder at
// all) it prints "FATAL: Cannot create run dir ..." and aborts the process.
// gorlax_run_dir_ready checks this first: where Eina would fail it makes a
// private folder (mode 0700) in $TMPDIR or /tmp and names it in
// XDG_RUNTIME_DIR, so that EFL starts with any home. The folder is removed
// at the end of the program when it is empty.
//
// Call it before any EFL library starts, on the interface thread, before
// other threads run (it may change the environment). Later calls return the
// first answer.
#pragma once

// True when EFL can start; false when no run folder can be had (said so on
// standard output, naming the folders tried).
bool gorlax_run_dir_ready();
