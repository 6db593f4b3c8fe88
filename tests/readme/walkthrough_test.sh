#!/usr/bin/env bash
# walkthrough_test.sh README BUILD_DIR: runs the README's "from nothing to a completed run"
# block as it is written, from a folder whose build/ is BUILD_DIR (the block finds the
# programs there), with a home of its own and no setting of the caller's, and checks
# that it ran to its end and restored what it says it restores.
set -euo pipefail
readme=$1 build=$2
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
awk '/^From nothing to a completed run, by hand/ { found = 1 }
     found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$readme" >"$top/walkthrough.sh"
if [ ! -s "$top/walkthrough.sh" ]; then
  echo "FAIL: no walkthrough block found in $readme"
  exit 1
fi
mkdir "$top/home"
ln -s "$build" "$top/build"
status=0
out=$(cd "$top" && env -i PATH=/usr/bin:/bin HOME="$top/home" bash -e walkthrough.sh 2>"$top/err") ||
  status=$?
if ((status != 0)); then
  echo "FAIL: the walkthrough ended with exit status $status:"
  cat "$top/err"
  exit 1
fi
# What the plan foretold, and what the tables hold afterwards: the staged rows, and the
# ledger row of the staged SQL Server backup.
# The Jet rows print as CSV, the server's in aligned columns; then undo puts back what
# the run kept.
for line in "summary: 4 routes would run" "1,Ada" " *7 shown" " *1 +12\.5000" \
  ".*, staged: Vesk\.mdb, Veskevents\.mdb, System\.mdw, Vesk\.bak" "put back: the SQL Server database Vesk.*"; do
  if ! grep -qxE -- "$line" <<<"$out"; then
    echo "FAIL: the walkthrough's output lacks the line '$line':"
    echo "$out"
    exit 1
  fi
done
grep -qx 'vesk-restore: end: done' "$top/err" || {
  echo "FAIL: the run's record does not end with 'end: done':"
  cat "$top/err"
  exit 1
}
echo "the README's walkthrough ran as written"
