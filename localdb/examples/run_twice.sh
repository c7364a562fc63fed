#!/bin/sh
# Runs hlidemo twice over the example master in a fresh directory: the
# first run creates SHOP.QRN and adds the instances, the second opens the
# file the first left, is refused the same keys and lists the same
# instances.  A third run changes one customer and deletes one order.
set -e
demo=$1
examples=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$examples/SHOP.MAS" "$dir/"
cd "$dir"
"$demo" SHOP < "$examples/shop.txt" > first.out
"$demo" SHOP < "$examples/shop.txt" > second.out
cat first.out
expect() { grep -qxF "$2" "$1" || { echo "missing in $1: $2"; cat "$1"; exit 1; }; }
for f in first.out second.out; do
  expect $f "CUSTOMER 10 Adams       "
  expect $f "CUSTOMER 20 Miller      "
  expect $f "CUSTOMER under SYSTEM  : 2 instances (S   )"
  expect $f "ORDERS   under CUSTOMER: 3 instances (S   )"
done
expect second.out "CUSTOMER: already there"
if grep -q "already there" first.out; then echo "the first run found instances"; exit 1; fi
test -f SHOP.QRN || test -f shop.qrn
"$demo" SHOP < "$examples/changes.txt" > third.out
cat third.out
expect third.out "CUSTOMER 10 Adamson     "
expect third.out "CUSTOMER 20 Miller      "
expect third.out "ORDERS   under CUSTOMER: 2 instances (S   )"
expect third.out "ORDERS   42: not found"
if grep -q "^ORDERS 3 " third.out; then echo "order 3 was not deleted"; exit 1; fi
if grep -q "Adams  " third.out; then echo "customer 10 was not changed"; exit 1; fi
# A master of 50 fields: the field descriptions pass the first half of a
# 4096-byte area, the segment descriptions must not overwrite them.
{
  echo 'FILENAME=WIDE, SUFFIX=QRN,$'
  echo 'SEGNAME=ROW, SEGTYPE=S1,$'
  i=100
  while [ $i -lt 150 ]; do echo "FIELDNAME=F$i, ALIAS=A$i, FORMAT=A3,\$"; i=$((i + 1)); done
} > WIDE.MAS
echo "ROW $(seq -s ' ' 100 149)" | "$demo" WIDE > wide.out
expect wide.out "ROW      $(seq -s ' ' 100 149)"
expect wide.out "ROW      under SYSTEM  : 1 instances (S   )"
