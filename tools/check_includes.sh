#!/usr/bin/env bash
# Fails when a source under src/ includes a folder above its own layer.
# Layers, lowest first (a folder may include its own folder and lower layers):
#   platform, dsp  <-  samples  <-  model  <-  engine  <-  app  <-  processor  <-  ui  <-  plugin
# platform and dsp include nothing else of ours. In the editor, src/ui/widgets and
# src/ui/look know nothing of the kit: they include only src/ui/look and src/ui/widgets.
set -euo pipefail
cd "$(dirname "$0")/../src"

unplaced=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' \
             | grep -vE '^(platform|dsp|samples|model|engine|app|processor|ui|plugin)/' || true)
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
      }
    }
    END {
      if (status == 0) print "include layers: ok"
      exit status
    }'
