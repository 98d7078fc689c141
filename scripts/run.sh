#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs and starts them under Wine: the
# monitor runs hidden, the manager shows its main window.
# Without a display of your own the programs run on a private Xvfb screen; take a look with
#   import -display "$DISPLAY" -window root screen.png
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAIRON_ROOT"

kairon_install_packages
kairon_build mingw --target Ovix Kairon installer
kairon_log "the setup program: $(ls build/mingw/installer/Kairon-Setup-*.exe 2>/dev/null || echo 'not built (makensis missing)')"
kairon_wine_start wine-run
kairon_log "display $DISPLAY, Wine prefix $WINEPREFIX"
settings_dir="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Kairon"
kairon_log "settings: $settings_dir/Kairon.json"
# As the setup program does: the shipped holiday file, where no holiday file is there yet.
if [ ! -e "$settings_dir/syukujitsu.csv" ]; then
  mkdir -p "$settings_dir"
  cp installer/syukujitsu.csv "$settings_dir/syukujitsu.csv"
  kairon_log "put the shipped holiday file in place: $settings_dir/syukujitsu.csv"
fi
kairon_log "starting Ovix.exe (the monitor, hidden) and Kairon.exe (the manager); Ctrl+C ends both"
wine build/mingw/monitor/Ovix.exe &
wine build/mingw/manager/Kairon.exe &
wait
