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
kairon_log "settings: $WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Kairon/Kairon.json"
kairon_log "starting Ovix.exe (the monitor, hidden) and Kairon.exe (the manager); Ctrl+C ends both"
wine build/mingw/monitor/Ovix.exe &
wine build/mingw/manager/Kairon.exe &
wait
