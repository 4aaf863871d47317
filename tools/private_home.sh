# Sourced by scripts that start the built program: a private, temporary HOME holding
# every folder the program writes to, removed when the script exits.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export RMX_DATA_DIR="$home/rmx-data" RMX_KIT_DIR="$home/kits" RMX_EXPORT_DIR="$home/export"
export RMX_LOG_DIR="$home/logs" RMX_TRASH_DIR="$home/trash"
