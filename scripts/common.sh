# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

ensure_deps() {
  local need=0
  for tool in cmake ninja g++ pkg-config; do
    command -v "$tool" >/dev/null 2>&1 || need=1
  done
  [ -f /usr/include/gtest/gtest.h ] || need=1
  [ -f /usr/include/benchmark/benchmark.h ] || need=1
  [ -f /usr/include/zlib.h ] || need=1
  [ -f /usr/include/zstd.h ] || need=1
  pkg-config --exists Qt6Widgets 2>/dev/null || [ -d /usr/include/x86_64-linux-gnu/qt6/QtWidgets ] || need=1
  pkg-config --exists sdl2 2>/dev/null || need=1
  # The desktop tests: a private X server, typed keys, keyboard layouts, window dumps, Xlib,
  # a window manager.
  for tool in Xvfb xdotool setxkbmap xwd openbox; do
    command -v "$tool" >/dev/null 2>&1 || need=1
  done
  [ -f /usr/include/X11/Xlib.h ] || need=1
  # What a key of a layout types (the desktop's keys and the typing tests).
  pkg-config --exists xkbcommon 2>/dev/null || need=1
  # The install test checks the desktop entry.
  command -v desktop-file-validate >/dev/null 2>&1 || need=1
  if [ "$need" -eq 1 ]; then
    "$root/scripts/install-deps.sh"
  fi
}

# build DIR [cmake options...]
build() {
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCPC_LTO_JOBS="${CPC_JOBS:-auto}" "$@" >/dev/null
  cmake --build "$dir" -j "${CPC_JOBS:-$(nproc)}"
}
