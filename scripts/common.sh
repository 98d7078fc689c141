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

kairon_log() { printf '== %s\n' "$*"; }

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

# A Wine prefix of our own under build/, created on demand, with a Japanese font standing in
# for "Meiryo UI" and no Mono or Gecko download; Xvfb when no display is given. Everything it
# starts is stopped by kairon_wine_stop (also on exit), so that nothing keeps a pipe open.
kairon_wine_start() {  # kairon_wine_start PREFIX_NAME
  export WINEPREFIX="$KAIRON_ROOT/build/$1"
  # No Mono or Gecko download, and no menu entries on this machine for shortcuts made under Wine.
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  KAIRON_XVFB_PID=
  if [ -z "${DISPLAY:-}" ] || [ -n "${KAIRON_FORCE_XVFB:-}" ]; then
    local display=90
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    KAIRON_XVFB_PID=$!
    export DISPLAY=":$display"
    local tries=0
    until [ -e "/tmp/.X11-unix/X$display" ]; do
      tries=$((tries + 1))
      [ $tries -lt 100 ] || { echo "Xvfb did not start" >&2; return 1; }
      sleep 0.1
    done
  fi
  trap kairon_wine_stop EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    kairon_log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Meiryo UI' /d 'Noto Sans CJK JP' /f </dev/null >/dev/null 2>&1
    # Message boxes and title bars use the system's font, whose Japanese fallback is MS UI Gothic.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d 'Noto Sans CJK JP' /f </dev/null >/dev/null 2>&1
    # The status sidebar's shield sign is drawn with the emoji font that Windows has.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI Emoji' /d 'Symbola' /f </dev/null >/dev/null 2>&1
    # Without a window manager, a managed window makes Wine wait about 2 s whenever it hides.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wineserver -w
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
