#!/usr/bin/env bash
# One run of the tests that leaves the machine as it was (`make test`):
#   test_run.sh SOURCE-DIR COMMAND...   runs COMMAND as the run, then checks what is left
#   test_run.sh skip KIND WHAT REASON   from a test script: prints REASON, notes the skip
#
# The run gets a folder of its own, /tmp/zelo-testrun-XXXXXX (the one prefix of the
# tests), and COMMAND gets, with everything it starts:
#   ZELO_TEST_RUN=ID        the mark by which a process of this run is found again
#                           (tmux servers, Xvfb and terminals outlive their starters)
#   ZELO_TEST_RUN_DIR=DIR   the run's folder; skipped cases are noted in DIR/skipped
#   TMPDIR, TMUX_TMPDIR     DIR/tmp, so mktemp, tempfile and tmux sockets land there
# At the end, also when COMMAND failed or was interrupted: the skipped cases are listed
# and counted, a marked process still running is named and ended, the folder goes, and
# the run fails when a process or a mount of it was left, or an entry with the prefix
# stays in /tmp or /dev/shm. First, what an earlier run that was killed left behind (its
# starter gone) is ended and removed: only folders with the prefix that hold a run's
# owner file, only processes with that run's mark.
set -uo pipefail
prefix=zelo-testrun-

# KIND is "root" (needs root; `sudo make test` runs it), "unavailable" (root, but this
# machine withholds a right, such as a mount namespace in a chroot) or "partial" (part
# of a check left out, with the reason).
if [ "${1:-}" = skip ]; then
  [ $# = 4 ] || { echo "usage: test_run.sh skip KIND WHAT REASON" >&2; exit 2; }
  echo "$4 (skipped)"
  if [ -n "${ZELO_TEST_RUN_DIR:-}" ]; then
    printf '%s\t%s\t%s\n' "$2" "$3" "$4" >>"$ZELO_TEST_RUN_DIR/skipped"
  fi
  exit 0
fi

[ $# -ge 2 ] || { echo "usage: test_run.sh SOURCE-DIR COMMAND..." >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
shift

start_time() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null; }

# The processes whose environment carries the mark of run ID.
marked() {
  local entry pid
  for entry in /proc/[0-9]*/environ; do
    pid=${entry#/proc/}
    pid=${pid%/environ}
    grep -qzxF "ZELO_TEST_RUN=$1" "$entry" 2>/dev/null && echo "$pid"
  done
}

# Ends the marked processes of run ID, politely first (Xvfb then removes its lock).
end_marked() {
  local pids pid i
  pids=$(marked "$1")
  [ -n "$pids" ] || return 0
  kill -TERM $pids 2>/dev/null
  for i in 1 2 3 4 5 6 7 8 9 10; do
    pids=$(marked "$1")
    [ -n "$pids" ] || return 0
    sleep 0.3
  done
  for pid in $pids; do
    # Only while it still carries the mark: a number may have been taken again.
    grep -qzxF "ZELO_TEST_RUN=$1" "/proc/$pid/environ" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  done
  return 0
}

# Mount points under a folder, deepest first.
mounts_under() { findmnt -rn -o TARGET | awk -v d="$1" 'index($0, d "/") == 1 || $0 == d' | sort -r; }

# Removes a run's folder; only ever a direct entry of /tmp or /dev/shm with the prefix.
remove_run_folder() {
  local folder=$1 point
  case $folder in /tmp/$prefix?*|/dev/shm/$prefix?*) ;; *) return 1 ;; esac
  [ -d "$folder" ] && [ ! -L "$folder" ] || return 0
  for point in $(mounts_under "$folder"); do umount -l "$point" 2>/dev/null; done
  chmod -R u+rwX "$folder" 2>/dev/null
  rm -rf --one-file-system "$folder"
}

# Whether a folder with the prefix belongs to a run whose starter still runs (another
# clone's `make test`, or a test of this script).
live_run() {
  local pid started
  [ -f "$1/owner" ] && read -r pid started <"$1/owner" 2>/dev/null || return 1
  [ -n "${pid:-}" ] && [ "$(start_time "$pid")" = "${started:-}" ]
}

# What runs that were killed left: their starter is gone (or is another process now).
for folder in /tmp/$prefix* /dev/shm/$prefix*; do
  [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ] && [ -f "$folder/owner" ] || continue
  live_run "$folder" && continue
  id=${folder##*/$prefix}
  echo "removing what an earlier run left: $folder and its processes"
  end_marked "$id"
  remove_run_folder "$folder"
done

mounts_before=$(findmnt -rn -o TARGET,FSTYPE,SOURCE | sort)
run_dir=$(mktemp -d "/tmp/${prefix}XXXXXX") || exit 1
id=${run_dir##*/$prefix}
echo "$$ $(start_time $$)" >"$run_dir/owner"
# Other users may pass through (a case that drops to nobody reaches its own folder
# below); the temporary folder is for anyone, as /tmp is.
chmod 0711 "$run_dir"
mkdir -m 1777 "$run_dir/tmp"
: >"$run_dir/skipped"
chmod 0666 "$run_dir/skipped"

# In the foreground, so that Ctrl-C reaches the run as it would without this script;
# the clean-up below then runs all the same.
# (A handler, not an ignored signal: the run's programs get the default back.)
trap : INT TERM HUP
ZELO_TEST_RUN=$id ZELO_TEST_RUN_DIR=$run_dir TMPDIR=$run_dir/tmp TMUX_TMPDIR=$run_dir/tmp "$@"
status=$?
trap - INT TERM HUP

echo
echo "=== after the run"
failures=0
skips=$(sort -u "$run_dir/skipped")
count_of() { grep -c "^$1	" <<<"$skips"; }
list_of() { grep "^$1	" <<<"$skips" | cut -f2- | sed 's/\t/: /; s/^/  /'; }
if [ -n "$skips" ]; then
  n=$(count_of root)
  if [ "$n" != 0 ]; then
    echo "$n case(s) or parts skipped: they need root; \`sudo make test\` runs them:"
    list_of root
  fi
  n=$(count_of partial)
  if [ "$n" != 0 ]; then
    echo "$n check(s) partly skipped:"
    list_of partial
  fi
  n=$(count_of unavailable)
  if [ "$n" != 0 ]; then
    ci_note=" (with CI=true this fails the run)"
    [ "${CI:-}" = true ] && ci_note="; with CI=true this fails the run" && failures=$((failures + 1))
    echo "$n case(s) not run: this machine withholds a right that even root needs for them" \
      "(a mount namespace, as in a chroot or container)$ci_note:"
    list_of unavailable
  fi
else
  echo "no case skipped"
fi

left=$(marked "$id")
if [ -n "$left" ]; then
  echo "FAIL: processes of the run still running (now ended):" >&2
  for pid in $left; do echo "  $pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" >&2; done
  end_marked "$id"
  failures=$((failures + 1))
fi

ours=$(mounts_under "$run_dir"; mounts_under "$source_dir")
if [ -n "$ours" ]; then
  echo "FAIL: mounts of the run on the machine (now unmounted where allowed):" >&2
  sed 's/^/  /' <<<"$ours" >&2
  failures=$((failures + 1))
fi
remove_run_folder "$run_dir"
mounts_after=$(findmnt -rn -o TARGET,FSTYPE,SOURCE | sort)
if [ "$mounts_after" = "$mounts_before" ]; then
  echo "mounts: as before the run"
elif [ -z "$ours" ]; then
  echo "mounts changed during the run, none under its folders or the clone (another program's):"
  diff <(echo "$mounts_before") <(echo "$mounts_after") | grep '^[<>]' | sed 's/^/  /'
fi

stale=$(for entry in /tmp/$prefix* /dev/shm/$prefix*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  live_run "$entry" || echo "$entry"
done)
if [ -n "$stale" ]; then
  echo "FAIL: entries with the tests' prefix are left:" >&2
  sed 's/^/  /' <<<"$stale" >&2
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "nothing of the run is left: no process, no mount, no file"

# As root in a user's clone (sudo make test): what the run made there goes back to the
# clone's owner, who can then remove it.
if [ "$(id -u)" = 0 ]; then
  owner=$(stat -c %u:%g "$source_dir")
  if [ "$owner" != 0:0 ]; then
    find "$source_dir" -xdev -uid 0 -exec chown -h "$owner" {} +
  fi
fi

[ "$status" = 0 ] && [ "$failures" != 0 ] && status=1
exit "$status"
