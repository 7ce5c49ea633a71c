#!/bin/bash
# install_test.sh CASE PREFIX [CMAKE BUILD_DIR]: one check of an installed tree.
set -u
case_name=$1
prefix=$2
bin=$prefix/bin
data=$prefix/share/murivel

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "$1 not installed: skipped"; exit 77; }; }
# Run from an empty folder so nothing is found by accident in the working folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

case $case_name in
tree)
  cmake=$3
  build=$4
  rm -rf "$prefix"
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
  mkdir -p "$prefix/home"
  for f in bin/murivel bin/murivel-control share/murivel/std.inc share/murivel/help/index.html \
           share/murivel/examples/show.seq share/applications/invalid.murivel.Control.desktop \
           share/metainfo/invalid.murivel.Control.metainfo.xml share/mime/packages/murivel-control.xml \
           share/icons/hicolor/scalable/apps/invalid.murivel.Control.svg \
           share/icons/hicolor/48x48/apps/invalid.murivel.Control.png \
           share/man/man1/murivel.1.gz share/man/man1/murivel-control.1.gz \
           share/bash-completion/completions/murivel share/bash-completion/completions/murivel-control; do
    [[ -e $prefix/$f ]] || fail "not installed: $f"
  done
  # Nothing beside the programs: the data must be found in share/murivel.
  [[ -z $(ls "$bin" | grep -v '^murivel\(-control\)\?$') ]] || fail "extra files in bin: $(ls "$bin")"
  ;;

programs)
  "$bin/murivel" --version | grep -q '^Murivel Control ' || fail "murivel --version"
  # An example by its installed path; std.inc comes from the data folder.
  "$bin/murivel" compile -o "$work/wall_setup.sfb" "$data/examples/wall_setup.seq" ||
    fail "compile of the installed example"
  [[ -s $work/wall_setup.sfb ]] || fail "no image written"
  "$bin/murivel" decode "$work/wall_setup.sfb" | grep -q . || fail "decode"
  # Examples that include a file of their folder compile from that folder.
  (cd "$data/examples" && "$bin/murivel" compile -o "$work/show.sfb" show.seq) ||
    fail "compile of show.seq in the examples folder"
  # Without std.inc the FN_ names are unknown: proof that std.inc was used above.
  if "$bin/murivel" compile --no-std -o "$work/x.sfb" "$data/examples/wall_setup.seq" 2>/dev/null; then
    fail "wall_setup.seq compiled without std.inc"
  fi
  ;;

help)
  need curl
  out=$work/server.out
  "$bin/murivel" help-server --port 0 >"$out" 2>&1 &
  server=$!
  for _ in $(seq 200); do grep -q '^Serving' "$out" && break; sleep 0.05; done
  line=$(head -n1 "$out")
  port=${line##*:}
  port=${port%%/*}
  curl -s -m 10 -o "$work/index.html" "http://127.0.0.1:$port/index.html"
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  [[ $line == "Serving $data/help at http://127.0.0.1:"* ]] || fail "server said: $line"
  cmp -s "$work/index.html" "$data/help/index.html" || fail "index.html not served from the data folder"
  ;;

control)
  "$bin/murivel-control" --help | head -n1 | grep -q '^usage: murivel-control' || fail "--help"
  # Starts with the embedded simulated unit, paints its window and quits.
  MURIVEL_STARTUP_REPORT=1 timeout 60 "$bin/murivel-control" --simulate 2>"$work/err" ||
    { cat "$work/err"; fail "murivel-control did not start"; }
  grep -q '^first-paint-ms' "$work/err" || fail "no first paint: $(cat "$work/err")"
  ;;

metadata)
  need desktop-file-validate
  need appstreamcli
  need update-mime-database
  desktop-file-validate "$prefix/share/applications/invalid.murivel.Control.desktop" ||
    fail "desktop-file-validate"
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/invalid.murivel.Control.metainfo.xml" ||
    fail "appstreamcli validate"
  # The MIME database built from our types maps the three extensions.
  cp -r "$prefix/share/mime" "$work/mime"
  update-mime-database "$work/mime" || fail "update-mime-database"
  for pair in text/x-murivel-sequence:*.seq application/x-murivel-binary-sequence:*.sfb \
              text/x-murivel-buttons:*.efx; do
    grep -qF ":$pair" "$work/mime/globs2" || fail "no glob $pair"
  done
  grep -q '^MimeType=.*text/x-murivel-sequence' "$prefix/share/applications/invalid.murivel.Control.desktop" ||
    fail "desktop entry does not open sequences"
  # Manual pages hold the commands' own help.
  gzip -dc "$prefix/share/man/man1/murivel.1.gz" | grep -q '^\.SS compile' || fail "man page lacks compile"
  gzip -dc "$prefix/share/man/man1/murivel-control.1.gz" | grep -q -- 'simulate' || fail "man page of murivel-control"
  ;;

completion)
  PATH=$bin:$PATH
  source "$prefix/share/bash-completion/completions/murivel"
  complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    if [[ $1 == murivel-control ]]; then _murivel_control; else _murivel; fi
    echo "${COMPREPLY[*]}"
  }
  expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    [[ " $got " == *" $want "* ]] || fail "'$*' completes to '$got', not '$want'"
  }
  expect compile murivel co
  expect help-server murivel help
  expect --no-std murivel compile --no
  expect -o murivel compile -
  expect set murivel settings s
  expect put murivel tftp p
  expect --tftp-port murivel sim --port 5000 --tftp
  [[ -z $(complete_words murivel settings show '') ]] || fail "actions offered after the action"
  touch a.seq b.sfb c.efx d.txt
  got=$(complete_words murivel-control '' | tr ' ' '\n' | sort | xargs)
  [[ $got == "a.seq b.sfb c.efx" ]] || fail "murivel-control offers '$got'"
  expect --simulate murivel-control --s
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
exit 0
