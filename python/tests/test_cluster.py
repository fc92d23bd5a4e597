"""Runs the Dask example on a cluster of worker processes on this machine
(loopback only) and compares every result with one process's."""

import os
import pathlib

import pytest

distributed = pytest.importorskip("distributed")

import dask_records  # noqa: E402
from conftest import EXAMPLES  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


@pytest.fixture(scope="module")
def client():
    # The workers are processes of their own: they find the package, the
    # example module and the helpers through PYTHONPATH.
    old = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join(
        p for p in (str(EXAMPLES), str(HERE), old) if p)
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       silence_logs=40)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()
    if old is None:
        del os.environ["PYTHONPATH"]
    else:
        os.environ["PYTHONPATH"] = old


def document(records, broken_at=None):
    lines = ['<?xml version="1.0"?>', '<!DOCTYPE r [<!ENTITY co "ACME &#169;">]>',
             '<r xmlns:p="urn:p" p:v="1">']
    for i in range(records):
        if i == broken_at:
            lines.append(" <a><b></a>")
        lines.append(' <p:a id="%d" xml:space="preserve"><t>&co; %d é</t> <u/></p:a>' % (i, i))
    lines.append("</r>")
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    directory = tmp_path_factory.mktemp("cluster")
    paths = []
    for n in range(6):
        path = directory / ("doc%d.xml" % n)
        path.write_text(document(500 + 300 * n, broken_at=400 if n == 4 else None))
        paths.append(str(path))
    return paths


def test_documents_mapped_over_workers_give_what_one_process_gives(client, documents):
    alone = {path: dask_records.read_document(path, namespaces=True) for path in documents}
    mapped = dask_records.map_documents(client, documents + documents[:2], namespaces=True)
    assert mapped == alone
    assert alone[documents[4]]["fatal"][0] and len(alone[documents[4]]["records"]) == 400
    assert len(client.scheduler_info()["workers"]) == 3


def test_a_document_read_in_pieces_gives_what_one_process_gives(client, documents, tmp_path):
    for path in (documents[5], documents[4]):
        alone = dask_records.read_document(path)
        whole = dask_records.map_pieces(client, path, piece_size=4096)
        assert len(dask_records.xmlnodes.pieces(path, 1, 4096)) > 5
        assert whole == alone


def test_a_worker_killed_during_the_map_is_survived(client, documents, tmp_path):
    alone = {path: dask_records.read_document(path) for path in documents}
    marker = str(tmp_path / "died")
    futures = client.map(cluster_read, documents, marker=marker, victim=documents[3],
                         after_records=700, retries=2)
    results = {result["path"]: result for result in client.gather(futures)}
    assert os.path.exists(marker)  # a worker did die
    assert results == alone
    assert sum(len(r["records"]) for r in results.values()) == \
        sum(len(r["records"]) for r in alone.values())


def cluster_read(path, marker, victim, after_records):
    import cluster_helpers
    return cluster_helpers.read_dying(path, marker, victim, after_records)
