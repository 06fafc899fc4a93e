#!/usr/bin/python3
"""What a user would write instead of sylvagrid: vectorised numpy over the
whole tile, from the metric definitions, for a grid of STEP metres anchored at
the lower left of the bounding box: the maximum, average and standard deviation
of the heights at or above the height cutoff (1.37), their 25th, 50th, 75th
and 95th percentiles (linear interpolation between the ordered heights), the
canopy cover (first returns at or above the cover cutoff per first return) and
the density (all returns at or above it per return), both in percent.

  sylvagrid_numpy.py IN.las [--step 20] [--check DIR]

With --check the results are compared with the ASCII rasters of
"sylvagrid -i IN.las -step STEP -max -avg -std -p 25 50 75 95 -cov -dns -oasc
-odir DIR" (within one unit of the last written digit) and any difference is
an error.
"""
import argparse
import os
import struct
import sys

import numpy as np

CUTOFF = np.float32(1.37)
PERCENTILES = (25, 50, 75, 95)


def read_points(path):
    with open(path, "rb") as f:
        head = f.read(375)
    offset = struct.unpack_from("<I", head, 96)[0]
    fmt = head[104] & 0x3F
    length = struct.unpack_from("<H", head, 105)[0]
    count = struct.unpack_from("<I", head, 107)[0]
    if count == 0 and len(head) >= 255:
        count = struct.unpack_from("<Q", head, 247)[0]
    scale = struct.unpack_from("<3d", head, 131)
    offs = struct.unpack_from("<3d", head, 155)
    bbox = struct.unpack_from("<6d", head, 179)  # max x, min x, max y, min y, max z, min z
    rec = np.memmap(path, dtype=np.uint8, mode="r", offset=offset, shape=(count, length))
    X = rec[:, 0:4].copy().view("<i4").ravel()
    Y = rec[:, 4:8].copy().view("<i4").ravel()
    Z = rec[:, 8:12].copy().view("<i4").ravel()
    ret = (rec[:, 14] & (0x0F if fmt >= 6 else 0x07)).astype(np.int8)
    return X, Y, Z, ret, scale, offs, bbox


def metrics(path, step):
    X, Y, Z, ret, scale, offs, bbox = read_points(path)
    min_x, min_y = bbox[1], bbox[3]
    ll_x, ll_y = step * np.floor(min_x / step), step * np.floor(min_y / step)
    ncols = int(np.floor(bbox[0] / step) - np.floor(min_x / step)) + 1
    nrows = int(np.floor(bbox[2] / step) - np.floor(min_y / step)) + 1
    col = (np.floor((X * scale[0] + offs[0]) / step) - np.floor(min_x / step)).astype(np.int64)
    row = (np.floor((Y * scale[1] + offs[1]) / step) - np.floor(min_y / step)).astype(np.int64)
    cell = row * ncols + col
    ncells = nrows * ncols
    z = Z * scale[2] + offs[2]

    first = ret <= 1
    cover_q = np.round((np.float64(CUTOFF) - offs[2]) / scale[2])
    above_cover = Z >= cover_q
    n_all = np.bincount(cell, minlength=ncells)
    n_first = np.bincount(cell, weights=first, minlength=ncells)
    out = {}
    with np.errstate(invalid="ignore", divide="ignore"):
        out["cov"] = np.where(n_first > 0, 100.0 * np.bincount(cell, weights=first & above_cover, minlength=ncells) / n_first, 0.0)
        out["dns"] = np.where(n_all > 0, 100.0 * np.bincount(cell, weights=above_cover, minlength=ncells) / n_all, 0.0)

    keep = Z >= cover_q
    c, h = cell[keep], z[keep]
    order = np.lexsort((h, c))
    c, h = c[order], h[order]
    n = np.bincount(c, minlength=ncells)
    start = np.concatenate(([0], np.cumsum(n)[:-1]))
    has = n > 0
    s1 = np.bincount(c, weights=h, minlength=ncells)
    with np.errstate(invalid="ignore", divide="ignore"):
        avg = s1 / n
        dev = h - avg[c]
        var = np.bincount(c, weights=dev * dev, minlength=ncells) / (n - 1)
        out["avg"] = np.where(has, avg, 0.0)
        out["std"] = np.where(n > 1, np.sqrt(var), 0.0)
    last = start + n - 1
    out["max"] = np.where(has, h[np.minimum(last, len(h) - 1)], 0.0)
    for p in PERCENTILES:
        pos = p * (n - 1) * 0.01
        lo = np.floor(pos).astype(np.int64)
        f = pos - lo
        hi = np.minimum(lo + 1, np.maximum(n - 1, 0))
        a = h[np.minimum(start + lo, len(h) - 1)]
        b = h[np.minimum(start + hi, len(h) - 1)]
        out["p%02d" % p] = np.where(has, a * (1 - f) + b * f, 0.0)
    for k in out:
        out[k] = out[k].reshape(nrows, ncols)[::-1]  # north up
    return out, (ll_x, ll_y, ncols, nrows)


def read_asc(path):
    with open(path) as f:
        head = [next(f) for _ in range(6)]
    nodata = float(head[5].split()[1]) if head[5].lower().startswith("nodata") else None
    skip = 6 if nodata is not None else 5
    data = np.loadtxt(path, skiprows=skip, ndmin=2)
    return data, nodata


def check(out, directory, stem):
    tolerance = {"cov": 0.051, "dns": 0.051}
    bad = 0
    for key, ours in out.items():
        name = os.path.join(directory, "%s_%s.asc" % (stem, key))
        theirs, nodata = read_asc(name)
        if theirs.shape != ours.shape:
            print("%s: shape %s, numpy %s" % (name, theirs.shape, ours.shape))
            bad += 1
            continue
        valid = np.ones(theirs.shape, bool) if nodata is None else theirs != nodata
        diff = np.abs(theirs - ours)[valid]
        worst = diff.max() if diff.size else 0.0
        if worst > tolerance.get(key, 0.0101):
            print("%s: differs from numpy by up to %g" % (name, worst))
            bad += 1
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("las")
    ap.add_argument("--step", type=float, default=20.0)
    ap.add_argument("--check")
    a = ap.parse_args()
    out, grid = metrics(a.las, a.step)
    if a.check:
        stem = os.path.splitext(os.path.basename(a.las))[0]
        bad = check(out, a.check, stem)
        if bad:
            sys.exit(1)
        print("numpy and sylvagrid agree on %d rasters of %d x %d cells" % (len(out), grid[2], grid[3]))
    else:
        print("%d rasters of %d x %d cells" % (len(out), grid[2], grid[3]))


if __name__ == "__main__":
    main()
