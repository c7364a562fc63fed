#!/bin/sh
# Runs the README's build-and-run steps as a new user types them, from a
# tree laid out as the source tree (build/quarn and localdb/examples), in
# a home directory of its own, and compares what the program prints with
# the listing the README shows.
set -e
quarn_dir=$1
examples=$2
readme=$examples/README.md
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tree/build" "$dir/tree/localdb" "$dir/home"
ln -s "$quarn_dir" "$dir/tree/build/quarn"
ln -s "$examples" "$dir/tree/localdb/examples"
# The indented block after "From the top of the source tree", and the one
# after "With `shop.txt` it prints:".
block() { awk -v start="$1" 'index($0, start) > 0 { on = 1; next }
  on && /^    / { seen = 1; print substr($0, 5); next }
  on && seen { exit }' "$readme"; }
block "From the top of the source tree" > "$dir/steps.sh"
block 'With `shop.txt` it prints:' > "$dir/expected"
test -s "$dir/steps.sh" || { echo "no steps in the README"; exit 1; }
test -s "$dir/expected" || { echo "no listing in the README"; exit 1; }
# What the steps print on standard output is compared; the compiler's and
# linker's remarks go to standard error and are shown when a step fails.
(cd "$dir/tree" && HOME="$dir/home" sh -e "$dir/steps.sh") > "$dir/printed" 2> "$dir/remarks" || {
  echo "the README's steps failed:"; cat "$dir/steps.sh"; cat "$dir/printed" "$dir/remarks"; exit 1; }
sed 's/ *$//' "$dir/printed" > "$dir/actual"
diff "$dir/expected" "$dir/actual" || { echo "the README's listing differs from what hlidemo prints"; exit 1; }
