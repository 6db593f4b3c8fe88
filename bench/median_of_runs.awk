# Reads the output of several runs of bench/run (one file per run, the same lines in the
# same order) and prints each line once: its medians over the runs (times and ratio), and
# the highest peak memory of any run. The server's lines (tds ...) take each number's
# median in its place, but errors, reruns, clients lost and peak memory their highest,
# the rows stored their lowest.
# Lines that are no measurement pass unchanged.
#
#   awk -f bench/median_of_runs.awk RUN1 RUN2 ...

function median(list, n,    a, i, j, t) {
  n = split(list, a, " ")
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  return a[int((n + 1) / 2)]
}
function max(list,    a, i, n, m) {
  n = split(list, a, " ")
  m = a[1]
  for (i = 2; i <= n; i++) if (a[i] + 0 > m + 0) m = a[i]
  return m
}
function min(list,    a, i, n, m) {
  n = split(list, a, " ")
  m = a[1]
  for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]
  return m
}
FNR == 1 { runs++ }
{
  line = FNR
  if (line > lines) lines = line
  if (match($0, / ours +[0-9.]+ s +baseline /)) {
    label[line] = substr($0, 1, RSTART - 1)
    for (i = 1; i <= NF; i++) {
      if ($i == "ours") ours[line] = ours[line] " " $(i + 1)
      if ($i == "baseline") base[line] = base[line] " " $(i + 1)
      if ($i == "ratio") ratio[line] = ratio[line] " " $(i + 1)
      if ($i == "peak") peak[line] = peak[line] " " $(i + 1)
      if ($i == "(heap") heap[line] = heap[line] " " $(i + 1)
      if ($i == "before") before[line] = before[line] " " $(i + 1)
    }
  } else if ($1 == "tds") {
    tds[line] = $0
    for (i = 1; i <= NF; i++) {
      if (match($i, /[0-9.]+[;,)]?$/) && RSTART > 0 && $i ~ /^([a-z_0-9]+=)?[0-9.]+[;,)]?$/) {
        field[line, i] = field[line, i] " " ($i ~ /=/ ? substr($i, index($i, "=") + 1) : $i) + 0
      }
    }
  } else if (match($0, /^worst (odbc )?ratio [0-9.]+$/)) {
    label[line] = substr($0, 1, length($0) - length($NF) - 1)
    worst[line] = worst[line] " " $NF
  } else {
    text[line] = $0
  }
}
END {
  for (line = 1; line <= lines; line++) {
    if (line in ours) {
      printf "%s ours %8.3f s   baseline %8.3f s   ratio %5.2f   peak %6.1f MiB (heap %5.1f MiB)", label[line], median(ours[line]), median(base[line]), median(ratio[line]), max(peak[line]), max(heap[line])
      if (line in before) printf "   before %8.3f s", median(before[line])
      printf "\n"
    } else if (line in tds) {
      n = split(tds[line], f, " ")
      out = ""
      for (i = 1; i <= n; i++) {
        if ((line, i) in field) {
          key = f[i] ~ /=/ ? substr(f[i], 1, index(f[i], "=")) : ""
          match(f[i], /[;,)]$/)
          tail = RSTART > 0 ? substr(f[i], RSTART) : ""
          worst_of = key ~ /^(errors|deadlock_reruns|clients_off|server_peak_mib|max_ms)=$/
          v = worst_of ? max(field[line, i]) : key == "stored=" ? min(field[line, i]) : median(field[line, i])
          f[i] = key v tail
        }
        out = out (i > 1 ? " " : "") f[i]
      }
      print out
    } else if (line in worst) {
      printf "%s %.2f\n", label[line], median(worst[line])
    } else {
      print text[line]
    }
  }
  printf "(medians of %d runs; peak memory: the highest of any run)\n", runs > "/dev/stderr"
}
