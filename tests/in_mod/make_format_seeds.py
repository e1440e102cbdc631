#!/usr/bin/env python3
"""Writes the small seed modules of the fuzz targets of the formats beyond XM/IT/MOD/S3M
(seeds/<format>/): each a tiny but complete file of its format with a looped sample, a few
notes and the format's main commands. Run from this folder; the output is committed."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def sine8(n=64, signed=True):
    v = [int(round(100 * math.sin(2 * math.pi * i / 32))) for i in range(n)]
    return bytes(((x if signed else x + 128) & 255) for x in v)


def write(fmt, name, data):
    d = os.path.join(HERE, "seeds", fmt)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def stm():
    h = b"seed".ljust(20, b"\0") + b"!Scream!" + bytes([0x1A, 2, 2, 21, 0x60, 1, 64]) + bytes(13)
    pcm = sine8()
    data_at = 1168 + 1024
    smp = b"sine.smp".ljust(12, b"\0") + bytes([0, 0]) + struct.pack(
        "<HHHHBBH", data_at // 16, len(pcm), 0, len(pcm), 64, 0, 8363) + bytes(6)
    h += smp + bytes(32) * 30
    h += bytes([0, 0]) + bytes([99]) * 126
    cells = bytearray()
    for row in range(64):
        for ch in range(4):
            if row == 0 and ch == 0:
                cells += bytes([0x20, (1 << 3) | 0, 0x40 | 8, 0x44])  # C-2, vol 32, vibrato
            elif row == 4 and ch == 1:
                cells += bytes([0x27, (1 << 3) | 1, 0x80 | 4, 0x0F])  # vol 65 = none, slide
            elif row == 8 and ch == 0:
                cells += bytes([0xFE, 1, 0x80, 0])                    # note cut
            elif row == 12 and ch == 2:
                cells += bytes([0xFF, 1, 0x80 | 3, 0x00])             # break
            else:
                cells += bytes([0xFF, 1, 0x80, 0])
    return h + bytes(cells) + pcm


def mtm(sixteen=False):
    chans, n_tracks = 4, 2
    pcm = sine8(signed=False)
    if sixteen:
        pcm = b"".join(struct.pack("<H", (int(20000 * math.sin(2 * math.pi * i / 32)) + 32768) & 0xFFFF)
                       for i in range(64))
    h = b"MTM\x10" + b"seed".ljust(20, b"\0") + struct.pack("<HBBHBBBB", n_tracks, 0, 1, 0, 1, 0, 64, chans)
    h += bytes([3, 12, 3, 12] + [8] * 28)
    h += b"sine".ljust(22, b"\0") + struct.pack("<IIIbBB", len(pcm), 0, len(pcm), 0, 64, 1 if sixteen else 0)
    h += bytes([0, 0] + [0] * 126)
    t1 = bytearray(192)
    t1[0:3] = bytes([(25 << 2) | 0, (1 << 4) | 0x4, 0x44])  # note, sample 1, vibrato
    t1[12:15] = bytes([(30 << 2), (1 << 4) | 0xA, 0x04])    # volume slide
    t1[30:33] = bytes([0, 0xD, 0x00])                        # break
    t2 = bytearray(192)
    t2[6:9] = bytes([(37 << 2), (1 << 4) | 0xF, 0x03])       # speed 3
    h += bytes(t1) + bytes(t2)
    h += struct.pack("<32H", *([1, 2, 0, 1] + [0] * 28))
    return h + pcm


def six69(magic=b"if"):
    h = magic + b"seed".ljust(108, b" ") + bytes([1, 2, 0])
    h += bytes([0, 1, 0xFE, 1]) + bytes([0xFF]) * 124       # orders with a skip marker
    h += bytes([4, 2]) + bytes([4]) * 126                   # speed per pattern
    h += bytes([63, 15]) + bytes([63]) * 126                # break row per pattern
    pcm = sine8(signed=False)
    h += b"sine.smp".ljust(13, b"\0") + struct.pack("<III", len(pcm), 0, len(pcm))
    for p in range(2):
        cells = bytearray([0xFF, 0, 0xFF] * 64 * 8)
        def put(row, ch, b):
            cells[(row * 8 + ch) * 3:(row * 8 + ch) * 3 + 3] = bytes(b)
        put(0, 0, [(30 << 2), 0x0F, 0x44])   # note, sample 0, vol 15, vibrato
        put(2, 1, [(36 << 2), 0x08, 0x12])   # porta down, lasting
        put(4, 0, [0xFE, 0x05, 0x53])        # volume only, speed 3
        put(6, 2, [(24 << 2), 0x0F, 0x62])   # balance
        put(8, 3, [(24 << 2), 0x0F, 0x73])   # retrigger
        h += bytes(cells)
    return h + pcm


def imf(sixteen=False):
    h = b"seed".ljust(32, b"\0") + struct.pack("<HHHH", 2, 1, 1, 1) + bytes(8)
    h += bytes([6, 125, 64, 48]) + bytes(8) + b"IM10"
    for c in range(32):
        h += bytes(12) + bytes([0, 0, 0x40 if c % 2 == 0 else 0xC0, 0 if c < 4 else 2])
    h += bytes([0, 0]) + bytes([0xFF]) * 254
    rows = bytearray()
    rows += bytes([0x20 | 0xC0 | 0, 0x40, 1, 0x05, 0x44, 0x0C, 0x30])  # note, vibrato, volume
    rows += bytes([0x80 | 1, 0x13, 0xFF, 0])                          # full-range porta down
    rows += bytes([0x40 | 0, 0x0D, 0xF1, 0])                          # plain volume slide
    rows += bytes([0x40 | 2, 0x21, 0xA2, 0])                          # pattern loop
    rows += bytes([0x20 | 3, 0xA0, 0, 0])                             # key off
    rows += bytes([0x40 | 0, 0x1E, 0x00, 0])                          # break
    h += struct.pack("<HH", 4 + len(rows), 8) + bytes(rows)
    ins = bytearray(384)
    ins[0:4] = b"sine"
    env = [(0, 64), (10, 32), (20, 0)]
    for i, (t, v) in enumerate(env):
        struct.pack_into("<HH", ins, 160 + i * 4, t, v)
    ins[352:357] = bytes([3, 1, 0, 2, 1 | 2])
    struct.pack_into("<HH", ins, 376, 256, 1)
    ins[380:384] = b"II10"
    h += bytes(ins)
    pcm = sine8()
    if sixteen:
        pcm = b"".join(struct.pack("<h", int(20000 * math.sin(2 * math.pi * i / 32))) for i in range(64))
    smp = bytearray(64)
    smp[0:4] = b"sine"
    struct.pack_into("<IIII", smp, 16, len(pcm), 0, len(pcm), 8363)
    smp[32], smp[33], smp[48] = 64, 0x80, 1 | 8 | (4 if sixteen else 0)
    smp[60:64] = b"IS10"
    return h + bytes(smp) + pcm


def okt(split=False):
    def chunk(cid, body):
        return cid + struct.pack(">I", len(body)) + body
    cmod = struct.pack(">4H", 1 if split else 0, 0, 0, 1 if split else 0)
    channels = 6 if split else 4
    pcm = sine8()
    samp = b"sine".ljust(20, b"\0") + struct.pack(">IHHBBH", len(pcm), 0, len(pcm) // 2, 0, 64, 1)
    samp += bytes(32) * 2
    rows = 16
    cells = bytearray(rows * channels * 4)
    def put(row, ch, b):
        cells[(row * channels + ch) * 4:(row * channels + ch) * 4 + 4] = bytes(b)
    put(0, 0, [13, 0, 31, 40])     # note, volume 40
    put(2, 1, [20, 0, 1, 4])       # porta down
    put(4, 0, [0, 0, 31, 0x52])    # volume up every tick
    put(6, 2, [25, 0, 10, 0x37])   # arpeggio
    put(8, 0, [0, 0, 28, 3])       # speed 3
    put(15, 1, [0, 0, 25, 1])      # jump
    pbod = struct.pack(">H", rows) + bytes(cells)
    return (b"OKTASONG" + chunk(b"CMOD", cmod) + chunk(b"SAMP", samp) + chunk(b"SPEE", struct.pack(">H", 6))
            + chunk(b"SLEN", struct.pack(">H", 2)) + chunk(b"PLEN", struct.pack(">H", 2))
            + chunk(b"PATT", bytes([0, 1] + [0] * 126)) + chunk(b"PBOD", pbod) + chunk(b"PBOD", pbod)
            + chunk(b"SBOD", pcm))


def wow():
    pcm = sine8()
    h = b"seed".ljust(20, b"\0")
    h += b"sine".ljust(22, b"\0") + struct.pack(">HBBHH", len(pcm) // 2, 0, 64, 0, len(pcm) // 2)
    h += (bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * 30
    h += bytes([2, 0, 0, 1] + [0] * 126) + b"M.K."
    pats = bytearray()
    for p in range(2):
        cells = bytearray(64 * 8 * 4)
        def put(row, ch, period, smp, fx, prm):
            cells[(row * 8 + ch) * 4:(row * 8 + ch) * 4 + 4] = bytes(
                [(smp & 0xF0) | (period >> 8), period & 255, ((smp & 15) << 4) | fx, prm])
        put(0, 0, 428, 1, 0x0, 0x37)   # arpeggio
        put(0, 7, 214, 1, 0xC, 0x20)   # last channel, volume
        put(4, 5, 320, 1, 0x3, 0x08)   # tone portamento
        put(8, 2, 0, 0, 0xE, 0x62)     # pattern loop
        put(16, 1, 0, 0, 0xD, 0x10)    # break to row 10
        pats += cells
    return h + bytes(pats) + pcm


def dmf():
    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body
    h = b"DDMF" + bytes([8]) + b"XTRACKER" + b"seed".ljust(30, b"\0") + b"seed".ljust(20, b"\0") + bytes([1, 1, 95])
    sequ = struct.pack("<HH", 0, 1) + struct.pack("<2H", 0, 1)
    rows = 16
    data = bytearray()
    data += bytes([0x02, 140])                    # global: 140 beats a minute
    data += bytes([0x80 | 0x40 | 0x20 | 0x10, 3, 1, 37, 200])  # wait 3, instrument, note, volume
    data += bytes([0x80 | 0x20 | 0x08, 14, 44, 1, 2])           # wait 14, note, an instrument effect
    data += bytes([0x81, 14])                     # global: wait 14, speed
    data += bytes([4])
    patt = struct.pack("<HB", 1, 2) + struct.pack("<BBHI", 2, 0x30, rows, len(data)) + bytes(data)
    pcm8 = sine8(256)
    pcm16 = b"".join(struct.pack("<h", int(20000 * math.sin(2 * math.pi * i / 32))) for i in range(128))
    smpi = bytes([2])
    smpi += bytes([4]) + b"sine" + struct.pack("<IIIHBB", len(pcm8), 0, len(pcm8), 8363, 255, 1) + bytes(14)
    smpi += bytes([5]) + b"sine2" + struct.pack("<IIIHBB", len(pcm16), 0, 0, 16000, 128, 2) + bytes(14)
    smpd = struct.pack("<I", len(pcm8)) + pcm8 + struct.pack("<I", len(pcm16)) + pcm16
    return (h + chunk(b"SEQU", sequ) + chunk(b"PATT", patt) + chunk(b"SMPI", smpi) + chunk(b"SMPD", smpd)
            + chunk(b"ENDE", b""))


def main():
    write("stm", "basic.stm", stm())
    write("mtm", "basic.mtm", mtm())
    write("mtm", "sixteen.mtm", mtm(sixteen=True))
    write("669", "composer.669", six69(b"if"))
    write("669", "unis.669", six69(b"JN"))
    write("imf", "basic.imf", imf())
    write("imf", "sixteen.imf", imf(sixteen=True))
    write("okt", "basic.okt", okt())
    write("okt", "split.okt", okt(split=True))
    write("wow", "basic.wow", wow())
    write("dmf", "basic.dmf", dmf())


if __name__ == "__main__":
    main()
