#!/usr/bin/env python3
"""Writes the program's sounds: media/1.wav ... media/10.wav (short tones of rising pitch),
media/test.wav (a short rising chirp), media/record.wav (two short high notes: a point recorded by
itself) and src/sound/void.wav (silence), 16-bit mono PCM."""

import math
import os
import struct
import wave

RATE = 22050
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


def envelope(i, n, fade=220):
    return min(1.0, i / fade, (n - 1 - i) / fade)


def tone(freq, seconds=0.12, volume=0.5):
    n = int(RATE * seconds)
    return [volume * envelope(i, n) * math.sin(2 * math.pi * freq * i / RATE) for i in range(n)]


def chirp(f0, f1, seconds=0.2, volume=0.5):
    n = int(RATE * seconds)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        out.append(volume * envelope(i, n) * math.sin(phase))
    return out


def main():
    media = os.path.join(ROOT, "media")
    for k in range(1, 11):
        write(os.path.join(media, f"{k}.wav"), tone(440.0 * 2 ** ((k - 1) / 4)))
    write(os.path.join(media, "test.wav"), chirp(660.0, 1320.0))
    write(os.path.join(media, "record.wav"), tone(1046.5, 0.07) + [0.0] * int(RATE * 0.03) + tone(1568.0, 0.07))
    write(os.path.join(ROOT, "src", "sound", "void.wav"), [0.0] * int(RATE * 0.05))


if __name__ == "__main__":
    main()
