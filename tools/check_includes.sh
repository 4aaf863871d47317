#!/usr/bin/env bash
# Fails when a source under src/ includes a folder above its own layer.
# Layers, lowest first (a folder may include its own folder and lower layers):
#   platform, dsp  <-  samples  <-  model  <-  engine  <-  app  <-  processor  <-  ui  <-  plugin
# platform and dsp include nothing else of ours. The editor's folders have their own
# order, lowest first:
#   look  <-  widgets  <-  window, controls  <-  pads, library  <-  main
# look and widgets know nothing of the kit: they include only src/ui/look and
# src/ui/widgets. window (what deals with the window system) knows nothing of the kit
# either: it includes only look, widgets and itself. window and controls stand side by
# side, as do pads and library; neither of a pair includes the other.
set -euo pipefail
cd "$(dirname "$0")/../src"

unplaced=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' \
             | grep -vE '^(platform|dsp|samples|model|engine|app|processor|plugin)/|^ui/(look|widgets|window|controls|pads|library|main)/' || true)
if [ -n "$unplaced" ]; then
  echo "not in a layer folder:"
  echo "$unplaced"
  exit 1
fi

grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' --include='*.h' --include='*.cpp' . \
  | awk '
    BEGIN {
      rank["platform"] = 0; rank["dsp"] = 0; rank["samples"] = 1; rank["model"] = 2; rank["engine"] = 3
      rank["app"] = 4; rank["processor"] = 5; rank["ui"] = 6; rank["plugin"] = 7
      room["look"] = 0; room["widgets"] = 1; room["window"] = 2; room["controls"] = 2
      room["pads"] = 3; room["library"] = 3
      room["main"] = 4
      status = 0
    }
    {
      file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
      included = $0; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
      split(file, f, "/"); split(included, t, "/")
      own = f[1]; target = t[1]
      if (!(target in rank)) next
      if (target != own && rank[target] >= rank[own]) {
        print file ": includes " included ", a folder above or beside its own layer (" own ")"
        status = 1
      } else if (own == "ui" && (f[2] == "widgets" || f[2] == "look") && included !~ /^ui\/(widgets|look)\//) {
        print file ": includes " included "; ui/" f[2] " knows nothing else of ours"
        status = 1
      } else if (own == "ui" && f[2] == "window" && included !~ /^ui\/(widgets|look|window)\//) {
        print file ": includes " included "; ui/window knows nothing of the kit"
        status = 1
      } else if (own == "ui" && target == "ui" && f[2] != t[2] && (!(t[2] in room) || room[t[2]] >= room[f[2]])) {
        print file ": includes " included ", an editor folder above or beside its own (ui/" f[2] ")"
        status = 1
      }
    }
    END {
      if (status == 0) print "include layers: ok"
      exit status
    }'
