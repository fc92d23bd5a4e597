"""The Python benchmark: reads one attribute and one child's text of every
record of the generated record documents with xmlnodes (one thread and
eight), lxml's iterparse with clear() and ElementTree's iterparse, each run
in a process of its own, and prints wall time and peak memory.

    python3 bench/python_bench.py --gendoc GENDOC --documents DIR
    python3 bench/python_bench.py --case NAME PATH   (one run; used by the above)

BENCH_REPS (default 3) runs per case on the 100 MB document, the cases
taking turns, the median taken; the 500 MB document is read once per case,
for memory. Each run finds its document in the page cache.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def read_ours(path, threads):
    import xmlnodes
    count, checksum = 0, 0
    for record in xmlnodes.records(path, threads=threads):
        checksum += len(record.get("id")) + len(record.findtext("date", ""))
        count += 1
    return count, checksum


def read_lxml(path):
    from lxml import etree
    count, checksum = 0, 0
    for _, record in etree.iterparse(path, events=("end",), tag="record"):
        checksum += len(record.get("id")) + len(record.findtext("date", ""))
        count += 1
        # The usual way to keep memory flat: clear the record and drop the
        # records before it from the root.
        record.clear(keep_tail=True)
        while record.getprevious() is not None:
            del record.getparent()[0]
    return count, checksum


def read_etree(path):
    import xml.etree.ElementTree as ET
    count, checksum, root = 0, 0, None
    for event, element in ET.iterparse(path, events=("start", "end")):
        if root is None:
            root = element
        elif event == "end" and element.tag == "record":
            checksum += len(element.get("id")) + len(element.findtext("date", ""))
            count += 1
            root.clear()
    return count, checksum


CASES = {
    "xmlnodes threads=1": lambda path: read_ours(path, 1),
    "xmlnodes threads=8": lambda path: read_ours(path, 8),
    "lxml iterparse + clear": read_lxml,
    "ElementTree iterparse": read_etree,
}


def warm(path):
    """Reads the file once, so that the run after it finds the file in the
    page cache: the machine may give pages back between runs."""
    with open(path, "rb") as document:
        while document.read(1 << 20):
            pass


def run_case(name, path):
    """One run in a new process: (seconds, peak resident MB, count, checksum)."""
    warm(path)
    child = subprocess.Popen([sys.executable, __file__, "--case", name, path],
                             stdout=subprocess.PIPE, text=True)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        raise SystemExit("case %r failed on %s" % (name, path))
    seconds, count, checksum = output.split()
    return float(seconds), usage.ru_maxrss / 1024.0, int(count), int(checksum)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case")
    parser.add_argument("--gendoc")
    parser.add_argument("--documents", default=".")
    parser.add_argument("path", nargs="?")
    arguments = parser.parse_args()
    if arguments.case:
        start = time.perf_counter()
        count, checksum = CASES[arguments.case](arguments.path)
        print(time.perf_counter() - start, count, checksum)
        return
    documents = {}
    for size in (100, 500):
        path = os.path.join(arguments.documents, "records-%dmb.xml" % size)
        if not os.path.exists(path):
            subprocess.run([arguments.gendoc, "records", str(size * 1000000), path], check=True)
        documents[size] = path
    reps = int(os.environ.get("BENCH_REPS", "3"))
    # The cases take turns, so that a machine that slows down meanwhile
    # slows all of them alike.
    runs = {name: [] for name in CASES}
    for _ in range(reps):
        for name in CASES:
            runs[name].append(run_case(name, documents[100]))
    rows = {}
    for name in CASES:
        large = run_case(name, documents[500])
        rows[name] = (statistics.median(r[0] for r in runs[name]),
                      max(r[1] for r in runs[name]), large[1],
                      {(r[2], r[3]) for r in runs[name]}, large[0])
    answers = {next(iter(row[3])) for row in rows.values() if len(row[3]) == 1}
    if len(answers) != 1 or any(len(row[3]) != 1 for row in rows.values()):
        raise SystemExit("the cases disagree on the records: %r" % rows)
    lxml = rows["lxml iterparse + clear"][0]
    print("Python: one attribute and one child's text of each record, %d records of %s"
          % (next(iter(answers))[0], os.path.basename(documents[100])))
    print("%-24s %10s %9s %12s %12s %10s" % ("case", "100 MB", "x lxml", "peak 100 MB",
                                            "peak 500 MB", "500 MB"))
    for name, (seconds, peak, peak_large, _, large_seconds) in rows.items():
        print("%-24s %9.2fs %8.2fx %10.0f MB %10.0f MB %9.2fs"
              % (name, seconds, seconds / lxml, peak, peak_large, large_seconds))


if __name__ == "__main__":
    main()
