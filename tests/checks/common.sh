# shellcheck shell=bash
# Shared by the checks in this directory: where they build, copying the
# repository, and skipping. Sourced, not run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Each check keeps its builds under build/checks/NAME, so that running it
# again only rebuilds what changed.
checks_dir=$root/build/checks

if [ -x "$HOME/.cargo/bin/cargo" ]; then
  export PATH="$HOME/.cargo/bin:$PATH"
fi
# The plug-in's build script reruns when RUSTC changes: builds that share the
# end-to-end tests' target directory leave it as they do.

# The exit status CTest counts as a skip (SKIP_RETURN_CODE).
skip() {
  echo "skipped: $*"
  exit 77
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

# copy_repository DIR: the repository's files (tracked, and untracked ones
# that are not ignored) into DIR, with their modification times, so that an
# unchanged file does not make cargo rebuild.
copy_repository() {
  local dir=$1
  git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || skip "$root is not a git checkout"
  mkdir -p "$dir"
  (
    cd "$root" || exit 1
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        [ -f "$file" ] && printf '%s\0' "$file"
      done |
      xargs -0 cp -p --parents -t "$dir"
  )
}

# patch_file FILE OLD NEW: FILE with the text OLD replaced by NEW, keeping
# the modification time of the original, so that cargo rebuilds a patched
# copy only when the original changes. Fails when OLD is not in FILE.
patch_file() {
  local file=$1 old=$2 new=$3 text
  text=$(<"$file")
  [[ $text == *"$old"* ]] || { echo "not in $file: $old"; return 1; }
  local stamp
  stamp=$(stat -c %y "$file")
  printf '%s\n' "${text//"$old"/"$new"}" >"$file"
  touch -d "$stamp" "$file"
}
