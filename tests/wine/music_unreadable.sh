#!/usr/bin/env bash
# A music file that exists but cannot be read ends the patch program through the
# unhandled-error report before its window shows: the report box appears, the main window
# never does, and once the box is confirmed the program ends with exit code 1. Wine run as root
# reads any file, so the program runs as an ordinary user with a prefix of its own.
source "$(dirname "$0")/e2e.bash"

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
user=""
if [ "$(id -u)" -eq 0 ]; then
  user=quillet-e2e
  # The window tests make the same user, maybe at this very moment.
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
    id "$user" >/dev/null 2>&1 || fail "cannot make the user $user"
  mkdir -p "$work/home-$user"
  chown "$user" "$work/home-$user"
fi
run_user=$user
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/install-deps)"

start_x
new_prefix "$user"

dl="$work/dl"
mkdir -p "$dl"
write_test_patch "$work/test.ips"
build_program "$work/test.ips" "$dl/music.exe"
cp "$src/tools/demo/demo.xm" "$dl/music.xm"
[ -n "$user" ] && chown -R "$user" "$dl"
chmod 000 "$dl/music.xm"
if [ -z "$user" ] && [ -r "$dl/music.xm" ]; then
  echo "SKIP: this user can read any file"
  exit 0
fi

start_program "$dl" "$(winpath "$dl/music.exe")" music nowait
box=""
for _ in $(seq 1200); do  # up to 120 s: a loaded machine starts Wine slowly
  box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no report box appeared"
echo "ok: the report box appeared"
xdotool search --onlyvisible --name '^music$' >/dev/null 2>&1 && fail "the main window showed"
echo "ok: the main window did not show"
[ "$(cat "$work/exit-music" 2>/dev/null)" == "" ] || fail "the program ended before the box was confirmed"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key --clearmodifiers Return
expect "exit code after the report" "1" "$(exit_code music)"
