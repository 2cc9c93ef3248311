"""A sweep of orbits on Dask: each task runs a chunk of the orbits with tarnwel.run_many, on
a LocalCluster of worker processes (Debian python3-distributed); the results are the same,
bit for bit, as one run_many on this machine.

    python3 examples/python/dask_sweep.py [ORBITS] [WORKERS]

prints one line per orbit: its number, the rows, and the least and largest cylindrical
radius r in the rows (the table's r, not the spherical pericentre and apocentre, which
Orbit.figures() gives as rperi and rap).
"""

import sys

import numpy as np
from dask.distributed import Client, LocalCluster

import tarnwel

EPS, N, S = 0.001, 20000, 20


def initial_conditions(count):
    """A grid in vz at the Sun's radius: r z vr vz."""
    return np.array([[8.0, 0.0, 0.0, float(vz)] for vz in np.linspace(-60, 60, count)])


def run_chunk(ics):
    """One task: a chunk of orbits, run on the worker's threads (one each here)."""
    return tarnwel.run_many(ics, eps=EPS, N=N, S=S, threads=1)


def sweep(ics, workers, chunk=8):
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        chunks = [ics[k:k + chunk] for k in range(0, len(ics), chunk)]
        futures = client.map(run_chunk, chunks)
        return [orbit for part in client.gather(futures) for orbit in part]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 32
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    for k, o in enumerate(sweep(initial_conditions(count), workers)):
        print(f"{k:4d} {len(o):6d} {o.r.min():8.3f} {o.r.max():8.3f}")


if __name__ == "__main__":
    main()
