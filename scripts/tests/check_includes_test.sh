#!/bin/sh
# scripts/check-includes on small trees of its own: a tree whose folders
# include downwards only passes; an include into a folder above, a source
# in a folder the order does not list and a qn/ header the tree lacks each
# fail, naming the file and the line.  Tests may include anything.
# Usage: check_includes_test.sh SOURCE_ROOT WORK_DIR
set -u
src=$1
work=$2/check_includes_test
failed=0

# A tree with the check and a few folders of the order.
tree() {
  rm -rf "$work" && mkdir -p "$work/scripts" || exit 1
  cp "$src/scripts/check-includes" "$work/scripts/" || exit 1
  put platform/include/qn/mem.h '#pragma once'
  put layouts/include/qn/blocks/envir.h '#include "qn/mem.h"'
  put localdb/dbfile/include/qn/dbfile/pool.h '#include "qn/blocks/envir.h"'
  put host/src/chain.cpp '#include "qn/blocks/envir.h"' '#include <qn/mem.h>' '#include <vector>'
  put engine/include/qn/core_memory.h '#include "qn/dbfile/pool.h"'
  put engine/src/pages/pages_internal.h '#include "qn/core_memory.h"'
  put engine/src/pages/page_cache.cpp '#include "pages/pages_internal.h"' '#include "beside.h"' \
    '#include "qn/message_numbers.h"' '#include "sqlite3.h"'
  put engine/src/pages/beside.h '#pragma once'
  put outside/qnstub/src/qnstub.cpp '#include "qn/blocks/envir.h"'
  put engine/src/loop/outside_entries.h '#include "qn/qnstub.h"'
  put outside/qnstub/include/qn/qnstub.h '#pragma once'
  put host/tests/chain_test.cpp '#include "qn/core_memory.h"'
}

# put FILE LINE...: writes the file, one line an argument.
put() {
  f=$work/$1
  shift
  mkdir -p "$(dirname "$f")" && printf '%s\n' "$@" >"$f"
}

# expect CASE STATUS [TEXT]: the check exits with STATUS and prints TEXT.
expect() {
  out=$("$work/scripts/check-includes" 2>&1)
  status=$?
  if [ "$status" -ne "$2" ] || { [ -n "${3-}" ] && ! printf '%s\n' "$out" | grep -qF -- "$3"; }; then
    echo "FAIL $1: exit $status (expected $2), wanted \"${3-}\" in:"
    printf '%s\n' "$out"
    failed=1
  else
    echo "ok $1"
  fi
}

tree
expect "downward includes only" 0 "none into a folder above"

tree
put host/src/console.cpp '#include "qn/blocks/envir.h"' '#include "qn/core_memory.h"'
expect "the host includes an engine header" 1 \
  "host/src/console.cpp:2: host includes qn/core_memory.h from engine, which lies above it"

tree
put localdb/dbfile/src/pool.cpp '#include <qn/core_memory.h>'
expect "the database-file library includes an engine header" 1 \
  "localdb/dbfile/src/pool.cpp:1: localdb/dbfile includes qn/core_memory.h from engine"

tree
put outside/qnstub/src/converters.cpp '' '#include "qn/core_memory.h"'
expect "an outside module below the engine includes it" 1 \
  "outside/qnstub/src/converters.cpp:2: outside/qnstub includes qn/core_memory.h from engine"

tree
put layouts/include/qn/blocks/funcm.h '#include "qn/qnstub.h"'
expect "a layout includes a module's header" 1 \
  "layouts/include/qn/blocks/funcm.h:1: layouts includes qn/qnstub.h from outside/qnstub"

tree
put newpart/src/thing.cpp '#include "qn/mem.h"'
expect "a folder the order does not list" 1 "newpart/src/thing.cpp: the folder newpart has no place in the order"

tree
put outside/qnnew/src/qnnew.cpp '#include "qn/mem.h"'
expect "an outside module the order does not list" 1 "the folder outside/qnnew has no place in the order"

tree
put host/src/chain.cpp '#include "qn/blocks/envir.h"' '#include "qn/gone.h"'
expect "a qn/ header the tree lacks" 1 "host/src/chain.cpp:2: qn/gone.h is no header of the tree"

exit $failed
