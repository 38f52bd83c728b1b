#!/usr/bin/env python3
"""Checks a timeline picture against the trace it was drawn from, reading both on its own:
the trace with a parser of its own here, the SVG with xml.etree. A fault prints a line that
starts with FAIL and the exit code is 1.

  timeline_check.py line TRACE SVG OUTCOME WAITS   one line's picture; WAITS: how each wait
                                                   ended, comma-separated ("OK", "timeout,RING")
  timeline_check.py bank SVG OUTCOME,OUTCOME...    a bank's page, a row for each line
  timeline_check.py render SVG PNG                 the PNG rsvg-convert made of SVG
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

SVG = "{http://www.w3.org/2000/svg}"
SPLIT_GAP = 0.1  # seconds: a pause this long starts a new run of bytes
LONG_RUN = 48  # bytes: a longer run is labelled with its start and its count
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def expect(condition, message):
    if not condition:
        fail(message)
    return condition


def read_trace(path):
    """The events as (seconds, label, word, args) after the header line."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    assert lines[0] == "# trellmod trace 2", lines[0]
    events = []
    for line in lines[1:]:
        if not line or line.startswith("#"):
            continue
        fields = line.split()
        time, rest = float(fields[0]), fields[1:]
        label = ""
        if rest[0].startswith("com") or rest[0] == "modem":
            label, rest = rest[0], rest[1:]
        events.append((time, label, rest[0], rest[1:]))
    return events


def glyphs(data):
    out = ""
    for b in data:
        if 0x20 <= b <= 0x7E:
            out += chr(b)
        elif b < 0x20:
            out += chr(0x2400 + b)
        elif b == 0x7F:
            out += "\u2421"
        else:
            out += "\u2039%02X\u203a" % b
    return out


def label_of(data):
    if len(data) <= LONG_RUN:
        return glyphs(data)
    return glyphs(data[:16]) + "\u2026 " + format(len(data), ",") + " bytes"


def expected_runs(events, label, word):
    """The runs of bytes one way: a line up to its end, or what came before a pause."""
    end = 0x0D if word == "tx" else 0x0A
    runs, current, lost = [], None, False
    for time, lab, w, args in events:
        if lab != label:
            continue
        if w == "lost" and args[0] == "line":
            lost = True
        if w != word or (lost and word == "tx"):
            continue
        byte = int(args[0], 16)
        if current is not None and time - current[1] > SPLIT_GAP + 1e-7:
            runs.append(current)
            current = None
        if current is None:
            current = [time, time, bytearray()]
        current[1] = time
        current[2].append(byte)
        if byte == end:
            runs.append(current)
            current = None
    if current is not None:
        runs.append(current)
    return runs


def by_class(root, name):
    return [e for e in root.iter() if name in (e.get("class") or "").split()]


def texts(element):
    return ["".join(t.itertext()) for t in element.iter(SVG + "text")]


def check_document(root, path):
    expect(root.tag == SVG + "svg", path + ": the root is no svg element")
    expect(root.get("viewBox", "").startswith("0 0 "), path + ": no viewBox")
    for e in root.iter():
        expect(e.tag.split("}")[-1] not in ("script", "image", "foreignObject", "style"),
               path + ": holds a " + e.tag)
        for key, value in e.attrib.items():
            expect("href" not in key and "url(" not in value, path + ": refers outside: " + value)


def check_line(trace_path, svg_path, outcome, waits):
    events = read_trace(trace_path)
    root = ET.parse(svg_path).getroot()
    check_document(root, svg_path)
    label = next((lab for _, lab, w, _ in events if w == "open"), events[0][1])

    # The lanes: the PC's outputs, and every input that was ever on, in that order.
    lanes = [g.get("data-lane") for g in by_class(root, "lane")]
    seen = {w for _, lab, w, a in events if lab == label and w in ("cts", "dsr", "ri", "dcd") and a == ["1"]}
    wanted = ["dtr", "rts"] + [n for n in ("cts", "dsr", "ri", "dcd") if n in seen] + ["tx", "rx"]
    if any(w == "lost" for _, lab, w, _ in events if lab == label):
        wanted.append("lost")
    expect(lanes == wanted, "%s: lanes %s, not %s" % (svg_path, lanes, wanted))

    # Each control lane changes where the trace says, to the level it says.
    for lane in by_class(root, "lane"):
        name = lane.get("data-lane")
        if name in ("tx", "rx", "lost"):
            continue
        drawn = [(g.get("data-at"), g.get("data-level")) for g in by_class(lane, "change")]
        traced = [("%.6f" % t, a[0]) for t, lab, w, a in events if lab == label and w == name]
        expect(drawn == traced, "%s: %s changes %s, the trace has %s" % (svg_path, name, drawn, traced))

    # The boxes: one for each run of the trace, from its first byte to its last, labelled
    # with its text, its tooltip giving the exact times and the bytes in hex.
    for word in ("tx", "rx"):
        runs = expected_runs(events, label, word)
        boxes = [g for g in by_class(root, "run") if word in g.get("class").split()]
        expect(len(boxes) == len(runs), "%s: %d %s boxes for %d runs" % (svg_path, len(boxes), word, len(runs)))
        for box, (first, last, data) in zip(boxes, runs):
            where = "%s: %s run at %.6f" % (svg_path, word, first)
            expect(abs(float(box.get("data-first")) - first) < 1e-7 and
                   abs(float(box.get("data-last")) - last) < 1e-7,
                   where + ": drawn from %s to %s" % (box.get("data-first"), box.get("data-last")))
            expect(box.get("data-count") == str(len(data)), where + ": count " + box.get("data-count"))
            expect(box.get("data-label") == label_of(data),
                   where + ": label %r, not %r" % (box.get("data-label"), label_of(data)))
            shown = texts(box)
            expect(not shown or label_of(data).startswith(shown[0].rstrip("\u2026")),
                   where + ": shows %r" % shown)
            tooltip = box.find(SVG + "title").text
            hex_first = " ".join("%02X" % b for b in data[:64])
            expect("%.6f s" % first in tooltip and "%.6f s" % last in tooltip and hex_first in tooltip,
                   where + ": tooltip %r" % tooltip)

    # The cycles: one for each DTR drop after the port was opened; each has its pulse, the
    # commands it sent (the tx runs in it) and a wait ended as expected.
    opened = next(t for t, lab, w, _ in events if lab == label and w == "open")
    drops = [t for t, lab, w, a in events if lab == label and w == "dtr" and a == ["0"] and t >= opened]
    cycles = by_class(root, "cycle")
    expect([float(c.get("data-from")) for c in cycles] == drops,
           "%s: cycles at %s, DTR drops at %s" % (svg_path, [c.get("data-from") for c in cycles], drops))
    expect([c.get("data-number") for c in cycles] == [str(i + 1) for i in range(len(drops))],
           svg_path + ": cycles not numbered from 1")
    commands = [p.get("data-text") for p in by_class(root, "command")]
    sent = [bytes(d).rstrip(b"\r").decode() for f, _, d in expected_runs(events, label, "tx") if f >= drops[0]] if drops else []
    expect(commands == sent, "%s: commands %s, the trace sent %s" % (svg_path, commands, sent))
    ended = [p.get("data-text") for p in by_class(root, "wait")]
    expect(ended == waits, "%s: waits ended by %s, not %s" % (svg_path, ended, waits))
    expect(len(by_class(root, "dtr-pulse")) == len(drops), svg_path + ": a cycle without its DTR pulse")

    # The outcome, at the end of the cycles' row and in the title.
    marks = by_class(root, "outcome")
    expect(len(marks) == 1 and marks[0].get("data-outcome") == outcome,
           "%s: outcome %s, not %s" % (svg_path, [m.get("data-outcome") for m in marks], outcome))
    title = texts(by_class(root, "title")[0])[0]
    expect(outcome.replace("-", " ") in title, svg_path + ": the title lacks the outcome: " + title)

    # Losses: every lost byte of the trace is in a lost mark, with its cause.
    marks = by_class(root, "lost")
    for kind, cause in (("ring", "ring full"), ("uart", "UART full")):
        traced = sum(1 for _, lab, w, a in events if lab == label and w == "lost" and a[0] == kind)
        drawn = sum(int(m.get("data-count")) for m in marks if m.get("data-cause") == cause)
        expect(drawn == traced, "%s: %d bytes marked lost (%s), the trace has %d" % (svg_path, drawn, cause, traced))
    if any(w == "lost" and a == ["line"] for _, lab, w, a in events if lab == label):
        expect(any(m.get("data-cause") == "line lost" for m in marks) or not sent,
               svg_path + ": no mark for the bytes sent to a dead line")

    # The time axis: ticks in order, each at its time's place, and cuts where nothing happens.
    ticks = [(float(t.get("data-at")), float(t.get("x"))) for t in by_class(root, "tick")]
    expect(len(ticks) >= 2 and all(a[0] < b[0] and a[1] < b[1] for a, b in zip(ticks, ticks[1:])),
           svg_path + ": ticks out of order")
    times = sorted(t for t, lab, _, _ in events if lab == label)
    for cut in by_class(root, "cut"):
        lo, hi = float(cut.get("data-from")), float(cut.get("data-to"))
        inside = [t for t in times if lo < t < hi]
        expect(not inside, "%s: a cut from %s to %s hides events at %s" % (svg_path, lo, hi, inside[:3]))


def check_bank(svg_path, outcomes):
    root = ET.parse(svg_path).getroot()
    check_document(root, svg_path)
    rows = by_class(root, "bank-row")
    expect([r.get("data-outcome") for r in rows] == outcomes,
           "%s: rows %s, not %s" % (svg_path, [r.get("data-outcome") for r in rows], outcomes))
    for row in rows:
        lanes = [g.get("data-lane") for g in by_class(row, "lane")]
        expect(lanes == ["tx", "rx"], "%s: row %s has lanes %s" % (svg_path, row.get("data-line"), lanes))
        expect(by_class(row, "cycle") and by_class(row, "run"), svg_path + ": an empty row " + row.get("data-line"))


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGBA or RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def check_render(svg_path, png_path):
    root = ET.parse(svg_path).getroot()
    width, height, channels, rows = read_png(png_path)
    expect((width, height) == (round(float(root.get("width"))), round(float(root.get("height")))),
           "the PNG is %dx%d, the SVG %sx%s" % (width, height, root.get("width"), root.get("height")))

    def dark(x, y):
        p = rows[y][x * channels:x * channels + 3]
        return sum(p) < 3 * 100

    inked = sum(1 for y in range(0, height, 2) for x in range(0, width, 2) if dark(x, y))
    expect(inked > width * height // 400, "the PNG is blank: %d dark pixels sampled" % inked)
    # Each lane's name is drawn inside its band, and only there: ink at the lane names' x
    # within every band, none in the gaps between the bands.
    bands = [(float(b.get("y")), float(b.get("height")), b.get("data-lane")) for b in by_class(root, "lane-band")]
    name_x = range(8, 40)
    for top, size, lane in bands:
        ys = range(int(top) + 1, int(top + size) - 1)
        expect(any(dark(x, y) for y in ys for x in name_x),
               "no text in the PNG where the SVG puts lane %s (y %d to %d)" % (lane, top, top + size))
    for (top, size, lane), (next_top, _, _) in zip(bands, bands[1:]):
        ys = range(int(top + size) + 1, int(next_top) - 1)
        expect(not any(dark(x, y) for y in ys for x in name_x),
               "ink in the PNG between lanes %s and the next (y %d to %d)" % (lane, top + size, next_top))


def main():
    mode = sys.argv[1]
    if mode == "line":
        waits = sys.argv[5].split(",") if sys.argv[5] else []
        check_line(sys.argv[2], sys.argv[3], sys.argv[4], waits)
    elif mode == "bank":
        check_bank(sys.argv[2], sys.argv[3].split(","))
    elif mode == "render":
        check_render(sys.argv[2], sys.argv[3])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
