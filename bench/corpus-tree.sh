# Sourced by the benchmarks (from the repository's root).

# The reference files: BEXO_CORPUS, else ../shared/corpus beside the repository.
bench_corpus() {
  local corpus="${BEXO_CORPUS:-../shared/corpus}"
  [[ -d "$corpus" ]] || corpus=/work/shared/corpus
  echo "$corpus"
}

# bench_build BUILD-DIR TARGET...: builds the targets in BUILD-DIR (named after its preset) when one
# of them is missing there, tests off.
bench_build() {
  local build="$1" target
  shift
  for target in "$@"; do
    if [[ ! -x "$build/$target" ]]; then
      cmake --preset "$(basename "$build")" -DBEXO_BUILD_TESTS=OFF >/dev/null
      cmake --build "$build" --target "$@"
      return
    fi
  done
}

# bench_tool BEXO-TAG: builds build/release/bexo-tag when the given program does not exist.
bench_tool() {
  [[ -x "$1" ]] || bench_build build/release bexo-tag
}

# make_corpus_tree CORPUS TREE [N] fills TREE with N files (default 10,000), the corpus's audio files
# copied in turn over folders of 100 files each.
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
