#!/bin/sh
# Loads the help server with wrk: a 10 KiB page, 50 concurrent clients, each
# request on a new connection (the server closes every connection).
# Usage: bench/help_server_bench.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-10}
tool="$build/bin/murivel"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

root=$(mktemp -d)
out=$(mktemp)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$root" "$out"
}
trap cleanup EXIT INT TERM

head -c 10240 /dev/zero | tr '\0' 'x' > "$root/page.htm"
"$tool" help-server --root "$root" --port 0 > "$out" &
server=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  grep -q 'http://' "$out" && break
  sleep 0.2
done
url=$(sed -n 's|.* at \(http://[^ ]*\)$|\1|p' "$out")
[ -n "$url" ] || { echo "help server did not start" >&2; exit 1; }

# wrk counts a "read" socket error for every connection the server closes
# after a complete reply (an HTTP/1.1 reply without "Connection: close" looks
# persistent to it); the script below counts the replies that really failed.
cat > "$root/check.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) bad = 0 end
function response(status, headers, body)
  if status ~= 200 or #body ~= 10240 then bad = bad + 1 end
end
function done(summary, latency, requests)
  local failed = 0
  for _, t in ipairs(threads) do failed = failed + t:get("bad") end
  io.write(string.format("Failed replies (not 200 with the whole page): %d\n", failed))
  io.write(string.format("Connect errors: %d, timeouts: %d\n", summary.errors.connect,
                         summary.errors.timeout))
end
LUA
wrk -t2 -c50 -d"${seconds}s" -H 'Connection: close' -s "$root/check.lua" "${url}page.htm"
