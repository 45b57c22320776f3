# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ensure_deps() {
    local missing=() pkg
    while read -r pkg; do
        pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
        [ -n "$pkg" ] || continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < "$ROOT/scripts/deps.txt"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

build() {
    local preset=${1:-default}
    # CI treats warnings as errors; developers get them as warnings.
    local werror=OFF
    [ -z "${CI:-}" ] || werror=ON
    cmake --preset "$preset" -DPELMORA_WERROR=$werror >/dev/null
    cmake --build --preset "$preset"
}

# Starts Xvfb with openbox on a free display number and exports DISPLAY; both are stopped when
# the calling script exits.
start_virtual_display() {
    local display=:$((90 + RANDOM % 400))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    VD_XVFB=$!
    trap 'kill ${VD_WM:-} $VD_XVFB 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    DISPLAY=$display openbox >/dev/null 2>&1 &
    VD_WM=$!
    sleep 0.5
    export DISPLAY=$display
}

# The programs of the default build, for the whole-program scripts.
BIN="$ROOT/build/default"
TOOL="$BIN/src/app/pelmora-tool"
PROGRAM="$BIN/src/app/pelmora"
SIM="$BIN/tools/ewus-sim/ewus-sim"
PEERS="$ROOT/tests/support/peers"

# A throw-away CA (ca.pem) and a certificate for 127.0.0.1 signed by it (server.pem, server.key) in
# DIR, valid for a day.
make_test_ca() {
    local dir=$1 cn=${2:-Pelmora test CA}
    (
        cd "$dir"
        local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
        openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 1 -subj "/CN=$cn" 2>/dev/null
        openssl req "${key[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
        echo "subjectAltName=IP:127.0.0.1,DNS:localhost" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 \
            -extfile server.ext 2>/dev/null
    )
}
