#!/usr/bin/env bash
# installed_unit_test.sh BUILD_DIR SYSTEMD_ANALYZE: installs the build below two prefixes
# into a temporary root each and checks the server's unit there: it runs the program where
# that prefix put it, and systemd-analyze verify finds nothing to say (every key known, the
# program there). The machine's own units stand beside it for the targets it names.
set -euo pipefail
build=$1 analyze=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0
for prefix in /usr /opt/vesk; do
  dest=$root/${prefix//\//_}
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
  unit=$dest/usr/lib/systemd/system/vesk-sqlserver@.service
  [ "$prefix" = /usr ] || unit=$dest$prefix/lib/systemd/system/vesk-sqlserver@.service
  if ! grep -qx "ExecStart=$prefix/bin/vesk-sqlserver --instance %i --listen 127.0.0.1:1433" "$unit"; then
    echo "FAIL: $unit does not run $prefix/bin/vesk-sqlserver:"
    grep ExecStart "$unit" || true
    status=1
    continue
  fi
  mkdir -p "$dest/usr/lib/systemd/system" "$dest/etc/systemd/system"
  cp -rn /usr/lib/systemd/system/. "$dest/usr/lib/systemd/system/" 2>/dev/null || true
  cp "$unit" "$dest/etc/systemd/system/"
  said=$("$analyze" verify --man=no --root="$dest" vesk-sqlserver@QUIRNA.service 2>&1) || status=1
  if [ -n "$said" ]; then
    echo "FAIL: systemd-analyze verify on the unit installed below $prefix:"
    echo "$said"
    status=1
  fi
  for file in lib/sysusers.d/vesk.conf lib/tmpfiles.d/vesk.conf; do
    base=$dest$prefix
    [ -f "$base/$file" ] || { echo "FAIL: $prefix/$file not installed"; status=1; }
  done
done
exit $status
