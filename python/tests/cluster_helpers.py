"""Functions the cluster tests send to Dask's workers, which import them by
name: the tests put this directory on the workers' PYTHONPATH."""

import os
import signal

import dask_records


class DieOnce:
    """A record summary that kills its worker's process at the record
    after_records of the document named in path the first time, marked by a
    file, so that Dask must run the task again on another worker."""

    def __init__(self, marker, path, after_records):
        self.marker = marker
        self.path = path
        self.after_records = after_records
        self.seen = 0

    def __call__(self, record):
        self.seen += 1
        if self.seen == self.after_records and not os.path.exists(self.marker):
            open(self.marker, "w").close()
            os.kill(os.getpid(), signal.SIGKILL)
        return dask_records.summarize(record)


def read_dying(path, marker, victim, after_records):
    summary = DieOnce(marker, victim, after_records) if path == victim else dask_records.summarize
    return dask_records.read_document(path, summary=summary)
