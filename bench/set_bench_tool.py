#!/usr/bin/env python3
"""Helpers of bench/backup_bench.sh and bench/restore_bench.sh (not a test; nothing here
judges speed).

  set_bench_tool.py tree DIR [--mb N] [--files N]
      Writes the source tree: text-like and binary-like files of varied sizes in a few
      directories, two of them larger than a 1.44 MB diskette holds. The same arguments give
      the same bytes on every run (a fixed seed, nothing taken from the host).
  set_bench_tool.py configure PROGRAM [--compress]
      Sets backup configuration 1 inside a copy of the tavik program file: all of C:\\ with its
      subdirectories onto 1.44 MB diskettes in A:, formatting only blank diskettes.
  set_bench_tool.py peer SOURCE_DIR BOX WORK_DIR IMAGES [--compress] > peer.sh
      Prints the peer's shell script: mformat of IMAGES 1.44 MB images, then mcopy of every
      source file onto them in tavik's order (directory by directory, files in DOS listing
      order), split across images as tavik splits them; with --compress each file goes
      through `compress -b13` first and its .Z output is copied. The files are spread evenly
      over the images only when full images would leave some of the IMAGES empty.
  set_bench_tool.py restore-peer BOX OUT APK > peer.sh
      Prints the peer's script for a restore of the set in BOX into OUT, worked out from each
      diskette's TAVIKID.DAT: every diskette's pieces copied out by one mcopy, put in place by
      one python process (split files joined), and each compressed file expanded by the
      program APK (tools/tavik-apk) once its last piece is there.
  set_bench_tool.py summary LABEL SOURCE_BYTES TAVIK_TIMES PEER_TIMES
      One row of a benchmark's table: MB/s of each side from the medians, and the peer's time
      over tavik's pair by pair (median, min-max), for wall and for CPU seconds. The times are
      "wall,cpu" pairs separated by blanks.
"""

import argparse
import os
import random
import shlex
import statistics
import subprocess
import sys

SEED = 20240601

# Volume figures of a 1.44 MB diskette as mformat lays it out: 512-byte clusters, 224 root
# entries, 2,847 data clusters.
CLUSTER_BYTES = 512
DATA_CLUSTERS = 2847
ROOT_ENTRIES = 224

# Where the files go: (directory below the source root, share of the small files).
DIRECTORIES = [
    ("", 0.05),
    ("DOCS", 0.2),
    ("DOCS/NOTES", 0.1),
    ("SRC", 0.2),
    ("SRC/LIB", 0.15),
    ("DATA", 0.2),
    ("DATA/ARCHIVE", 0.1),
]
# The files larger than a diskette: (directory, name, kind, share of the total).
LARGE_FILES = [
    ("DATA", "LEDGER.TXT", "text", 0.21),
    ("DATA/ARCHIVE", "SURVEY.DAT", "binary", 0.19),
]


def make_words(rng):
    letters = "etaoinshrdlucmfwypvbgkjqxz"
    weights = [12, 9, 8, 7, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1]
    words = []
    for _ in range(3000):
        length = rng.choice([1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 12])
        words.append("".join(rng.choices(letters, weights, k=length)))
    return words


def text_bytes(rng, words, size):
    """Lines of prose-like words with numbers now and then: compresses like source or mail."""
    parts = []
    total = 0
    # Common words far more often than rare ones, as in real text.
    ranks = [1.0 / (k + 1) for k in range(len(words))]
    while total < size:
        line_words = rng.choices(words, ranks, k=rng.randint(4, 14))
        if rng.random() < 0.2:
            line_words.append(str(rng.randint(0, 99999)))
        line = " ".join(line_words).capitalize() + ".\r\n"
        parts.append(line)
        total += len(line)
    return "".join(parts).encode("ascii")[:size]


def binary_bytes(rng, size):
    """Fixed-size records of counters, small numbers, flags and some noise, with tables of
    zeros between them: compresses like program files or databases."""
    out = bytearray()
    counter = rng.randint(0, 1 << 20)
    while len(out) < size:
        if rng.random() < 0.05:
            out += bytes(rng.choice([64, 128, 256, 512]))
            continue
        counter += rng.randint(1, 3)
        record = bytearray(counter.to_bytes(4, "little"))
        record += rng.randint(0, 4000).to_bytes(2, "little")
        record += bytes([rng.choice([0, 0, 1, 2, 0x20, 0xFF]) for _ in range(10)])
        record += rng.randbytes(rng.choice([0, 4, 8, 16]))
        record += b"\x00" * rng.choice([0, 2, 6, 12])
        out += record
    return bytes(out[:size])


def write_tree(root, total_bytes, file_count):
    rng = random.Random(SEED)
    words = make_words(rng)
    os.makedirs(root, exist_ok=True)
    for directory, _ in DIRECTORIES:
        os.makedirs(os.path.join(root, directory), exist_ok=True)

    large_bytes = [int(total_bytes * share) for _, _, _, share in LARGE_FILES]
    small_count = file_count - len(LARGE_FILES)
    # Log-uniform sizes from 100 bytes to 160 KB, scaled so that the tree has the total asked.
    raw = [10 ** rng.uniform(2, 5.2) for _ in range(small_count)]
    scale = (total_bytes - sum(large_bytes)) / sum(raw)
    sizes = [max(1, int(s * scale)) for s in raw]
    sizes[-1] += total_bytes - sum(large_bytes) - sum(sizes)

    shares = [share for _, share in DIRECTORIES]
    for number, size in enumerate(sizes, start=1):
        directory = rng.choices([d for d, _ in DIRECTORIES], shares)[0]
        kind = "text" if rng.random() < 0.6 else "binary"
        extension = rng.choice(["TXT", "DOC", "C", "H"] if kind == "text" else ["DAT", "EXE", "BIN"])
        name = "%s%04d.%s" % ("T" if kind == "text" else "B", number, extension)
        data = text_bytes(rng, words, size) if kind == "text" else binary_bytes(rng, size)
        with open(os.path.join(root, directory, name), "wb") as out:
            out.write(data)
    for (directory, name, kind, _), size in zip(LARGE_FILES, large_bytes):
        data = text_bytes(rng, words, size) if kind == "text" else binary_bytes(rng, size)
        with open(os.path.join(root, directory, name), "wb") as out:
            out.write(data)


def configure(program, compress):
    """Configuration 1, stored as the editor stores it: texts blank-padded under their full
    length, the type and flag bytes as numbers."""
    with open(program, "rb") as f:
        data = bytearray(f.read())
    marker = data.find(b"ULVO INSTALLATION AREA")
    if marker < 0:
        sys.exit("%s: no installation area" % program)
    record = bytearray(b" " * 731)
    record[0] = 35
    record[1:1 + 9] = b"Benchmark"
    record[36] = ord("A")
    record[37] = 4  # 1.44 MB
    record[38] = 0  # format only diskettes that are not formatted yet
    record[39] = 0  # every file, archive bit or not
    record[40] = 1 if compress else 0
    for line in range(10):
        at = 41 + line * 69
        path = b"C:\\" if line == 0 else b""
        record[at] = 54
        record[at + 1:at + 1 + len(path)] = path
        record[at + 55] = 12
        record[at + 56:at + 59] = b"*.*"
        record[at + 68] = 1
    # The marker field is a length byte, the text and a pad byte; configuration 1 is at 44.
    start = marker + 22 + 1 + 44
    data[start:start + len(record)] = record
    with open(program, "wb") as f:
        f.write(data)


def backup_order(source):
    """Files in the order tavik backs them up: the root, then each subdirectory depth first in
    name order, files in name order within a directory (the host lists in that order)."""
    order = []

    def visit(directory):
        entries = sorted(os.listdir(directory))
        for name in entries:
            path = os.path.join(directory, name)
            if os.path.isfile(path):
                order.append(path)
        for name in entries:
            path = os.path.join(directory, name)
            if os.path.isdir(path):
                visit(path)

    visit(source)
    return order


def compressed_size(path):
    done = subprocess.run(["compress", "-b13", "-c", path], stdout=subprocess.PIPE, check=False)
    if done.returncode not in (0, 2):
        sys.exit("compress failed on %s" % path)
    return len(done.stdout)


def pack(items, images, cap_clusters):
    """Greedy packing: (image, item index, offset, length) pieces, or None when the items need
    more than `images` images of cap_clusters clusters each."""
    pieces = []
    image, free, entries = 0, cap_clusters, ROOT_ENTRIES
    for index, (_, size) in enumerate(items):
        offset = 0
        while True:
            need = max(1, -(-(size - offset) // CLUSTER_BYTES))
            if entries > 0 and need <= free:
                pieces.append((image, index, offset, size - offset))
                free -= need
                entries -= 1
                break
            if entries > 0 and free > 0 and size - offset > 0:
                length = free * CLUSTER_BYTES
                pieces.append((image, index, offset, length))
                offset += length
            image, free, entries = image + 1, cap_clusters, ROOT_ENTRIES
            if image >= images:
                return None
    return pieces


def peer_script(source, box, work, images, compress):
    files = backup_order(source)
    names = [os.path.basename(p) for p in files]
    stored = [(n.rsplit(".", 1)[0] + ".Z") if compress else n for n in names]
    sizes = [compressed_size(p) if compress else os.path.getsize(p) for p in files]
    items = list(zip(stored, sizes))
    pieces = pack(items, images, DATA_CLUSTERS)
    if pieces is None:
        sys.exit("the files do not fit onto %d images" % images)
    if pieces[-1][0] + 1 < images:
        # Full images leave some empty: as little on each as still fits onto `images` images.
        low, high = 1, DATA_CLUSTERS
        while low < high:
            middle = (low + high) // 2
            if pack(items, images, middle) is None:
                low = middle + 1
            else:
                high = middle
        pieces = pack(items, images, low)

    q = shlex.quote
    lines = ["#!/bin/sh", "# generated by set_bench_tool.py peer", "set -e",
             "export MTOOLS_SKIP_CHECK=1", "rm -rf %s; mkdir -p %s" % (q(box), q(box))]
    if compress:
        lines.append("mkdir -p %s" % q(work))
    image_path = lambda k: os.path.join(box, "PEER%02d.IMG" % (k + 1))
    compressed_done = set()
    for k in range(images):
        img = image_path(k)
        lines.append("mformat -C -f 1440 -i %s ::" % q(img))
        whole = []
        for image, index, offset, length in pieces:
            if image != k:
                continue
            source_path = files[index]
            if compress:
                packed = os.path.join(work, stored[index])
                if index not in compressed_done:
                    # compress says 2 when its output is not smaller; the output is still there.
                    lines.append("compress -b13 -c %s > %s || [ $? -eq 2 ]" %
                                 (q(source_path), q(packed)))
                    compressed_done.add(index)
                source_path = packed
            if offset == 0 and length == sizes[index]:
                whole.append(source_path)
                continue
            # Pieces start on a cluster boundary; the last one runs to the end of the file.
            lines.append("dd if=%s bs=%d skip=%d count=%d status=none | mcopy -i %s - ::%s" %
                         (q(source_path), CLUSTER_BYTES, offset // CLUSTER_BYTES,
                          -(-length // CLUSTER_BYTES), q(img), stored[index]))
        if whole:
            lines.append("mcopy -i %s %s ::" % (q(img), " ".join(q(p) for p in whole)))
    if compress:
        lines.append("rm -rf %s" % q(work))
    return "\n".join(lines) + "\n"


def restore_peer_script(box, out, apk):
    images = sorted(f for f in os.listdir(box) if f.endswith(".IMG"))
    records = []
    for image in images:
        img = os.path.join(box, image)
        data = subprocess.run(["mcopy", "-n", "-i", img, "::TAVIKID.DAT", "-"],
                              capture_output=True).stdout
        if len(data) != 20384:
            continue  # the index alone on its diskette
        for k in range(223):
            r = data[k * 91:(k + 1) * 91]
            if r[55] == 0:
                break  # the index's own record
            records.append((img, r))
    stage = out + ".stage"
    script = ["set -e", "rm -rf %s %s" % (shlex.quote(out), shlex.quote(stage))]
    for n, image in enumerate(images):
        script.append("mkdir -p %s/%d && mcopy -n -m -i %s '::*' %s/%d/" % (
            shlex.quote(stage), n, shlex.quote(os.path.join(box, image)), shlex.quote(stage), n))
    # One process puts the pieces in place: a first piece moved to its file, a continuation
    # appended; compressed files are expanded afterwards, one call each.
    moves, expand = [], []
    for i, (img, r) in enumerate(records):
        folder = os.path.join(out, r[1:55].decode("latin-1").rstrip()[3:].replace("\\", "/"))
        name = r[56:68].decode("latin-1").rstrip()
        stored = r[69:81].decode("latin-1").rstrip()
        flags = r[90]
        piece = os.path.join(stage, str(images.index(os.path.basename(img))), stored)
        dest = os.path.join(folder, name + ".APK" if flags & 2 else name)
        moves.append((piece, dest, flags & 1))
        last_piece = i + 1 == len(records) or not (records[i + 1][1][90] & 1)
        if flags & 2 and last_piece:
            expand.append((dest, os.path.join(folder, name)))
    place = ("import os, shutil\n"
             "for piece, dest, more in %r:\n"
             "    if more:\n"
             "        with open(dest, 'ab') as out, open(piece, 'rb') as part:\n"
             "            shutil.copyfileobj(part, out, 1 << 20)\n"
             "    else:\n"
             "        os.makedirs(os.path.dirname(dest), exist_ok=True)\n"
             "        os.replace(piece, dest)\n") % (moves,)
    script.append("python3 -c %s" % shlex.quote(place))
    for packed, plain in expand:
        script.append("%s decompress %s %s > /dev/null && rm %s" % (
            shlex.quote(apk), shlex.quote(packed), shlex.quote(plain), shlex.quote(packed)))
    script.append("rm -rf %s" % shlex.quote(stage))
    return "\n".join(script) + "\n"


def summary(label, source_bytes, tavik_times, peer_times):
    tavik = [tuple(map(float, p.split(","))) for p in tavik_times.split()]
    peer = [tuple(map(float, p.split(","))) for p in peer_times.split()]
    columns = []
    for k in (0, 1):  # wall, cpu
        t = [x[k] for x in tavik]
        p = [x[k] for x in peer]
        speed = [b / a for a, b in zip(t, p)]
        columns.append("%6.0f %6.0f %5.2fx (%4.2f-%4.2f)" % (
            source_bytes / statistics.median(t) / 1e6, source_bytes / statistics.median(p) / 1e6,
            statistics.median(speed), min(speed), max(speed)))
    return "%-16s | %s | %s" % (label, columns[0], columns[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    tree = sub.add_parser("tree")
    tree.add_argument("dir")
    tree.add_argument("--mb", type=float, default=8)
    tree.add_argument("--files", type=int, default=300)
    conf = sub.add_parser("configure")
    conf.add_argument("program")
    conf.add_argument("--compress", action="store_true")
    peer = sub.add_parser("peer")
    peer.add_argument("source")
    peer.add_argument("box")
    peer.add_argument("work")
    peer.add_argument("images", type=int)
    peer.add_argument("--compress", action="store_true")
    restore_peer = sub.add_parser("restore-peer")
    restore_peer.add_argument("box")
    restore_peer.add_argument("out")
    restore_peer.add_argument("apk")
    row = sub.add_parser("summary")
    row.add_argument("label")
    row.add_argument("source_bytes", type=int)
    row.add_argument("tavik_times")
    row.add_argument("peer_times")
    args = parser.parse_args()
    if args.command == "tree":
        write_tree(args.dir, int(args.mb * 1_000_000), args.files)
    elif args.command == "configure":
        configure(args.program, args.compress)
    elif args.command == "peer":
        sys.stdout.write(peer_script(args.source, args.box, args.work, args.images, args.compress))
    elif args.command == "restore-peer":
        sys.stdout.write(restore_peer_script(args.box, args.out, args.apk))
    else:
        print(summary(args.label, args.source_bytes, args.tavik_times, args.peer_times))


if __name__ == "__main__":
    main()
