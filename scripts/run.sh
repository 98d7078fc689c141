#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs and starts them under Wine.
# Without a display of your own the programs run on a private Xvfb screen; take a look with
#   import -display "$DISPLAY" -window root screen.png
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAIRON_ROOT"

kairon_install_packages
kairon_build mingw --target Ovix
kairon_wine_start wine-run
kairon_log "display $DISPLAY, Wine prefix $WINEPREFIX"
kairon_log "starting Ovix.exe (the monitor runs hidden; end it with Ctrl+C)"
kairon_log "its settings: $WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Kairon/Kairon.json"
wine build/mingw/monitor/Ovix.exe || true
