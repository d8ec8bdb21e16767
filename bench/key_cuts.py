#!/usr/bin/env python3
# Cut lines on I-frames taken from a key file, as the editor takes them: for
# each START:END pair of seconds from the first I-frame, the time texts of the
# I-frames nearest those times. Usage: key_cuts.py KEYFILE START:END...
import struct
import sys

data = open(sys.argv[1], "rb").read()
assert data[:8] == b"KFIDX006", "no key file"
stamps, at = [], 8
while at + 32 <= len(data):
    pts, length = struct.unpack_from("<II", data, at + 4)
    at += 32 + length
    if pts >= 0xFFFFFFFD:  # the bad-chunk, path and kind records at the end
        break
    stamps.append(pts)


def text(pts):
    ms = pts // 90
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def key_at(seconds):
    return min(stamps, key=lambda s: abs(s - stamps[0] - seconds * 90000))


for pair in sys.argv[2:]:
    start, end = (float(value) for value in pair.split(":"))
    print("%s %s" % (text(key_at(start)), text(key_at(end))))
