#!/usr/bin/env python3
"""The mutagen side of bench/peers, through its public API only: every tag value (pictures included)
and the stream info. Prints the same summary as bench_tags.

Usage: mutagen_driver.py read LIST
       mutagen_driver.py write LIST     (sets the title to a value of the same length in every file)
"""
import sys

import mutagen
from mutagen.asf import ASF
from mutagen.id3 import ID3, TIT2


class Totals:
    def __init__(self):
        self.files = self.failed = self.items = self.pictures = 0
        self.text_bytes = self.picture_bytes = self.check = 0


def touch_text(s, t):
    b = s.encode("utf-8", "surrogatepass")
    t.text_bytes += len(b)
    t.check = (t.check + sum(b)) & 0xFFFFFFFF


def touch_picture(data, t):
    t.pictures += 1
    t.picture_bytes += len(data)
    t.check = (t.check + sum(data)) & 0xFFFFFFFF


def touch_value(v, t):
    if isinstance(v, (list, tuple)):
        for x in v:
            touch_value(x, t)
    elif isinstance(v, (bytes, bytearray)):
        # MP4 cover art and raw binary values.
        touch_picture(v, t)
    elif hasattr(v, "data") and isinstance(getattr(v, "data"), (bytes, bytearray)):
        # ID3 APIC frames, FLAC/Vorbis pictures, ASF byte-array attributes.
        touch_picture(v.data, t)
    elif hasattr(v, "text"):
        touch_value(v.text, t)
    elif hasattr(v, "value"):
        touch_value(v.value, t)
    else:
        touch_text(str(v), t)


def read_one(path, t):
    f = mutagen.File(path)
    if f is None:
        t.failed += 1
        return
    if f.tags is not None:
        for key, value in f.tags.items():
            t.items += 1
            touch_text(str(key), t)
            touch_value(value, t)
    for p in getattr(f, "pictures", []) or []:
        touch_picture(p.data, t)
    info = f.info
    for attr in ("length", "bitrate", "sample_rate", "channels", "bits_per_sample"):
        v = getattr(info, attr, 0) or 0
        t.check = (t.check + int(v)) & 0xFFFFFFFF


def write_one(path, n, t):
    title = "Bench title %06d" % (n % 1000000)
    f = mutagen.File(path, easy=True)
    if f is None:
        t.failed += 1
        return
    if f.tags is None:
        f.add_tags()
    if isinstance(f, ASF):
        f.tags["Title"] = [title]
    elif isinstance(f.tags, ID3):
        f.tags.setall("TIT2", [TIT2(encoding=3, text=[title])])
    else:
        f.tags["title"] = [title]
    f.save()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("read", "write"):
        print("usage: mutagen_driver.py read|write LIST", file=sys.stderr)
        return 64
    write = sys.argv[1] == "write"
    t = Totals()
    with open(sys.argv[2], encoding="utf-8", errors="surrogateescape") as lst:
        for line in lst:
            path = line.rstrip("\n")
            if not path:
                continue
            try:
                if write:
                    write_one(path, t.files, t)
                else:
                    read_one(path, t)
            except Exception as e:  # a peer's failure is counted, not fatal
                print("mutagen_driver: %s: %s" % (path, e), file=sys.stderr)
                t.failed += 1
            t.files += 1
    print("files=%d failed=%d items=%d pictures=%d text_bytes=%d picture_bytes=%d check=%d"
          % (t.files, t.failed, t.items, t.pictures, t.text_bytes, t.picture_bytes, t.check & 0xFFFF))
    return 1 if t.failed else 0


if __name__ == "__main__":
    sys.exit(main())
