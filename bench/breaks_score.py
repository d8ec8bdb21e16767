#!/usr/bin/env python3
"""Scores vexlin-breaks proposals against the truth files of the break test set.

Usage: breaks_score.py TRUTH.json PROPOSAL.cut [...pairs]
Prints one line per recording and a total: breaks in the truth, breaks
proposed, breaks found (both ends within 0.5 s), the largest distance of an
end from the truth, proposals that reach into a trap; then recall and
precision over all recordings.
"""
import json
import re
import sys

TOLERANCE = 45000  # 0.5 s of the 90 kHz clock


def parse_time(text):
    m = re.match(r"(\d+):(\d+):(\d+)\.(\d+)$", text)
    h, mi, s, ms = (int(x) for x in m.groups())
    return (90 * (ms + 1000 * (s + 60 * (mi + 60 * h)))) & 0xFFFFFFFF


def apart(stamp, truth):
    d = (stamp - truth) & 0xFFFFFFFF
    return d - (1 << 32) if d >= (1 << 31) else d


def proposals(path):
    found = []
    for line in open(path):
        m = re.match(r"# Proposed break \d+: \d+ spots?, (\S+) - (\S+)", line)
        if m:
            found.append((parse_time(m.group(1)), parse_time(m.group(2))))
    return found


def main(args):
    totals = [0, 0, 0, 0]
    worst_all = 0
    for truth_path, cut_path in zip(args[0::2], args[1::2]):
        truth = json.load(open(truth_path))
        found = proposals(cut_path)
        real = [(b["span"]["startPts"], b["span"]["endPts"]) for b in truth["breaks"]]
        hits, worst = 0, 0
        for start, end in real:
            best = None
            for fs, fe in found:
                d = max(abs(apart(fs, start)), abs(apart(fe, end)))
                if best is None or d < best:
                    best = d
            if best is not None and best <= TOLERANCE:
                hits += 1
                worst = max(worst, best)
        traps = 0
        for trap in truth["traps"]:
            for fs, fe in found:
                if apart(fs, trap["span"]["endPts"]) < 0 and apart(fe, trap["span"]["startPts"]) > 0:
                    traps += 1
        worst_all = max(worst_all, worst)
        print("%-48s breaks %2d proposed %2d found %2d worst end %.3f s traps proposed %d"
              % (truth["name"], len(real), len(found), hits, worst / 90000.0, traps))
        for i, v in enumerate((len(real), len(found), hits, traps)):
            totals[i] += v
    real, proposed, hits, traps = totals
    print("total: %d breaks, %d proposed, %d found; recall %.1f %%, precision %.1f %%, worst end %.3f s, "
          "traps proposed %d" % (real, proposed, hits, 100.0 * hits / max(real, 1),
                                 100.0 * hits / max(proposed, 1), worst_all / 90000.0, traps))


if __name__ == "__main__":
    main(sys.argv[1:])
