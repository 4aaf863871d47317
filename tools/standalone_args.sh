# Sourced by the scripts that measure the built Standalone under Xvfb, with their two
# arguments: sets root, app (the program: the first argument or this build's) and count
# (the second argument or the default given in count_default, a whole number above 0),
# and checks that xvfb-run, the X tools named in x_tools and the program are there.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${1:-$root/build/TamberloMax_artefacts/Release/Standalone/Tamberlo Max}"
count="${2:-$count_default}"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)"; exit 1; }
for tool in $x_tools; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian package x11-utils)"; exit 1; }
done
[ -x "$app" ] || { echo "no Standalone program at $app"; exit 1; }
[[ "$count" =~ ^[0-9]+$ ]] && [ "$count" -gt 0 ] || { echo "$count_name must be a whole number above 0"; exit 1; }
