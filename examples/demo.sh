#!/bin/sh
# `make demo`: runs the xmlnodes tool on the sample document in each of the
# three path forms (a file, a ZIP archive made here, and a command that
# unpacks a gzipped copy made here), then the example programs.
# Usage: examples/demo.sh [BUILD_DIR]
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
TOOL=$BUILD/tools/xmlnodes
SAMPLE=examples/data/books.xml
WORK=$BUILD/demo

mkdir -p "$WORK"
rm -f "$WORK/books.zip"
zip -j -q "$WORK/books.zip" "$SAMPLE"
gzip -c "$SAMPLE" >"$WORK/books.xml.gz"

# Echoes a command line the way one would type it, then runs it.
show() {
    line='$'
    for argument in "$@"; do
        case $argument in
            *[\ \|\']*) line="$line \"$argument\"" ;;
            *) line="$line $argument" ;;
        esac
    done
    printf '\n%s\n' "$line"
    "$@"
}

echo "== 1. A local file: the first two records, then the counts"
show "$TOOL" --depth 1 --max 2 "$SAMPLE"
show "$TOOL" --depth 1 --count --validate always "$SAMPLE"

echo
echo "== 2. A ZIP archive (its first entry is parsed): the first three elements at depth 2"
show "$TOOL" --depth 2 --max 3 "$WORK/books.zip"
show "$TOOL" --depth 1 --count "$WORK/books.zip"

echo
echo "== 3. The output of a command: one record as a document of its own"
show "$TOOL" --depth 1 --max 1 --wrap excerpt "|gzip -dc $WORK/books.xml.gz"
show "$TOOL" --depth 1 --count "|gzip -dc $WORK/books.xml.gz"

# The two example programs: records pulled in a loop, and pushed to a sink.
for program in read_records count_records; do
    echo
    echo "== The example program (examples/$program.cpp): every record's id"
    printf '\n$ %s\n' "$BUILD/examples/$program $SAMPLE id"
    "$BUILD/examples/$program" "$SAMPLE" id >"$WORK/records.txt"
    head -n 3 "$WORK/records.txt"
    echo "..."
    tail -n 2 "$WORK/records.txt"
done

echo
echo "== The example program (examples/change_records.cpp): each record changed and written back"
printf '\n$ %s\n' "$BUILD/examples/change_records $SAMPLE"
"$BUILD/examples/change_records" "$SAMPLE" >"$WORK/changed.xml"
head -n 9 "$WORK/changed.xml"
echo "..."
show "$TOOL" --depth 1 --count "$WORK/changed.xml"
