#!/usr/bin/env python3
"""Writes the small seed modules of the in_mod fuzz targets (seeds/<format>/).

Each seed is a tiny but complete module exercising the loader's main paths: patterns with
notes and effects, a looped sample, envelopes (XM, IT), compressed and uncompressed samples (IT).
Run from this folder; the output is committed."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def sine8(n=64):
    return bytes((int(round(100 * math.sin(2 * math.pi * i / 32))) & 255) for i in range(n))


def write(fmt, name, data):
    d = os.path.join(HERE, "seeds", fmt)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def xm(linear=True, sixteen=False):
    chans, rows = 4, 8
    h = b"Extended Module: " + b"seed".ljust(20, b"\0") + b"\x1a" + b"seed".ljust(20, b"\0")
    h += struct.pack("<HIHHHHHHHH", 0x104, 276, 2, 0, chans, 1, 1, 1 if linear else 0, 6, 125)
    h += bytes([0, 0] + [0] * 254)
    cells = bytearray()
    for r in range(rows):
        for c in range(chans):
            if r == 0 and c == 0:
                cells += bytes([0x80 | 31, 49, 1, 0x40, 0x4, 0x44])  # note, ins, vol, vibrato
            elif r == 2 and c == 1:
                cells += bytes([0x80 | 27, 61, 1, 0xE, 0x92])          # retrig
            elif r == 4 and c == 0:
                cells += bytes([0x80 | 1, 97])                          # key off
            elif r == 7 and c == 0:
                cells += bytes([0x80 | 24, 0xB, 0x00])                  # jump
            else:
                cells += bytes([0x80])
    h += struct.pack("<IBHH", 9, 0, rows, len(cells)) + cells
    ins = struct.pack("<I", 263) + b"ins".ljust(22, b"\0") + b"\0" + struct.pack("<HI", 1, 40)
    ins += bytes(96)
    env = [(0, 64), (8, 32), (16, 0)] + [(0, 0)] * 9
    ins += b"".join(struct.pack("<HH", t, v) for t, v in env)
    ins += b"".join(struct.pack("<HH", t, 32) for t in range(12))
    ins += bytes([3, 0, 1, 0, 2, 0, 0, 0, 7, 0, 0, 2, 4, 8]) + struct.pack("<H", 0x100)
    ins = ins.ljust(263, b"\0")
    data = sine8()
    if sixteen:
        vals = [int(round(20000 * math.sin(2 * math.pi * i / 32))) for i in range(64)]
        prev, out = 0, bytearray()
        for v in vals:
            out += struct.pack("<h", ((v - prev + 32768) % 65536) - 32768)
            prev = v
        data = bytes(out)
    else:
        prev, out = 0, bytearray()
        for b in data:
            out.append((b - prev) & 255)
            prev = b
        data = bytes(out)
    smp = struct.pack("<III", len(data), 0, len(data)) + bytes([64, 0, (1 | (16 if sixteen else 0)), 128, 0, 0])
    smp += b"smp".ljust(22, b"\0")
    return h + ins + smp + data


def mod(sig=b"M.K.", chans=4):
    h = b"seed".ljust(20, b"\0")
    for i in range(31):
        if i == 0:
            h += b"s".ljust(22, b"\0") + struct.pack(">HBBHH", 32, 0, 64, 0, 32)
        else:
            h += bytes(30)
    h += bytes([2, 127]) + bytes([0, 1] + [0] * 126) + sig
    pats = bytearray()
    for p in range(2):
        for r in range(64):
            for c in range(chans):
                if r % 8 == 0 and c == 0:
                    pats += bytes([0x01, 0xAC, 0x10 | 0x4, 0x44])  # period 428, sample 1, vibrato
                elif r == 3 and c == 1:
                    pats += bytes([0x01, 0xAC, 0x10 | 0xE, 0x63])  # pattern loop
                elif r == 63 and p == 1:
                    pats += bytes([0, 0, 0xB, 0])
                else:
                    pats += bytes(4)
    return h + pats + sine8()


def s3m():
    n_ord, n_ins, n_pat = 2, 1, 1
    h = b"seed".ljust(28, b"\0") + bytes([0x1A, 16, 0, 0])
    h += struct.pack("<HHHHHH", n_ord, n_ins, n_pat, 0, 0x1320, 2) + b"SCRM"
    h += bytes([64, 6, 125, 0xB0, 0, 0xFC]) + bytes(10)
    h += bytes([0, 8, 1, 9] + [255] * 28)
    h += bytes([0, 255])
    ins_para = (len(h) + 2 * (n_ins + n_pat) + 32 + 15) // 16
    pat_para = ins_para + 5
    smp_para = pat_para + 8
    h += struct.pack("<HH", ins_para, pat_para) + bytes([0x20 | 3, 0x20 | 12] + [0] * 30)
    h = h.ljust(ins_para * 16, b"\0")
    ins = bytes([1]) + b"s".ljust(12, b"\0") + bytes([0]) + struct.pack("<H", smp_para)
    ins += struct.pack("<IIIBBBBI", 64, 0, 64, 64, 0, 0, 1, 8363) + bytes(12)
    ins += b"sample".ljust(28, b"\0") + b"SCRS"
    h += ins
    h = h.ljust(pat_para * 16, b"\0")
    body = bytearray()
    for r in range(64):
        if r % 4 == 0:
            body += bytes([0x20 | 0x40 | 0x80 | 0, 0x41, 1, 48, 4, 0x0A])  # note, vol, D0A
        if r == 10:
            body += bytes([0x80 | 1, 19, 0xB2])  # SB2
        body.append(0)
    pat = struct.pack("<H", len(body) + 2) + body
    h += pat
    h = h.ljust(smp_para * 16, b"\0")
    return h + bytes((b + 128) & 255 for b in sine8())


def it(compressed=False):
    n_ord, n_ins, n_smp, n_pat = 2, 1, 1, 1
    h = b"IMPM" + b"seed".ljust(26, b"\0") + struct.pack("<H", 0x1004)
    h += struct.pack("<HHHHHHHH", n_ord, n_ins, n_smp, n_pat, 0x0214, 0x0214, 1 | 4 | 8, 0)
    h += bytes([128, 48, 6, 125, 128, 0]) + struct.pack("<HII", 0, 0, 0)
    h += bytes([32] * 64) + bytes([64] * 64)
    h += bytes([0, 255])
    base = len(h) + 4 * (n_ins + n_smp + n_pat)
    ins_off = base
    smp_off = ins_off + 554
    pat_off = smp_off + 80
    h += struct.pack("<III", ins_off, smp_off, pat_off)
    ins = b"IMPI" + bytes(12) + bytes([0, 1, 1, 0]) + struct.pack("<H", 128) + bytes([0, 60, 128, 32 | 128, 0, 0])
    ins += struct.pack("<H", 0x214) + bytes([1, 0]) + b"ins".ljust(26, b"\0") + bytes([127 | 128, 64 | 128, 0, 0]) + bytes(2)
    ins += b"".join(bytes([n, 1]) for n in range(120))

    def env(flags, pts):
        e = bytes([flags, len(pts), 0, len(pts) - 1, 1, 1])
        for i in range(25):
            v, t = pts[i] if i < len(pts) else (0, 0)
            e += struct.pack("<bH", v, t)
        return e + b"\0"
    ins += env(1 | 4, [(64, 0), (48, 10), (0, 30)]) + env(1, [(0, 0), (16, 20)]) + env(1 | 128, [(32, 0), (-32, 40)])
    ins = ins.ljust(554, b"\0")
    body = bytearray()
    for r in range(32):
        if r == 0:
            body += bytes([0x81, 1 | 2 | 4 | 8, 60, 1, 64, 26, 0x40])  # note, ins, vol, Z40
        elif r == 8:
            body += bytes([0x82, 1 | 8, 255, 19, 0x73])  # note off, S73
        elif r == 12:
            body += bytes([0x81, 1 | 2, 64, 1])
        elif r == 31:
            body += bytes([0x81, 8, 2, 0])  # B00
        body.append(0)
    pat = struct.pack("<HH", len(body), 32) + bytes(4) + body
    data_off = pat_off + len(pat)
    if compressed:
        # One block of 64 samples, width 9: plain 9-bit deltas.
        vals = sine8()
        bits, nbits, prev = 0, 0, 0
        out = bytearray()
        for b in vals:
            s = b if b < 128 else b - 256
            d = (s - prev) & 0xFF
            prev = s
            bits |= d << nbits
            nbits += 9
            while nbits >= 8:
                out.append(bits & 255)
                bits >>= 8
                nbits -= 8
        if nbits:
            out.append(bits & 255)
        data = struct.pack("<H", len(out)) + out
    else:
        data = sine8()
    smp = b"IMPS" + bytes(12) + bytes([0, 64, 1 | 16 | (8 if compressed else 0), 64]) + b"smp".ljust(26, b"\0")
    smp += bytes([1, 32 | 128]) + struct.pack("<IIIIIII", 64, 0, 64, 8363, 0, 0, data_off) + bytes([4, 8, 16, 0])
    return h + ins + smp + pat + data


write("xm", "linear8.xm", xm())
write("xm", "amiga16.xm", xm(False, True))
write("mod", "mk4.mod", mod())
write("mod", "8chn.mod", mod(b"8CHN", 8))
write("s3m", "basic.s3m", s3m())
write("it", "plain.it", it())
write("it", "compressed.it", it(True))
