#!/usr/bin/env python3
"""Reads the sound the project's ALSA device writes into a FIFO at the pace a sound card would
take it, and appends it to a capture file.

The ALSA set-up of the tests (resources/alsa/asound.conf) writes to the file PP_ALSA_CAPTURE
names, through a null device that takes any amount at once: Wine then plays several times
faster than real time. When PP_ALSA_CAPTURE names a FIFO read by this script, each write waits
for room in the FIFO, and the FIFO empties at `bytes per second`, so the player runs at real
time. Each time the writer closes (the device closes), the next opening starts a new run.
    alsa-pace.py <fifo> <capture file> [bytes per second, default 176400: 44.1 kHz 16-bit stereo]
"""
import os
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    fifo, capture = sys.argv[1], sys.argv[2]
    rate = float(sys.argv[3]) if len(sys.argv) > 3 else 176400.0
    chunk = 4096
    with open(capture, 'ab', buffering=0) as out:
        while True:
            fd = os.open(fifo, os.O_RDONLY)  # waits for the device to open
            start, taken = time.monotonic(), 0
            while True:
                due = int((time.monotonic() - start) * rate) - taken
                if due < chunk:
                    time.sleep((chunk - due) / rate)
                    continue
                data = os.read(fd, chunk)
                if not data:
                    break  # the device closed
                out.write(data)
                taken += len(data)
            os.close(fd)


if __name__ == '__main__':
    main()
