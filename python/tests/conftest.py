import os
import pathlib
import sys

import pytest

import xmlnodes

SOURCE = pathlib.Path(__file__).resolve().parents[2]
# The build tree: the package is BUILD/python/xmlnodes, the tool BUILD/tools/xmlnodes.
BUILD = pathlib.Path(os.path.realpath(pathlib.Path(xmlnodes._xmlnodes.__file__))).parents[2]
TOOL = BUILD / "tools" / "xmlnodes"
EXAMPLES = SOURCE / "examples"
sys.path.insert(0, str(EXAMPLES))


@pytest.fixture
def write(tmp_path):
    """Writes a document into the test's directory; returns its path as str."""
    def write_document(text, name="doc.xml"):
        path = tmp_path / name
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return str(path)
    return write_document
