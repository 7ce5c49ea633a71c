#!/bin/sh
# Writes a help2man include file with one subsection per sub-command of the
# command-line tool, taken from the tool's own help: murivel-commands.sh PROGRAM
set -e
program=$1
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
echo '[COMMANDS]'
"$program" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' |
while read -r command; do
  echo ".SS $command"
  echo '.nf'
  "$program" "$command" --help | roff
  echo '.fi'
done
cat <<'END'
[FILES]
.TP
.I ~/Documents/Dezadoruvuzuvov/Murivel.ini
the settings, in the project folder of the documents folder (XDG_DOCUMENTS_DIR)
.TP
.I /usr/share/murivel/
the standard include file std.inc, the help pages and the example sequences
(share/murivel under another installation prefix; beside the program when it
runs from a build tree)
[SEE ALSO]
.BR murivel-control (1)
END
