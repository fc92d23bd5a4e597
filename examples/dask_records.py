"""Reads XML records on a Dask cluster with xmlnodes.

(a) Many documents: map_documents() reads each document on a worker and
    gathers the results, keyed by path, so a task that Dask runs again (its
    worker died) replaces its result instead of adding to it.
(b) One huge document: map_pieces() cuts it with the splitter into pieces of
    about piece_size bytes, each a small document of its own (the prolog and
    the open ancestors' start tags before it, their end tags after it); each
    piece is read on a worker and the results are joined in document order,
    with the lines of the whole document.

Every worker reads the documents itself, so their paths must name the same
files there (a shared file system, or a copy on each machine).

    python3 examples/dask_records.py SCHEDULER_ADDRESS DOCUMENT...
"""

import os
import sys
import tempfile

import xmlnodes


def summarize(record):
    """What a worker sends back for a record: name, attributes and the record
    as one line of XML. Replace it by what the application needs."""
    return (record.tag, record.attrib, xmlnodes.tostring(record, "none"))


def read_document(path, depth=1, summary=summarize, **settings):
    """Reads one document in this process: the summaries of its records,
    their (line, column), its diagnostics as tuples, result code, error count
    and the fatal error (message, line) or None."""
    records = xmlnodes.records(path, depth, **settings)
    summaries, positions, fatal = [], [], None
    try:
        for record in records:
            summaries.append(summary(record))
            positions.append((record.sourceline, record.sourcecolumn))
    except xmlnodes.ParseError as error:
        fatal = (error.msg, error.lineno)
    except OSError as error:
        fatal = (str(error), 0)
    return {"path": path, "records": summaries, "positions": positions,
            "diagnostics": [tuple(d) for d in records.diagnostics],
            "result": records.result, "error_count": records.error_count, "fatal": fatal}


def map_documents(client, paths, depth=1, summary=summarize, retries=2, **settings):
    """Reads every document of paths on the cluster; a dict path -> the result
    of read_document. A path given twice is read once."""
    futures = client.map(read_document, list(dict.fromkeys(paths)), depth=depth,
                         summary=summary, retries=retries, **settings)
    return {result["path"]: result for result in client.gather(futures)}


def read_piece(path, piece, first, depth=1, summary=summarize, **settings):
    """Reads one piece of the document at path in this process, as
    read_document does, with the positions of the whole document. The
    diagnostics that the prefix brings belong to the first piece alone."""
    handle, small = tempfile.mkstemp(suffix=".xml")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(xmlnodes.piece_document(path, piece))
        result = read_document(small, depth, summary, **settings)
    finally:
        os.unlink(small)
    result["path"] = path
    result["positions"] = [piece.to_document_position(line, column)
                           for line, column in result["positions"]]
    kept = []
    for kind, line, message, column, setting in result["diagnostics"]:
        if line == 0 or first or line > piece.prefix_line_breaks:
            if line:
                line, column = piece.to_document_position(line, column)
            kept.append((kind, line, message, column, setting))
        elif kind != "warning":
            result["error_count"] -= 1
    result["diagnostics"] = kept
    if result["fatal"] is not None and result["fatal"][1]:
        result["fatal"] = (result["fatal"][0], piece.to_document_position(result["fatal"][1])[0])
    return result


def map_pieces(client, path, depth=1, piece_size=4 << 20, summary=summarize, retries=2,
               **settings):
    """Reads the document at path in pieces on the cluster; the result of
    read_document for the whole, the pieces joined in document order up to
    the first that ended with a fatal error, as one parse stops there."""
    pieces = xmlnodes.pieces(path, depth, piece_size)
    futures = [client.submit(read_piece, path, piece, index == 0, depth, summary,
                             retries=retries, **settings)
               for index, piece in enumerate(pieces)]
    whole = {"path": path, "records": [], "positions": [], "diagnostics": [],
             "result": 0, "error_count": 0, "fatal": None}
    for part in client.gather(futures):
        for key in ("records", "positions", "diagnostics"):
            whole[key].extend(part[key])
        whole["error_count"] += part["error_count"]
        whole["result"] = part["result"]
        if part["fatal"] is not None:
            whole["fatal"] = part["fatal"]
            break
    return whole


if __name__ == "__main__":
    from dask.distributed import Client

    if len(sys.argv) < 3:
        sys.exit("usage: dask_records.py SCHEDULER_ADDRESS DOCUMENT...")
    with Client(sys.argv[1]) as cluster:
        for path, result in map_documents(cluster, sys.argv[2:]).items():
            print(path, len(result["records"]), "records", result["error_count"], "errors")
