# Reads `strace -f -ttt -xx -s 48 -e trace=execve,connect,sendto,recvfrom,exit_group` of one
# vesk-restore run through ODBC and prints where its time went: the start (process,
# file checks, driver manager, driver load), then each TDS request in order with the
# client's time before it and the time until its last reply byte, then the exit, and the
# totals by kind. 48 bytes of a request show its packet type and the first words of a
# statement; a login packet's password lies far beyond them.

function hexbyte(s, i) { return substr(s, 4 * i + 3, 2) }
function byte(s, i,    h) {
  h = hexbyte(s, i)
  return 16 * (index("0123456789abcdef", substr(h, 1, 1)) - 1) + index("0123456789abcdef", substr(h, 2, 1)) - 1
}
# The first characters of a SQL batch: 8 bytes of packet header, 22 of ALL_HEADERS, then
# UTF-16LE text.
function batch_text(s,    i, c, out) {
  out = ""
  for (i = 30; 4 * i + 4 <= length(s); i += 2) {
    c = byte(s, i)
    out = out (c >= 32 && c < 127 ? sprintf("%c", c) : "?")
  }
  return out
}
function kind_of(s,    t) {
  t = byte(s, 0)
  if (t == 18) return "prelogin"
  if (t == 16) return "login"
  if (t == 1) return "sql: " batch_text(s) "..."
  if (t == 3) return "rpc"
  if (t == 14) return "transaction request"
  if (t == 7) return "bulk load"
  if (t == 6) return "attention"
  return sprintf("packet type 0x%02x", t)
}
function total(name, ms) {
  if (!(name in sums)) order[++names] = name
  sums[name] += ms
}
function finish(    ms, category) {
  if (!pending) return
  ms = (last_reply - sent) * 1000
  printf "%9.1f ms  %8.1f ms  %8.1f ms  connection %d  %s\n", (sent - start) * 1000, client_ms, ms, conn[pending_fd], pending_kind
  category = pending_kind ~ /^sql|^rpc|^trans|^bulk/ ? "statements (server and network)" : "connecting and logging in (" pending_kind ")"
  total(category, ms)
  pending = 0
  idle_since = last_reply
}

{ t = $2 + 0 }
/ execve\(/ && !start { start = t; idle_since = t; next }
!start { next }
/ connect\(.*AF_INET/ {
  fd = $3; sub(/^connect\(/, "", fd); sub(/,$/, "", fd)
  finish()
  conn[fd] = ++connections
  if (connections == 1) {
    printf "%12s  %11s  %11s  %s\n", "at", "client", "request", "what"
    printf "%9.1f ms  %8.1f ms  %11s  start: process, file checks, driver manager, driver load\n", 0, (t - start) * 1000, ""
    total("start", (t - start) * 1000)
  } else {
    total("client between requests", (t - idle_since) * 1000)
  }
  idle_since = t
  next
}
/ sendto\(/ {
  fd = $3; sub(/^sendto\(/, "", fd); sub(/,$/, "", fd)
  if (!(fd in conn)) next
  if (pending && pending_fd == fd && last_event == "send") next  # the same request, packet 2...
  finish()
  total("client between requests", (t - idle_since) * 1000)
  match($0, /"(\\x[0-9a-f][0-9a-f])+"/)
  pending = 1; pending_fd = fd; sent = t; last_reply = t; client_ms = (t - idle_since) * 1000
  pending_kind = kind_of(substr($0, RSTART + 1, RLENGTH - 2))
  last_event = "send"
  next
}
/ recvfrom\(/ {
  fd = $3; sub(/^recvfrom\(/, "", fd); sub(/,$/, "", fd)
  if (pending && fd == pending_fd) { last_reply = t; last_event = "receive" }
  next
}
/ exit_group\(/ {
  finish()
  printf "%9.1f ms  %8.1f ms  %11s  closing and exit\n", (t - start) * 1000, (t - idle_since) * 1000, ""
  total("closing and exit", (t - idle_since) * 1000)
  printf "totals, %.1f ms in all:\n", (t - start) * 1000
  for (i = 1; i <= names; i++) printf "  %8.1f ms  %s\n", sums[order[i]], order[i]
  exit
}
