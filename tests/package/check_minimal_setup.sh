#!/usr/bin/env bash
# `make run` from a fresh clone on a machine that has only the packages the README
# lists for it (cmake, a C++ compiler), as root:
#   check_minimal_setup.sh SOURCE-DIR
# In a private mount namespace, the programs, headers and libraries of the packages
# that only `make test` and `make deb` need are gone (clang and its runtime,
# GoogleTest, python3, tmux, the terminals, the linters, dpkg-dev, file), and apt-get
# refuses, so that a probe that still asked for one of them fails. `make install`
# there must put its three files; then a tmux server outside that namespace is the
# sysop's terminal for `make run`: the list must show, Esc must end zelo, and make
# must exit 0. CMake's cache must not know of GoogleTest, Python, tmux
# or clang: nothing looked for them.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
skip() { "$source_dir/tests/support/test_run.sh" skip "$1" check-minimal-setup "$2"; exit 0; }
[ "$(id -u)" = 0 ] ||
  skip root "needs root: hides the test packages from a fresh clone in a private mount namespace"
# Where root may not make one (a chroot, a container without the right), say why.
if ! problem=$(unshare --mount --propagation private true 2>&1); then
  [[ "$problem" == *propagation* ]] && problem+=" (/ is not a mount point, as in a chroot)"
  skip unavailable "cannot run here, even as root: no private mount namespace: $problem"
fi
scratch=$(mktemp -d)
socket="zelo-minimal-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"  # tmux leaves its socket behind
  rm -rf "$scratch"
}
trap cleanup EXIT

git clone -q "$source_dir" "$scratch/clone"

# Runs inside the namespace. Each folder that loses an entry gets an overlay, so the
# entry is gone (not merely emptied) while the rest of the machine stays as it is.
cat >"$scratch/inner.sh" <<'INNER'
set -u
scratch=$1
# Only ever in a mount namespace of its own: what it removes, it removes from a view.
[ "$(readlink /proc/self/ns/mnt)" != "$2" ] || exit 89
hidden="/usr/bin/clang* /usr/bin/llvm-* /usr/lib/llvm-* /usr/bin/tmux /usr/bin/python3*
  /usr/lib/python3* /usr/bin/strace /usr/bin/setfacl /usr/bin/getfacl /usr/bin/setfattr
  /usr/bin/getfattr /usr/bin/mandoc /usr/bin/groff /usr/bin/xterm /usr/bin/urxvt*
  /usr/bin/pterm /usr/bin/sakura /usr/bin/st /usr/bin/stterm /usr/bin/kitty /usr/bin/alacritty
  /usr/bin/screen /usr/bin/Xvfb /usr/bin/xdotool /usr/bin/xwd /usr/bin/dpkg-shlibdeps /usr/bin/file
  /usr/include/gtest /usr/include/gmock /usr/src/googletest /usr/src/gtest /usr/src/gmock
  /usr/lib/*-linux-gnu/libgtest* /usr/lib/*-linux-gnu/libgmock*
  /usr/lib/*-linux-gnu/cmake/GTest /usr/lib/*-linux-gnu/cmake/GMock
  /usr/lib/*-linux-gnu/pkgconfig/gtest* /usr/lib/*-linux-gnu/pkgconfig/gmock*"
layers=$scratch/layers
mkdir -p "$layers" && mount -t tmpfs none "$layers" || exit 90
declare -A overlaid=()
count=0
overlay() {
  [ -n "${overlaid[$1]:-}" ] && return 0
  count=$((count + 1))
  mkdir -p "$layers/$count/lower" "$layers/$count/upper" "$layers/$count/work"
  mount --bind "$1" "$layers/$count/lower" &&
    mount -t overlay overlay \
      -o "lowerdir=$layers/$count/lower,upperdir=$layers/$count/upper,workdir=$layers/$count/work" \
      "$1" || exit 91
  overlaid[$1]=1
}
# Never delete anything but inside an overlay of this namespace. One overlay for each
# of /usr/bin, /usr/lib, ...: overlays do not stack deeper than two.
remove() {
  local folder
  folder=$(cut -d/ -f1-3 <<<"$1")
  [ "$folder" != /usr ] && [ "${folder#/usr/}" != "$folder" ] || exit 92
  overlay "$folder"
  [ "$(findmnt -n -o FSTYPE -M "$folder")" = overlay ] || exit 92
  rm -rf "$1" || exit 92
}
for path in $hidden; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  remove "$path"
done
# Python from outside /usr, where PATH may find it first.
if [ -d /root/.pyenv ]; then mount -t tmpfs none /root/.pyenv || exit 93; fi
# A probe that still wanted a package ends here, and the log says so.
remove /usr/bin/apt-get
printf '#!/bin/sh\necho "apt-get was asked: $*" >&2\nexit 1\n' >/usr/bin/apt-get
chmod 755 /usr/bin/apt-get
hash -r
echo "HIDDEN: clang=$(command -v clang++ || echo none) python3=$(command -v python3 || echo none)" \
  "tmux=$(command -v tmux || echo none) gtest=$(ls -d /usr/include/gtest 2>/dev/null || echo none)"
cd "$scratch/clone" || exit 94
make install PREFIX=/usr DESTDIR="$scratch/stage" >"$scratch/install.log" 2>&1
echo "INSTALL=$? $(cd "$scratch/stage" 2>/dev/null && find . -type f | sort | tr '\n' ' ')" \
  >"$scratch/install.result"
make run >"$scratch/make.log" 2>&1
echo "EXIT=$?"
INNER

# The pane stays after its command ends, from the start, so that a message of a command
# that fails at once is still there to be shown.
echo "set-option -g remain-on-exit on" >"$scratch/tmux.conf"
tmux -L "$socket" -f "$scratch/tmux.conf" new-session -d -x 80 -y 25 \
  "unshare --mount --propagation private -- bash $scratch/inner.sh $scratch $(readlink /proc/self/ns/mnt)"
screen() { tmux -L "$socket" capture-pane -p -t 0; }
wait_for() {
  local deadline=$((SECONDS + $2))
  until screen | grep -qF -- "$1"; do
    if [ $SECONDS -gt $deadline ] ||
       [ "$(tmux -L "$socket" display-message -p -t 0 '#{pane_dead}')" = 1 ]; then
      echo "FAIL: waiting for '$1'; the pane shows:" >&2
      screen | grep -v '^$' >&2
      [ -f "$scratch/make.log" ] && tail -n 20 "$scratch/make.log" >&2
      exit 1
    fi
    sleep 0.2
  done
}
# A release build from nothing: minutes on a small machine.
wait_for " File Areas " 900
echo "make run shows the area list:"
screen | head -n 6
tmux -L "$socket" send-keys -t 0 Escape
wait_for "EXIT=" 60
screen | grep -m1 "^HIDDEN:"
cat "$scratch/install.result"
expected="INSTALL=0 ./usr/bin/zelo ./usr/share/doc/zelo/copyright ./usr/share/man/man1/zelo.1.gz"
grep -qxF "$expected " "$scratch/install.result" || {
  echo "FAIL: make install without the test packages" >&2
  cat "$scratch/install.log" >&2
  exit 1
}
screen | grep -q "EXIT=0" || { echo "FAIL: make run did not exit 0" >&2; screen >&2; exit 1; }
if grep -q "apt-get was asked" "$scratch/make.log"; then
  echo "FAIL: make run asked apt-get for a package" >&2
  exit 1
fi
cache=$scratch/clone/build/release/CMakeCache.txt
if grep -E "^[^/#]*(GTest|GMock|Python|TMUX|clang)" "$cache"; then
  echo "FAIL: the release build looked for test tools (above)" >&2
  exit 1
fi
echo "make run from a fresh clone without the test packages: list shown, exit 0;" \
  "CMake looked for no GoogleTest, Python, tmux or clang"
