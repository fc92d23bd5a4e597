import gzip
import io
import os
import pickle
import signal
import subprocess
import sys
import textwrap
import threading
import time
import xml.etree.ElementTree as ET
import zipfile

import pytest

import xmlnodes
from conftest import TOOL

# Documents whose records ElementTree reads the same way, white space kept.
DOCUMENTS = {
    "plain": '<r><a id="1" n="x"><t>one</t><u/></a><a id="2"><t>two</t>tail<u>x</u>end</a></r>',
    "mixed": "<r><p>Some <b>bold</b> and <i>it<b>al</b>ic</i> text.</p><p/></r>",
    "entities": '<!DOCTYPE r [<!ENTITY c "&#169; ACME">]><r><a v="&lt;&amp;&quot;">&c; &#x1F600;'
                "<![CDATA[<raw>]]></a></r>",
    "non-ascii": '<r><ü ä="Ελλάδα">東京 Straße 😀</ü><ü ä="Москва"/></r>',
    "white space": "<r>\n  <a>\n    <b> x </b>\n  </a>\n  <a> </a>\n</r>",
    "deep": "<r>" + "<d>" * 200 + "x" + "</d>" * 200 + "</r>",
}

NAMESPACED = ('<r xmlns="urn:d" xmlns:p="urn:p"><p:a p:x="1" y="2" xml:lang="en">'
              '<b xmlns:q="urn:q" q:z="3"><q:c/></b><e xmlns=""><f/></e></p:a><a/></r>')


def etree_records(path):
    """The children of the root as ElementTree's iterparse gives them."""
    root = ET.parse(path).getroot()
    return list(root)


def same(ours, theirs):
    """Compares one of our elements with an ElementTree one, through the
    interface both have, over the whole subtree."""
    assert ours.tag == theirs.tag
    assert ours.attrib == theirs.attrib
    assert ours.text == theirs.text
    assert len(ours) == len(theirs)
    assert ours.keys() == list(theirs.keys())
    assert ours.items() == list(theirs.items())
    assert list(ours.itertext()) == list(theirs.itertext())
    assert [e.tag for e in ours.iter()] == [e.tag for e in theirs.iter()]
    assert [e.tag for e in ours[1::2]] == [e.tag for e in theirs[1::2]]
    if len(theirs):
        assert ours[-1].tag == theirs[-1].tag
    for child, their_child in zip(ours, theirs):
        assert child.tail == their_child.tail
        same(child, their_child)


@pytest.mark.parametrize("name", DOCUMENTS)
def test_records_are_what_elementtree_reads(write, name):
    path = write(DOCUMENTS[name])
    ours = list(xmlnodes.records(path, space="keep"))
    theirs = etree_records(path)
    assert len(ours) == len(theirs)
    for record, their_record in zip(ours, theirs):
        same(record, their_record)
        copy = record.to_etree()
        same(record, copy)
        their_record.tail = None
        assert ET.tostring(copy) == ET.tostring(their_record)


def test_namespaced_names_are_as_elementtree_writes_them(write):
    path = write(NAMESPACED)
    ours = list(xmlnodes.records(path, namespaces=True))
    theirs = etree_records(path)
    for record, their_record in zip(ours, theirs):
        same(record, their_record)
    first = ours[0]
    assert first.get("{urn:p}x") == "1" and first.get("y") == "2"
    assert first.get("p:x") is None and first.get("xmlns:p") is None
    assert first.get("{http://www.w3.org/XML/1998/namespace}lang") == "en"
    assert first.find("{urn:d}b").get("{urn:q}z") == "3"
    # Without namespaces the names are those written.
    plain = next(iter(xmlnodes.records(path)))
    assert plain.tag == "p:a" and plain.get("xmlns:q") is None and "p:x" in plain.attrib


@pytest.mark.parametrize("path, namespaces, expected", [
    ("t", None, ["t"]),
    ("u", None, ["u"]),
    ("*", None, ["t", "u"]),
    (".//b", None, []),
    ("./u", None, ["u"]),
    ("u[1]", None, ["u"]),
    ("{urn:q}c", None, []),
    (".//{urn:q}c", None, ["{urn:q}c"]),
    (".//q:c", {"q": "urn:q"}, ["{urn:q}c"]),
    (".//{*}c", None, ["{urn:q}c"]),
    ("{urn:d}b", None, ["{urn:d}b"]),
])
def test_find_takes_elementtree_paths(write, path, namespaces, expected):
    plain = list(xmlnodes.records(write(DOCUMENTS["plain"])))[1]
    ns = list(xmlnodes.records(write(NAMESPACED, "ns.xml"), namespaces=True))[0]
    for record in (plain, ns):
        their = record.to_etree()
        assert [e.tag for e in record.findall(path, namespaces)] == \
            [e.tag for e in their.findall(path, namespaces)]
        found = record.find(path, namespaces)
        their_found = their.find(path, namespaces)
        assert (found is None) == (their_found is None)
        assert record.findtext(path, "none", namespaces) == their.findtext(path, "none", namespaces)
        assert [e.tag for e in record.iterfind(path, namespaces)] == \
            [e.tag for e in their.iterfind(path, namespaces)]
    assert expected in ([e.tag for e in plain.findall(path, namespaces)],
                        [e.tag for e in ns.findall(path, namespaces)])


def test_elements_outlive_their_iterator_and_know_their_place(write):
    path = write('<r>\n <a id="1">\n  <b/></a><a id="2"/></r>')
    records = list(xmlnodes.records(path))
    child = records[0][0]
    del records[0]
    assert child.tag == "b" and child.sourceline == 3
    assert [r.get("id") for r in records] == ["2"]
    first = next(iter(xmlnodes.records(path)))
    assert (first.sourceline, first.sourcecolumn) == (2, 12)
    copy = pickle.loads(pickle.dumps(first))
    assert isinstance(copy, ET.Element) and ET.tostring(copy) == ET.tostring(first.to_etree())
    sequences = [r.sequence for r in xmlnodes.records(path)]
    assert 0 < sequences[0] < sequences[1]
    assert first[0] is first[-1] and first[0] in set(first.iter("b"))
    with pytest.raises(IndexError):
        first[1]
    assert first.get("missing", "default") == "default"


def test_tostring_is_what_the_tool_writes(write):
    path = write(NAMESPACED.replace("<a/>", '<a k="v">x &amp; y\n</a>'))
    for layout in ("pretty", "indent", "none"):
        tool = subprocess.run([str(TOOL), "--depth", "1", "--layout", layout, path],
                              capture_output=True, check=True).stdout
        ours = b""
        for record in xmlnodes.records(path):
            ours += xmlnodes.tostring(record, layout)
            if layout == "none" or (layout == "indent" and not list(record.iter("*"))[1:]
                                    and not list(record.itertext())):
                ours += b"\n"
        assert ours == tool
    inner = list(xmlnodes.records(path))[0].find("b")
    # A part of a record carries the declarations its names need.
    assert ET.fromstring(xmlnodes.tostring(inner)).find("{urn:q}c") is not None
    assert xmlnodes.tostring(inner).startswith(b'<b xmlns="urn:d" xmlns:q="urn:q"')
    with pytest.raises(ValueError):
        xmlnodes.tostring(inner, "wide")
    with pytest.raises(TypeError):
        xmlnodes.tostring(ET.Element("a"))


def test_every_path_form_gives_the_same_records(tmp_path, write):
    text = DOCUMENTS["plain"]
    path = write(text)
    archive = tmp_path / "doc.zip"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("first.xml", "<r><other/></r>")
        z.writestr("content.xml", text)
    compressed = tmp_path / "doc.xml.gz"
    compressed.write_bytes(gzip.compress(text.encode()))
    expected = [xmlnodes.tostring(r) for r in xmlnodes.records(path)]
    for form, settings in [(path, {}), (tmp_path / "doc.xml", {}), (os.fsencode(path), {}),
                           ("|cat '%s'" % path, {}), (str(compressed), {}),
                           (str(archive), {"entry": "content.xml"})]:
        assert [xmlnodes.tostring(r) for r in xmlnodes.records(form, **settings)] == expected
    assert [r.tag for r in xmlnodes.records(str(archive))] == ["other"]


@pytest.mark.parametrize("settings, error", [
    ({"validate": "sometimes"}, ValueError),
    ({"validate": 1}, TypeError),
    ({"namespaces": "yes"}, TypeError),
    ({"space": "squeeze"}, ValueError),
    ({"external": "remote"}, ValueError),
    ({"max_depth": -1}, ValueError),
    ({"max_depth": 2.5}, TypeError),
    ({"max_expansions": True}, TypeError),
    ({"threads": -2}, ValueError),
    ({"entry": 3}, TypeError),
    ({"catalogs": 3}, TypeError),
    ({"colour": "blue"}, TypeError),
])
def test_wrong_settings_are_refused_before_anything_opens(settings, error):
    with pytest.raises(error):
        xmlnodes.records("|echo never run >&2", **settings)
    with pytest.raises(ValueError):
        xmlnodes.records("doc.xml", -1)


def test_settings_reach_the_parse(write, tmp_path):
    path = write("<r><a>\n <b> </b></a></r>")
    assert [len(list(r.itertext())) for r in xmlnodes.records(path, space="drop")] == [0]
    assert [len(list(r.itertext())) for r in xmlnodes.records(path, space="keep")] == [2]
    with pytest.raises(xmlnodes.ParseError) as refused:
        list(xmlnodes.records(path, max_depth=2))
    # The refusal names the keyword that would allow the document.
    assert refused.value.setting == "max_depth" and refused.value.position == (2, 5)
    dtd = tmp_path / "r.dtd"
    dtd.write_text("<!ELEMENT r (a)*><!ELEMENT a EMPTY>")
    valid = write('<!DOCTYPE r SYSTEM "r.dtd"><r><a/><b/></r>', "v.xml")
    for settings, errors in [({}, 0), ({"validate": "always"}, 2), ({"validate": True}, 2),
                             ({"validate": "auto", "external": "none"}, 1)]:
        records = xmlnodes.records(valid, **settings)
        try:
            list(records)
        except xmlnodes.ParseError:
            pass
        assert records.error_count == errors, settings


def test_a_fatal_error_comes_after_the_records_before_it(write):
    path = write('<r>\n<a id="1"/>\n<a id="2"/>\n<a id="3">\n</b></r>')
    records = xmlnodes.records(path)
    assert records.result is None and records.error_count is None
    seen = []
    with pytest.raises(xmlnodes.ParseError) as raised:
        for record in records:
            seen.append(record.get("id"))
    assert seen == ["1", "2"]
    assert isinstance(raised.value, SyntaxError)
    assert raised.value.lineno == 5 and raised.value.position == (5, 3)
    assert raised.value.setting is None
    assert records.result == 0 and records.error_count == 1
    assert [d.kind for d in records.diagnostics] == ["fatal"]
    assert records.diagnostics[0][:2] == ("fatal", 5) and records.diagnostics[0].column == 3
    assert list(records) == []  # ended: nothing more, no second error
    with pytest.raises(FileNotFoundError):
        list(xmlnodes.records(path + ".missing"))


def test_warnings_and_errors_collect_on_the_iterator(write, tmp_path):
    (tmp_path / "r.dtd").write_text("<!ELEMENT r (a)*><!ELEMENT a EMPTY>")
    path = write('<!DOCTYPE r SYSTEM "r.dtd"><r><a/><b/><c/></r>')
    records = xmlnodes.records(path, validate="always")
    assert [r.tag for r in records] == ["a", "b", "c"]
    assert [d.kind for d in records.diagnostics] == ["error"] * 3
    assert records.error_count == 3 and records.result == 0
    failing = xmlnodes.records("|echo '<r><a/></r>'; exit 3")
    assert len(list(failing)) == 1
    assert failing.error_count == 1 and "status 3" in failing.diagnostics[-1].message


def big_command(records):
    return "|awk 'BEGIN { print \"<r>\"; for (i = 0; i < %d; i++) " \
           "printf \"<a id=\\\"%%d\\\"><t>text %%d</t></a>\\n\", i, i; print \"</r>\" }'" % records


def test_threads_parse_at_once_while_python_runs(write):
    paths = [write("".join(["<r>"] + ['<a id="%d-%d"/>' % (n, i) for i in range(20000)] + ["</r>"]),
                   "d%d.xml" % n) for n in range(4)]
    expected = {p: [r.get("id") for r in xmlnodes.records(p)] for p in paths}
    got = {}

    def read(path):
        got[path] = [r.get("id") for r in xmlnodes.records(path)]

    workers = [threading.Thread(target=read, args=(p,)) for p in paths]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert got == expected
    # A Python thread keeps running while one step parses a long stretch
    # without a record (only the end of the root element is one at depth 0).
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    [whole] = list(xmlnodes.records(big_command(200000), 0))
    stop.set()
    ticker.join()
    assert len(whole) == 200000
    assert len(ticks) > 10
    parallel = [xmlnodes.tostring(r, "none") for r in xmlnodes.records(paths[0], threads=8)]
    assert parallel == [xmlnodes.tostring(r, "none") for r in xmlnodes.records(paths[0])]


def test_an_iterator_is_used_by_one_thread_at_a_time():
    records = xmlnodes.records(big_command(300000), 0)
    errors = []

    def other():
        time.sleep(0.2)
        for call in (lambda: next(records), records.close):
            try:
                call()
            except ValueError as error:
                errors.append(str(error))

    thread = threading.Thread(target=other)
    thread.start()
    list(records)
    thread.join()
    assert errors == ["records iterator already executing"] * 2


def command_pid(pid_file):
    for _ in range(200):
        if os.path.exists(pid_file) and open(pid_file).read().strip():
            return int(open(pid_file).read())
        time.sleep(0.01)
    raise AssertionError("the command did not start")


def gone(pid):
    for _ in range(300):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.01)
    return False


@pytest.mark.parametrize("leave", ["break", "close", "with"])
def test_leaving_early_ends_the_command(tmp_path, leave):
    pid_file = tmp_path / "pid"
    path = "|echo $$ > '%s'; echo '<r>'; exec yes '<a/>'" % pid_file
    if leave == "with":
        with xmlnodes.records(path) as records:
            next(records)
    else:
        records = xmlnodes.records(path)
        for _ in records:
            break
        if leave == "close":
            records.close()
            assert records.result == -1010
        else:
            del records
    assert gone(command_pid(str(pid_file)))


def test_ctrl_c_ends_the_parse_and_the_command(tmp_path):
    # In a process of its own: the signal goes to its main thread.
    pid_file = tmp_path / "pid"
    script = textwrap.dedent("""
        import os, signal, sys, threading, time, xmlnodes
        for path in sys.argv[1:]:
            records = xmlnodes.records(path, 0)
            threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
            start = time.monotonic()
            try:
                list(records)
                print("not interrupted")
            except KeyboardInterrupt:
                print("interrupted", records.result, round(time.monotonic() - start, 1))
    """)
    waiting = "|echo $$ > '%s'; exec sleep 60" % pid_file
    parsing = "|echo '<r>'; exec yes '<a>text</a>'"
    done = subprocess.run([sys.executable, "-c", script, waiting, parsing], capture_output=True,
                          text=True, timeout=30, env=dict(os.environ))
    lines = done.stdout.split("\n")
    assert [line.rsplit(" ", 1)[0] for line in lines[:2]] == ["interrupted -1010"] * 2, done.stderr
    # Well within the time the commands would run; the timer fires at 0.3 s.
    assert all(float(line.rsplit(" ", 1)[1]) < 5 for line in lines[:2])
    assert gone(command_pid(str(pid_file)))


def test_the_splitters_pieces_read_as_the_whole(write):
    body = "".join('\n <a id="%d" xml:lang="en"><t>%s</t></a>' % (i, "é" * (i % 7)) for i in range(3000))
    path = write('<?xml version="1.0"?>\n<r xmlns:p="urn:p" p:k="1">' + body + "\n</r>")
    pieces = xmlnodes.pieces(path, 1, 8192)
    assert len(pieces) > 5 and pieces[0].offset == 0
    assert all(a.offset + a.length == b.offset for a, b in zip(pieces, pieces[1:]))
    whole = [(xmlnodes.tostring(r, "none"), r.sourceline, r.sourcecolumn) for r in xmlnodes.records(path)]
    parts = []
    for index, piece in enumerate(pieces):
        piece = pickle.loads(pickle.dumps(piece))
        small = write(xmlnodes.piece_document(path, piece), "piece%d.xml" % index)
        for record in xmlnodes.records(small):
            line, column = piece.to_document_position(record.sourceline, record.sourcecolumn)
            parts.append((xmlnodes.tostring(record, "none"), line, column))
    assert parts == whole
