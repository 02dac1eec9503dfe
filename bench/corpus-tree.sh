# Sourced by the benchmarks: make_corpus_tree CORPUS TREE [N] fills TREE with N files (default
# 10,000), the corpus's audio files copied in turn over folders of 100 files each.
make_corpus_tree() {
  local corpus="$1" tree="$2" count="${3:-10000}" n=0 dir f
  local -a files
  mapfile -t files < <(find "$corpus" -maxdepth 1 -type f ! -name '*.md' ! -name '*.json' | sort)
  while (( n < count )); do
    dir="$tree/d$(( n / 100 ))"
    mkdir -p "$dir"
    f="${files[$(( n % ${#files[@]} ))]}"
    cp "$f" "$dir/$n-$(basename "$f")"
    n=$(( n + 1 ))
  done
}
