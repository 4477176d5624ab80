#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, then the installed program from
# another folder: every installed file in its place; the desktop entry, the
# AppStream metadata and the manual page pass their validators; the terminal
# menu keeps patches in the working folder and recordings in the folder set
# for them (a shell start), or both in the user data folder (--desktop); the
# window under Xvfb finds every theme file and the background in the prefix.
# Usage: install_run.sh BUILD-DIR
set -uo pipefail
build="$(realpath "$1")"
work="$(mktemp -d)"
source "$(dirname "$0")/xvfb_lib.sh"
trap xvfb_cleanup EXIT
die() {
  echo "FAIL: $*"
  for f in out err; do [ -f "$work/$f" ] && { echo "--- $f (tail)"; tail -20 "$work/$f"; }; done
  exit 1
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || die "cmake --install: $(tail -5 "$work/install.log")"
for f in bin/gorlax share/gorlax/mulbu.edj share/gorlax/slider2.edj share/gorlax/slider4.edj \
         share/gorlax/gorsf1.png share/applications/gorlax.desktop \
         share/icons/hicolor/scalable/apps/gorlax.svg share/metainfo/org.gorlax.Gorlax.metainfo.xml \
         share/man/man1/gorlax.1 share/doc/gorlax/LICENSE; do
  [ -f "$prefix/$f" ] || die "not installed: $f"
done
echo "ok installed files"

# The LV2 bundle in the prefix's libdir/lv2 (lib/lv2, or lib/<multiarch>/lv2).
bundle=$(find "$prefix" -type d -path '*/lv2/gorlax.lv2' | head -1)
[ -n "$bundle" ] || die "gorlax.lv2 not installed"
for f in gorlax.so manifest.ttl gorlax.ttl presets.ttl; do
  [ -f "$bundle/$f" ] || die "not installed: $bundle/$f"
done
LV2_PATH=$(dirname "$bundle") lv2ls 2>/dev/null | grep -qx 'https://gorlax.invalid/lv2' || die "lv2ls does not find the installed plugin"
echo "ok installed LV2 bundle"

desktop-file-validate "$prefix/share/applications/gorlax.desktop" || die "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.gorlax.Gorlax.metainfo.xml" >"$work/as.log" 2>&1 ||
  die "appstreamcli: $(cat "$work/as.log")"
# troff's warnings (undefined macros, lines it cannot fit) go to standard error.
MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/gorlax.1" >"$work/man.txt" 2>"$work/man.err" ||
  die "man -l failed"
[ -s "$work/man.err" ] && die "man -l warns: $(cat "$work/man.err")"
grep -q "testpatch.eet" "$work/man.txt" || die "the manual page lacks its FILES section"
echo "ok validators"

gorlax="$prefix/bin/gorlax"
"$gorlax" --version | grep -qx "gorlax [0-9.]*" || die "--version"

# The terminal menu, fed line by line with a pause for the recording.
menu() {  # folder, then arguments
  local dir="$1"
  shift
  (printf 'rec1\n60\n'; sleep 1; printf '60\nrec0\npasa\nMine\nend\n') |
    (cd "$dir" && exec timeout 60 "$gorlax" "$@") >"$work/out" 2>"$work/err" || die "gorlax $*: status $?"
}
elsewhere="$work/elsewhere" recdir="$work/rec/"
mkdir -p "$elsewhere" "$recdir"
export XDG_DATA_HOME="$work/xdg" HOME="$work/home"
mkdir -p "$HOME"

# A start from a shell: the working folder's store, recordings in /tmp.
menu "$elsewhere" aont
[ -f "$elsewhere/testpatch.eet" ] || die "a shell start kept no testpatch.eet in its working folder"
[ -e "$XDG_DATA_HOME/gorlax" ] && die "a shell start made the user data folder"
written="$(grep -o '/tmp/[A-Za-z]*\.txt written\.' "$work/out" | head -1)"
[ -n "$written" ] || die "no recording in /tmp"
rm -f "${written% written.}"
echo "ok shell start"

# A start from the desktop entry: both in the user data folder.
rm -f "$elsewhere/testpatch.eet"
menu "$elsewhere" --desktop aont
[ -f "$XDG_DATA_HOME/gorlax/testpatch.eet" ] || die "--desktop kept no testpatch.eet in \$XDG_DATA_HOME/gorlax"
[ -e "$elsewhere/testpatch.eet" ] && die "--desktop wrote the store into the working folder"
grep -qF "$XDG_DATA_HOME/gorlax/recordings/" "$work/out" || die "--desktop recorded elsewhere"
ls "$XDG_DATA_HOME/gorlax/recordings/"*.txt >/dev/null 2>&1 || die "no recording in the recordings folder"
# The patch saved there is loaded again from there.
printf 'pali\nend\n' | (cd / && exec timeout 60 "$gorlax" --desktop aont) >"$work/out" 2>"$work/err"
grep -qx "Mine" "$work/out" || die "--desktop from / does not list the patch saved before"
echo "ok desktop start"

# The window from another folder: every theme and the background found.
xvfb_start
(cd "$elsewhere" && exec "$gorlax" aon) </dev/null >"$work/out" 2>"$work/err" &
gorlax_pid=$!
xvfb_wait_window
wait_for "b b b b" 1 100 || die "the window was not built"
kill -TERM "$gorlax_pid"
rc=0
wait "$gorlax_pid" || rc=$?
gorlax_pid=""
[ "$rc" -eq 0 ] || die "the window ended with status $rc"
grep -E "Could not load|not available" "$work/out" && die "a data file was not found"
echo "ok window finds its data files"
