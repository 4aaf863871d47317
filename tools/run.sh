#!/usr/bin/env bash
# Installs what is missing, builds the instrument, installs the VST3 and LV2
# bundles for the current user and starts the Standalone instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
BUILD_DIR=build-release bash tools/build.sh -DTAMBERLO_TESTS=OFF -DTAMBERLO_BENCH=OFF -DTAMBERLO_RT_CHECKS=OFF
artefacts="build-release/TamberloMax_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tamberlo Max.vst3" "$HOME/.lv2/Tamberlo Max.lv2"
cp -r "$artefacts/VST3/Tamberlo Max.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tamberlo Max.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.vst3/Tamberlo Max.vst3 and $HOME/.lv2/Tamberlo Max.lv2"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the Standalone instrument is at $artefacts/Standalone/Tamberlo Max"
  exit 0
fi
exec "$artefacts/Standalone/Tamberlo Max"
