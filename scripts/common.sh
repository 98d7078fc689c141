# Shared by the run and test commands: packages, builds, and a private Wine session under Xvfb.
# Source it; it defines functions only.

KAIRON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KAIRON_PACKAGES=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  nlohmann-json3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  wine wine64 xvfb x11-apps xauth imagemagick fonts-noto-cjk fonts-symbola
  python3 openssl nsis
)

kairon_log() { printf '== %s %s\n' "$(date +%T)" "$*"; }

kairon_install_packages() {
  local missing=() package
  for package in "${KAIRON_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  if ((${#missing[@]})); then
    kairon_log "installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
  fi
}

kairon_build() {  # kairon_build PRESET [cmake --build arguments…]
  local preset=$1
  shift
  kairon_log "building $preset"
  cmake --preset "$preset" -S "$KAIRON_ROOT" >/dev/null
  cmake --build --preset "$preset" "$@"
}

# An Xvfb screen of our own, on the first free display from :90 on. Sessions that start at the
# same time may pick the same number: the one whose server did not get the display's lock file
# goes on to the next.
kairon_xvfb_start() {
  local display=90 tries lock
  while :; do
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    KAIRON_XVFB_PID=$!
    tries=0
    while kill -0 "$KAIRON_XVFB_PID" 2>/dev/null; do
      lock=$({ tr -d ' \n' <"/tmp/.X$display-lock"; } 2>/dev/null || true)
      if [ -e "/tmp/.X11-unix/X$display" ] && [ "$lock" = "$KAIRON_XVFB_PID" ]; then
        export DISPLAY=":$display"
        return 0
      fi
      tries=$((tries + 1))
      if [ $tries -ge 100 ]; then
        kill "$KAIRON_XVFB_PID" 2>/dev/null
        echo "Xvfb did not start" >&2
        return 1
      fi
      sleep 0.1
    done
    wait "$KAIRON_XVFB_PID" 2>/dev/null
    KAIRON_XVFB_PID=
    display=$((display + 1))
  done
}

kairon_wine_environment() {  # kairon_wine_environment PREFIX_PATH
  export WINEPREFIX="$1"
  # No Mono or Gecko download, and no menu entries on this machine for shortcuts made under Wine.
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# The prefix that every session starts from, made once (wineboot takes half a minute) and copied:
# a Japanese font standing in for "Meiryo UI", no Mono or Gecko download. Safe to call from
# sessions that start at the same time: the first makes it, the others wait for it.
KAIRON_WINE_TEMPLATE="$KAIRON_ROOT/build/wine-template"
kairon_wine_template() {
  mkdir -p "$KAIRON_ROOT/build"
  (
    flock 9
    [ -f "$KAIRON_WINE_TEMPLATE/.complete" ] && exit 0
    kairon_log "creating the Wine prefix template $KAIRON_WINE_TEMPLATE"
    rm -rf "$KAIRON_WINE_TEMPLATE"
    mkdir -p "$KAIRON_WINE_TEMPLATE"
    kairon_wine_environment "$KAIRON_WINE_TEMPLATE"
    unset DISPLAY
    KAIRON_XVFB_PID=
    trap kairon_wine_stop EXIT
    wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
    local value
    # Message boxes and title bars use the system's font, whose Japanese fallback is MS UI Gothic;
    # the status sidebar's shield sign is drawn with the emoji font that Windows has.
    for value in 'Meiryo UI=Noto Sans CJK JP' 'MS UI Gothic=Noto Sans CJK JP' 'Segoe UI Emoji=Symbola'; do
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${value%%=*}" /d "${value#*=}" /f </dev/null >/dev/null 2>&1
    done
    # Without a window manager, a managed window makes Wine wait about 2 s whenever it hides.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    kairon_wine_stop
    # The name of the server's socket folder; each copy makes its own.
    rm -f "$KAIRON_WINE_TEMPLATE/wineserver"
    touch "$KAIRON_WINE_TEMPLATE/.complete"
  ) 9>"$KAIRON_ROOT/build/wine-template.lock"
}

# A Wine session under build/PREFIX_NAME, the prefix copied from the template when it does not
# exist yet; Xvfb when no display is given. Everything it starts is stopped by kairon_wine_stop
# (also on exit), so that nothing keeps a pipe open.
kairon_wine_start() {  # kairon_wine_start PREFIX_NAME
  kairon_wine_environment "$KAIRON_ROOT/build/$1"
  KAIRON_XVFB_PID=
  if [ -z "${DISPLAY:-}" ] || [ -n "${KAIRON_FORCE_XVFB:-}" ]; then
    kairon_xvfb_start || return 1
  fi
  trap kairon_wine_stop EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    kairon_wine_template || return 1
    mkdir -p "$WINEPREFIX"
    cp -a "$KAIRON_WINE_TEMPLATE/." "$WINEPREFIX/"
  fi
  setsid wineserver -p </dev/null >/dev/null 2>&1
  setsid wine cmd /c exit </dev/null >/dev/null 2>&1
}

# The Windows form of a path under the tree, as programs under Wine see it (drive Z: is the root).
kairon_wine_path() { printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'; }

kairon_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    # Each wineserver leaves its socket folder, /tmp/wine-XXXXXX/server-<device>-<inode of the
    # prefix>; with the server gone they are empty but for a lock file.
    if [ -d "$WINEPREFIX" ]; then
      local server_dir folder
      server_dir=$(printf 'server-%s-%x' "$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
      for folder in "${TMPDIR:-/tmp}"/wine-*/"$server_dir"; do
        [ -d "$folder" ] || continue
        rm -rf "$folder"
        rmdir "$(dirname "$folder")" 2>/dev/null || true
      done
    fi
  fi
  if [ -n "${KAIRON_XVFB_PID:-}" ]; then
    kill "$KAIRON_XVFB_PID" >/dev/null 2>&1 || true
    wait "$KAIRON_XVFB_PID" 2>/dev/null || true
    KAIRON_XVFB_PID=
  fi
}

# What Wine tests that were killed outright (a ctest time-out, an interruption) left running:
# their servers with the programs, their Xvfb screens and their prefixes. Only while no test runs.
kairon_wine_sessions_stop() {
  local session pid
  for session in "$KAIRON_ROOT"/build/wine-sessions/*/; do
    [ -d "$session" ] || continue
    (
      kairon_wine_environment "${session%/}"
      pid=$(cat "$session/.kairon-xvfb-pid" 2>/dev/null || true)
      if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then kill "$pid" 2>/dev/null || true; fi
      KAIRON_XVFB_PID=
      kairon_wine_stop
    )
    rm -rf "$session"
  done
  rmdir "$KAIRON_ROOT/build/wine-sessions" 2>/dev/null || true
}
