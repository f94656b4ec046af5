#!/usr/bin/env python3
"""Renders single notes of sampled guitars and basses, dry, for the tuner's tests.

Usage: render_sampled_notes.py FLUIDSYNTH SOUNDFONT OUTPUT_DIR

For each instrument it writes NAME.mid and renders NAME.wav (48 kHz, 16-bit, mono: the bank's
two channels summed, as a guitar's one output) with FluidSynth, reverb and chorus off: one note
every NOTE_SPACING seconds, held for NOTE_LENGTH, every semitone from the instrument's lowest
note to G5. The test reads the same schedule from notes.txt, one line per instrument: name,
then its MIDI notes.
"""
import os
import array
import struct
import subprocess
import sys
import wave

NOTE_SPACING = 2.5
NOTE_LENGTH = 2.0
HIGHEST_NOTE = 79  # G5
TICKS_PER_SECOND = 1000  # 500 ticks a beat at 120 beats a minute
# FluidSynth's default gain (0.2) leaves the loudest note 30 dB below full scale, and a high
# note's decay would reach the 16-bit floor within its two seconds; with this one the loudest
# instrument peaks about 6 dB below full scale.
GAIN = 1.0

# General MIDI programs (0-based) and each instrument's lowest note.
INSTRUMENTS = [
    ("nylon", 24, 40),
    ("steel", 25, 40),
    ("jazz", 26, 40),
    ("clean", 27, 40),
    ("fingered-bass", 33, 28),
    ("picked-bass", 34, 28),
]


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def midi_file(program, notes):
    events = []  # (tick, bytes)
    events.append((0, bytes([0xC0, program])))
    for index, note in enumerate(notes):
        on = round(index * NOTE_SPACING * TICKS_PER_SECOND)
        off = on + round(NOTE_LENGTH * TICKS_PER_SECOND)
        events.append((on, bytes([0x90, note, 100])))
        events.append((off, bytes([0x80, note, 0])))
    events.sort(key=lambda e: e[0])

    track = bytearray()
    track += variable_length(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")
    last = 0
    for tick, data in events:
        track += variable_length(tick - last) + data
        last = tick
    track += variable_length(round(NOTE_SPACING * TICKS_PER_SECOND)) + bytes([0xFF, 0x2F, 0x00])

    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 500)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def to_mono(stereo_path, mono_path):
    with wave.open(stereo_path, "rb") as source:
        if source.getnchannels() != 2 or source.getsampwidth() != 2:
            sys.exit("unexpected format from FluidSynth: " + stereo_path)
        rate = source.getframerate()
        samples = array.array("h", source.readframes(source.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    if max(samples) >= 32767 or min(samples) <= -32768:
        sys.exit("clipped: " + stereo_path)
    mono = array.array("h", [(left + right) // 2 for left, right in zip(samples[0::2], samples[1::2])])
    if sys.byteorder == "big":
        mono.byteswap()
    with wave.open(mono_path, "wb") as target:
        target.setnchannels(1)
        target.setsampwidth(2)
        target.setframerate(rate)
        target.writeframes(mono.tobytes())


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    fluidsynth, soundfont, output = sys.argv[1:]
    os.makedirs(output, exist_ok=True)
    schedule = []

    for name, program, lowest in INSTRUMENTS:
        notes = list(range(lowest, HIGHEST_NOTE + 1))
        midi_path = os.path.join(output, name + ".mid")
        wav_path = os.path.join(output, name + ".wav")
        with open(midi_path, "wb") as f:
            f.write(midi_file(program, notes))
        stereo_path = os.path.join(output, name + "-stereo.wav")
        subprocess.run([fluidsynth, "-q", "-n", "-i", "-R", "0", "-C", "0", "-r", "48000",
                        "-g", str(GAIN), "-o", "audio.file.format=s16", "-F", stereo_path, soundfont, midi_path],
                       check=True, stdout=subprocess.DEVNULL)
        to_mono(stereo_path, wav_path)
        os.remove(stereo_path)
        schedule.append(name + " " + " ".join(str(n) for n in notes))

    with open(os.path.join(output, "notes.txt"), "w") as f:
        f.write("\n".join(schedule) + "\n")


if __name__ == "__main__":
    main()
