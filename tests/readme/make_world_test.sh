#!/usr/bin/env bash
# make_world_test.sh BUILD_DIR: scripts/make-world with as many rows as a reader may ask
# for: every statement it sends must be one the stand-in takes (a server takes at most
# 1000 row values in one INSERT), and each big table must hold the rows asked for.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
rows=20000
if ! out=$(env -i PATH=/usr/bin:/bin HOME="$top" VESKDB="$build/tools/veskdb/veskdb" \
  bash "$here/scripts/make-world" "$top/world" "$rows" 2>&1); then
  echo "FAIL: make-world with $rows rows failed:"
  echo "$out"
  exit 1
fi
count() {
  env -i PATH=/usr/bin:/bin VESK_INSTANCES="$top/world/instances" \
    "$build/tools/veskdb/veskdb" sql -d "$1" -h -1 -W -Q "SELECT COUNT(*) FROM $2"
}
for check in "Veskback accounts $((rows / 20 + 1))" "Veskback ledger $((rows / 2))" \
  "Vesk accounts $((rows / 20 + 1))" "Vesk ledger $((rows / 2))"; do
  read -r db table expected <<<"$check"
  got=$(count "$db" "$table")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $db.$table holds '$got' rows, not $expected"
    exit 1
  fi
done
echo "make-world made a world of $rows rows"
