#!/usr/bin/env bash
# The plug-in exports only what the compiler looks up in a proc-macro
# library: its proc-macro declarations and its crate metadata. Everything of
# the C++ core (ds_expand and the rest) and of the bridge stays hidden, so
# that two copies of the plug-in in one compiler cannot bind to each other.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need cargo nm

cd "$root"
# The plug-in as the end-to-end tests build it (the same target directory).
built=$(cargo build --quiet -p data-struct -p nolt_provider -p pemmery --message-format=json |
  sed -n 's/.*"filenames":\["\([^"]*\.so\)"\].*/\1/p' | grep '/libdata_struct[-.]' | tail -n 1)
[ -n "$built" ] || { echo "cargo reported no plug-in"; exit 1; }
echo "plug-in: $built"
symbols=$(nm -D --defined-only "$built" | awk '{print $NF}')
echo "$symbols" | sed 's/^/  exports /'
unexpected=$(echo "$symbols" |
  grep -Ev '^(__rustc_proc_macro_decls_[0-9a-f]+__|rust_metadata_data_struct_[0-9a-f]+)$' || true)
if [ -n "$unexpected" ]; then
  echo "the plug-in exports more than its proc-macro symbols:"
  echo "$unexpected" | sed 's/^/  /'
  exit 1
fi
echo "$symbols" | grep -q '^__rustc_proc_macro_decls_' ||
  { echo "the proc-macro declarations are not exported"; exit 1; }
