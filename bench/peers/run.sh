#!/usr/bin/env bash
# Times the tag library against TagLib and mutagen over one library of N files built from the corpus:
# reading every file's items, pictures and stream attributes, and setting every file's title (a change
# that fits the padding), cold (page cache dropped, where this machine allows it) and warm, with the
# peak memory of each run. The command line runs beside them ("cli"): `bexo-tag show --json` over
# every file, and `bexo-tag edit --set TITLE=...` over every file, one process each.
#
# Usage: bench/peers/run.sh [N]        (N = 5000 files by default)
# The write runs also cover the in-place set (the files whose tags have room for the title) and,
# for reference, the tag library with fsync made a no-op.
# Environment: RUNS (timed runs of each case, default 3; best and median are printed),
#              WRITE_RUNS (timed runs of each write case, default RUNS),
#              BEXO_CORPUS (default /work/shared/corpus or ../shared/corpus), BENCH_DIR (scratch folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
n_files="${1:-5000}"
runs="${RUNS:-3}"
# Every write syncs in the tag library; on a busy disk the write cases take far longer than the reads.
write_runs="${WRITE_RUNS:-$runs}"
corpus="${BEXO_CORPUS:-$root/../shared/corpus}"
[[ -d "$corpus" ]] || corpus=/work/shared/corpus

BEXO_WITH_UI=0 scripts/install-deps.sh --bench

# ---- Drivers ----------------------------------------------------------------------------------------
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
build="$root/build/release"
if [[ ! -f "$build/CMakeCache.txt" ]]; then cmake --preset release -DBEXO_BUILD_UI=OFF >/dev/null; fi
cmake --build "$build" --target bench_tags bexo-tag >/dev/null
ours="$build/bench_tags"
cli="$build/bexo-tag"
taglib="$build/bench_taglib_driver"
if [[ ! -x "$taglib" || bench/peers/taglib_driver.cpp -nt "$taglib" ]]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 -o "$taglib" bench/peers/taglib_driver.cpp $(pkg-config --cflags --libs taglib)
fi
mutagen=(/usr/bin/python3 "$root/bench/peers/mutagen_driver.py")
# For reference only: the tag library with fsync turned into a no-op, to show what the durable
# in-place write costs (the peers do not sync).
nosync="$build/bench_nosync.so"
nosync_src='int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }'
if [[ ! -f "$nosync" || "$(cat "$build/bench_nosync.c" 2>/dev/null)" != "$nosync_src" ]]; then
  printf '%s\n' "$nosync_src" >"$build/bench_nosync.c"
  gcc -shared -fPIC -O2 -o "$nosync" "$build/bench_nosync.c"
fi

# ---- The library -------------------------------------------------------------------------------------
# Of every 100 files: 50 MP3, 28 FLAC, 8 M4A, 5 Ogg Vorbis/FLAC, 4 Opus, 2 WMA, 3 WAV, spread over
# folders of 100 files with distinct names.
mix=()
add() { local count=$1; shift; local i; for ((i = 0; i < count; i++)); do mix+=("${@:$(( i % $# + 1 )):1}"); done; }
add 50 p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3 p02-mpeg1-l3-vbr-xing-id3v24.mp3 \
  p03-mpeg2-l3-22k-mono-cbr64-id3v24.mp3 p04-mpeg25-l3-11k-cbr32-id3v23.mp3 p06-mpeg1-l3-id3v22.mp3 \
  p07-mpeg1-l3-id3v24-unsync-footer.mp3 p08-mpeg1-l3-lyrics3v2-id3v11.mp3 p09-mpeg1-l3-notags.mp3 \
  p10-mpeg1-l3-id3v11-only.mp3
add 28 p19-flac-16-44k-rich.flac p20-flac-24-96k-nopadding.flac p21-flac-16-large-padding-metaflac.flac \
  p22-flac-16-id3v23-in-front.flac
add 8 p27-m4a-aac-moov-last.m4a p28-m4a-aac-moov-first-free.m4a p29-m4a-alac-16-moov-last.m4a
add 5 p24-ogg-vorbis-q3-mbp.ogg p24-ogg-vorbis-q3-mbp.ogg p24-ogg-vorbis-q3-mbp.ogg p24-ogg-vorbis-q3-mbp.ogg \
  p23-oggflac-16-pictures.oga
add 4 p25-opus-stereo-opusenc-tags.opus
add 2 p30-wma-wmav2-128k.wma
add 3 p11-wav-pcm16-44k-info.wav p12-wav-pcm24-48k-bext-info.wav p14-wav-pcm16-info-cart-id3v23.wav

# Files whose tags have room for the new title, so every peer can write in place.
padded_re='p0[2346]-|p19-|p21-|p22-|p2[789]-|p30-'

scratch="${BENCH_DIR:-$(mktemp -d /tmp/bexo-peers.XXXXXX)}"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
lib="$scratch/library"
rm -rf "$lib"
: >"$scratch/files.txt"
for ((i = 0; i < n_files; i++)); do
  dir="$lib/artist$(( i / 100 ))"
  [[ -d "$dir" ]] || mkdir -p "$dir"
  f="${mix[$(( (i * 37) % 100 ))]}"
  cp "$corpus/$f" "$dir/$(printf '%05d' "$i")-$f"
  echo "$dir/$(printf '%05d' "$i")-$f" >>"$scratch/files.txt"
done
chmod -R u+w "$lib"
grep -E "/[0-9]+-($padded_re)" "$scratch/files.txt" >"$scratch/padded.txt"
n_padded=$(wc -l <"$scratch/padded.txt")
sync

can_drop=0
if sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then can_drop=1; fi
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# ---- Measuring ---------------------------------------------------------------------------------------
# One run: prints "SECONDS CPU_SECONDS PEAK_KB" and keeps the driver's summary line in $scratch/summary.<label>.
measure() {
  local label=$1; shift
  local start end
  # Each run writes its output into a new file: truncating the last run's (18 MB from `show --json`)
  # would free its blocks inside the timing, which costs the disk's discards on some mounts.
  rm -f "$scratch/out.txt"
  start=$(date +%s.%N)
  if ! /usr/bin/time -v -o "$scratch/time.txt" "$@" >"$scratch/out.txt" 2>"$scratch/err.txt"; then
    echo "warning: $label reported failures: $(head -c 300 "$scratch/err.txt")" >&2
  fi
  end=$(date +%s.%N)
  tail -1 "$scratch/out.txt" >"$scratch/summary.$label"
  local cpu
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$scratch/time.txt")
  echo "$(echo "$end - $start" | bc -l) $cpu $(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt")"
}

peers=(ours cli taglib mutagen)
run_peer() {  # PEER MODE LIST
  local peer=$1 mode=$2 list=$3
  local names
  case $peer in
    ours) measure "$peer-$mode" "$ours" "$mode" "$list" ;;
    cli)
      mapfile -t names <"$list"
      if [[ $mode == read ]]; then
        measure "$peer-$mode" "$cli" show --json "${names[@]}"
      else
        measure "$peer-$mode" "$cli" edit --set "TITLE=Bench title 000000" "${names[@]}"
      fi ;;
    nosync) measure "$peer-$mode" env LD_PRELOAD="$nosync" "$ours" "$mode" "$list" ;;
    taglib) measure "$peer-$mode" "$taglib" "$mode" "$list" ;;
    mutagen) measure "$peer-$mode" "${mutagen[@]}" "$mode" "$list" ;;
  esac
}

declare -A results  # "PEER MODE TEMP" -> "t1 t2 ...", and the same key + " mem" -> peak KB list
record() {  # KEY "SECONDS CPU_SECONDS PEAK_KB"
  local wall cpu mem
  read -r wall cpu mem <<<"$2"
  results["$1"]+="$wall "
  results["$1 cpu"]+="$cpu "
  results["$1 mem"]+="$mem "
  echo "  $1: $wall s, cpu $cpu s, peak $mem KB" >&2  # progress, and the raw numbers
}

# A copy of the library for one write run, so every writer starts from the same files.
fresh_copy() {  # LIST
  rm -rf "$scratch/w"
  mkdir -p "$scratch/w"
  sed "s#^$lib/##" "$1" | (cd "$lib" && tar -cf - -T -) | (cd "$scratch/w" && tar -xf -)
  sed "s#^$lib/#$scratch/w/#" "$1" >"$scratch/wfiles.txt"
  sync
}

load_now=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= runs; r++)); do
  for peer in "${peers[@]}"; do
    if ((can_drop)); then
      drop
      record "$peer read cold" "$(run_peer "$peer" read "$scratch/files.txt")"
    fi
    run_peer "$peer" read "$scratch/files.txt" >/dev/null  # warms the cache
    record "$peer read warm" "$(run_peer "$peer" read "$scratch/files.txt")"
  done
  ((r <= write_runs)) || continue
  for peer in "${peers[@]}" nosync; do
    for set in write inplace; do
      list="$scratch/files.txt"
      [[ $set == inplace ]] && list="$scratch/padded.txt"
      if ((can_drop)); then
        fresh_copy "$list"
        drop
        record "$peer $set cold" "$(run_peer "$peer" write "$scratch/wfiles.txt")"
      fi
      fresh_copy "$list"
      xargs cat <"$scratch/wfiles.txt" >/dev/null
      record "$peer $set warm" "$(run_peer "$peer" write "$scratch/wfiles.txt")"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- Report ------------------------------------------------------------------------------------------
stat_of() {  # "values" best|median|max
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk -v what="$2" '{v[NR] = $1}
    END {if (what == "best") print v[1]; else if (what == "max") print v[NR]; else print v[int((NR + 1) / 2)]}'
}
echo
echo "library: $n_files files ($n_padded with room for the title: the in-place set) ($(du -sh "$lib" | cut -f1)), $runs runs of each read case, $write_runs of each write case, $(nproc) cores, $(date -u +%F)"
echo "load average before: $load_now; after: $load_after"
echo "drivers' summaries (last read and write runs):"
for peer in "${peers[@]}"; do for m in read write; do printf '  %-8s %-5s %s\n' "$peer" "$m" "$(cat "$scratch/summary.$peer-$m")"; done; done
echo
printf '%-8s %-5s %-8s %12s %12s %10s %10s %10s %12s\n' case temp peer "files/s best" "files/s med" "ours/peer" "(median)" "peak MB" "per CPU s"
for mode in read write inplace; do
  count=$n_files
  [[ $mode == inplace ]] && count=$n_padded
  for temp in cold warm; do
    [[ -n "${results[ours $mode $temp]:-}" ]] || continue
    ours_best=$(stat_of "${results[ours $mode $temp]}" best)
    ours_med=$(stat_of "${results[ours $mode $temp]}" median)
    shown=("${peers[@]}")
    [[ $mode != read ]] && shown+=(nosync)
    for peer in "${shown[@]}"; do
      best=$(stat_of "${results[$peer $mode $temp]}" best)
      med=$(stat_of "${results[$peer $mode $temp]}" median)
      mem=$(stat_of "${results[$peer $mode $temp mem]}" max)
      cpu=$(stat_of "${results[$peer $mode $temp cpu]}" best)
      [[ $cpu == 0 ]] && cpu=0.01
      printf '%-8s %-5s %-8s %12.0f %12.0f %10.2f %10.2f %10.1f %12.0f\n' "$mode" "$temp" "$peer" \
        "$(echo "$count / $best" | bc -l)" "$(echo "$count / $med" | bc -l)" \
        "$(echo "$best / $ours_best" | bc -l)" "$(echo "$med / $ours_med" | bc -l)" "$(echo "$mem / 1024" | bc -l)" \
        "$(echo "$count / $cpu" | bc -l)"
    done
  done
done
echo
echo "the command line against TagLib (median of the runs; peak memory the largest of the runs):"
printf '%-8s %-5s %14s %14s %10s %12s %12s\n' case temp "cli files/s" "TagLib files/s" "cli/TagLib" "cli peak MB" "TagLib MB"
for mode in read write inplace; do
  count=$n_files
  [[ $mode == inplace ]] && count=$n_padded
  for temp in cold warm; do
    [[ -n "${results[cli $mode $temp]:-}" ]] || continue
    cli_med=$(stat_of "${results[cli $mode $temp]}" median)
    tl_med=$(stat_of "${results[taglib $mode $temp]}" median)
    printf '%-8s %-5s %14.0f %14.0f %10.2f %12.1f %12.1f\n' "$mode" "$temp" \
      "$(echo "$count / $cli_med" | bc -l)" "$(echo "$count / $tl_med" | bc -l)" "$(echo "$tl_med / $cli_med" | bc -l)" \
      "$(echo "$(stat_of "${results[cli $mode $temp mem]}" max) / 1024" | bc -l)" \
      "$(echo "$(stat_of "${results[taglib $mode $temp mem]}" max) / 1024" | bc -l)"
  done
done
echo
echo "(ours/peer: our files/s over the peer's; above 1 means faster than the peer."
echo " write: every file; inplace: the files with room for the title. nosync: the tag library with"
echo " fsync made a no-op, for reference only: the library syncs every write, the peers do not."
echo " per CPU s: files per second of user + system time, best run; steadier than wall time on a"
echo " shared machine, but blind to waiting for the disk.)"
