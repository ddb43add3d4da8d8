# Shell helpers the scripts share; sourced, never run: . "$(dirname "$0")/lib.sh"
# Sets lib_root (the repository) and lib_self (the script's name as a user types it, e.g. scripts/run).

lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lib_self=$(realpath --relative-to="$lib_root" "$0" 2>/dev/null || echo "$0")

die() { echo "$lib_self: $*" >&2; exit 1; }
bad_usage() { echo "$lib_self: $* (see $lib_self --help)" >&2; exit 2; }

# The script's usage: its comment block after the "#!" line, without the "# ".
usage() { sed -n '2,/^[^#]/p' "$0" | sed -n 's/^# \{0,1\}//p'; }

# --help or -h among the arguments: print the usage and end, before anything is done.
help_if_asked() {
    local arg
    for arg in "$@"; do
        case "$arg" in -h|--help) usage; exit 0 ;; esac
    done
}

# Processes to stop when the script ends (lib_stop_all; the scripts call it from their EXIT trap).
lib_pids=()
stop_later() { lib_pids+=("$1"); }
lib_stop_all() {
    local i
    for ((i = ${#lib_pids[@]} - 1; i >= 0; i--)); do
        # A status from wait is no failure here (set -e would end the trap before the next one).
        kill "${lib_pids[$i]}" 2>/dev/null && wait "${lib_pids[$i]}" 2>/dev/null || true
    done
    lib_pids=()
    return 0
}

# A private X server on a display it picks itself (-displayfd); exports DISPLAY and stops with the script.
#   start_xvfb [WIDTHxHEIGHTxDEPTH]
start_xvfb() {
    local screen=${1:-1280x1024x24} file number pid
    command -v Xvfb >/dev/null || die "Xvfb is missing (scripts/deps test installs it)"
    file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -dpi 96 3>"$file" >/dev/null 2>&1 &
    pid=$!
    stop_later "$pid"
    # The number comes with its newline once the server accepts clients.
    for _ in $(seq 200); do
        [ "$(wc -l <"$file")" -ge 1 ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    number=$(head -n 1 "$file")
    rm -f "$file"
    case "$number" in ''|*[!0-9]*) die "Xvfb did not start" ;; esac
    export DISPLAY=":$number"
    unset WAYLAND_DISPLAY
}

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Whether something answers TCP on 127.0.0.1:PORT.
port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to SECONDS (default 10) for 127.0.0.1:PORT to answer; PID, when given, must stay alive meanwhile.
#   wait_for_port PORT [SECONDS] [PID]
wait_for_port() {
    local port=$1 tenths=$((${2:-10} * 10)) pid=${3:-}
    for _ in $(seq "$tenths"); do
        port_answers "$port" && return 0
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# A browser's login through the portal at 127.0.0.1:PORT; prints the page the portal answers.
#   portal_login PORT USER PASSWORD MAC IP [LINK_ORIG]
portal_login() {
    local args=(-s --max-time 20 -G "http://127.0.0.1:$1/login" --data-urlencode "userlogin=$2"
                --data-urlencode "userpass=$3" --data-urlencode "mac=$4" --data-urlencode "ip=$5"
                --data-urlencode "device=phone")
    [ -z "${6:-}" ] || args+=(--data-urlencode "link-orig=$6")
    curl "${args[@]}"
}

# The password of USER in the listing that `varnel-accounts example` printed (one "USER PASSWORD" a line).
#   listed_password FILE USER
listed_password() { awk -v u="$2" '$1 == u { print $2 }' "$1"; }

# The value of KEY in a "key=value" status file, such as the one scripts/run writes.
#   status_value FILE KEY
status_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# The warnings Qt prints for every offscreen or minimal start, which say nothing about the program:
# filters them out of a stream (the program's standard error).
quiet_qt_noise() {
    grep --line-buffered -v -e '^QStandardPaths: XDG_RUNTIME_DIR not set' \
        -e '^This plugin does not support propagateSizeHints()'
}

# The demo window for the README's pictures: the seven demo accounts in a temporary program directory, a
# router simulator, two clients logged in through the portal once it is up, and scripts/screenshot of the
# window. Needs a build's bin/ folder.
#   demo_screenshot BIN_DIR INTERVAL "SIMULATOR OPTIONS" [scripts/screenshot OPTIONS...]
demo_screenshot() {
    local bin=$1 interval=$2 sim_options=$3 work sim_port portal_port
    shift 3
    for program in varnel-testserver varnel-router-sim varnel-accounts; do
        [ -x "$bin/$program" ] || die "no $bin/$program (build first: scripts/run builds build/)"
    done
    work=$(mktemp -d)
    lib_work=$work
    trap 'lib_stop_all; rm -rf "$lib_work"' EXIT
    cp -r "$bin/www" "$work/www"
    "$bin/varnel-accounts" example "$work/hsaccounts.txt" >"$work/passwords"
    sim_port=$(free_port)
    portal_port=$(free_port)
    # shellcheck disable=SC2086
    "$bin/varnel-router-sim" --listen "127.0.0.1:$sim_port" $sim_options >"$work/sim.log" &
    stop_later $!
    # Two clients log in once the portal is up; the grab waits long enough for the next refresh.
    (
        wait_for_port "$portal_port" 20 || exit 0
        portal_login "$portal_port" USER1 "$(listed_password "$work/passwords" USER1)" aa:bb:cc:00:11:01 \
            192.0.2.11 http://example.test/ >/dev/null
        portal_login "$portal_port" USER4 "$(listed_password "$work/passwords" USER4)" aa:bb:cc:00:11:04 \
            192.0.2.14 http://example.test/ >/dev/null
    ) &
    stop_later $!
    "$lib_root/scripts/screenshot" "$@" "$bin/varnel-testserver" --dir "$work" --address 127.0.0.1 \
        --port "$portal_port" --router-url "http://127.0.0.1:$sim_port" --interval "$interval" --start
}
