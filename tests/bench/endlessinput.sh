#!/bin/sh
# Runs a command in an empty folder of its own with a standard input that stays open and never
# gives a byte, as a terminal nobody types into: a program that reads it waits for ever. The folder,
# the input's writer and, at a time-out, the command go with the script.
set -u
folder=$(mktemp -d) || exit 1
writer=
command=
trap 'for p in $command $writer; do kill "$p" 2>/dev/null; done; rm -rf "$folder"' EXIT
trap 'exit 143' HUP INT TERM
mkdir "$folder/work" && mkfifo "$folder/input" || exit 1
sleep 3600 >"$folder/input" &
writer=$!
cd "$folder/work" || exit 1
# In the background, so that the script hears a time-out's signal while the command runs.
"$@" <"$folder/input" &
command=$!
wait "$command"
status=$?
command=
exit "$status"
