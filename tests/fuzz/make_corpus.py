#!/usr/bin/env python3
"""Writes the fuzz corpus into tests/fuzz/corpus/: small WAV files of every layout JUCE's WAV
reader handles, plus the stock cabinets, for the impulse_response target (each followed by the
byte that picks the processing rate), and saved state blocks for the state_block target.
Run from anywhere: python3 tests/fuzz/make_corpus.py"""

import math
import pathlib
import shutil
import struct

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
ir_dir = here / "corpus" / "impulse_response"
state_dir = here / "corpus" / "state_block"

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE
GUID_TAIL = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"


def chunk(tag, payload):
    pad = b"\x00" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def samples(frames, channels, bits, is_float):
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = math.exp(-0.08 * i) * math.cos(0.7 * i + c) * (0.9 if c % 2 == 0 else -0.6)
            if is_float and bits == 32:
                out += struct.pack("<f", v)
            elif is_float:
                out += struct.pack("<d", v)
            elif bits == 8:
                out += struct.pack("<B", max(0, min(255, int(round(128 + 127 * v)))))
            else:
                full = 1 << (bits - 1)
                q = max(-full, min(full - 1, int(round(v * (full - 1)))))
                out += (q & ((1 << bits) - 1)).to_bytes(bits // 8, "little")
    return bytes(out)


def fmt_chunk(tag, channels, rate, bits, extensible_subtype=None, valid_bits=None, mask=None):
    block = channels * bits // 8
    if extensible_subtype is None:
        return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits))
    payload = struct.pack("<HHIIHH", EXTENSIBLE, channels, rate, rate * block, block, bits)
    payload += struct.pack("<HHI", 22, valid_bits or bits, mask if mask is not None else (1 << channels) - 1)
    payload += struct.pack("<H", extensible_subtype) + GUID_TAIL
    return chunk(b"fmt ", payload)


def wav(fmt, data, extra=b""):
    body = b"WAVE" + fmt + extra + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write_ir(name, data, rate_choice):
    (ir_dir / name).write_bytes(data + bytes([rate_choice]))


def make_ir_corpus():
    ir_dir.mkdir(parents=True, exist_ok=True)
    for i, stock in enumerate(sorted((root / "resources").glob("*.wav"))):
        write_ir("stock_" + stock.stem + ".wav", stock.read_bytes(), i + 1)

    frames = 64
    for bits, is_float in ((8, False), (16, False), (24, False), (32, False), (32, True), (64, True)):
        tag = FLOAT if is_float else PCM
        kind = "float" if is_float else "int"
        for channels, choice in ((1, 0), (2, 1), (6, 2)):
            data = samples(frames, channels, bits, is_float)
            write_ir(f"{kind}{bits}_{channels}ch.wav", wav(fmt_chunk(tag, channels, 48000, bits), data), choice)

    for bits, subtype, is_float in ((16, PCM, False), (24, PCM, False), (32, FLOAT, True)):
        for channels in (1, 2, 6):
            data = samples(frames, channels, bits, is_float)
            fmt = fmt_chunk(EXTENSIBLE, channels, 44100, bits, extensible_subtype=subtype)
            write_ir(f"extensible_{'float' if is_float else 'int'}{bits}_{channels}ch.wav", wav(fmt, data), 3)

    # 24 valid bits in 32-bit containers, speaker mask of a 5.1 layout.
    fmt = fmt_chunk(EXTENSIBLE, 6, 48000, 32, extensible_subtype=PCM, valid_bits=24, mask=0x3F)
    write_ir("extensible_int24in32_6ch.wav", wav(fmt, samples(frames, 6, 32, False)), 2)

    for rate, choice in ((8000, 0), (11025, 1), (22050, 2), (32000, 3), (88200, 1), (176400, 0), (384000, 2), (1001, 1)):
        write_ir(f"int16_mono_{rate}hz.wav", wav(fmt_chunk(PCM, 1, rate, 16), samples(frames, 1, 16, False)), choice)

    write_ir("zero_length_data.wav", wav(fmt_chunk(PCM, 1, 48000, 16), b""), 1)
    write_ir("single_sample.wav", wav(fmt_chunk(PCM, 2, 48000, 24), samples(1, 2, 24, False)), 0)

    info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"cab\x00") + chunk(b"ICMT", b"mic 1\x00"))
    smpl = chunk(b"smpl", struct.pack("<9I", 0, 0, 20833, 60, 0, 0, 0, 0, 0))
    fact = chunk(b"fact", struct.pack("<I", frames))
    cue = chunk(b"cue ", struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 0))
    junk = chunk(b"JUNK", b"\x00" * 28)
    write_ir("float32_with_chunks.wav", wav(fmt_chunk(FLOAT, 1, 48000, 32), samples(frames, 1, 32, True), junk + fact + info + smpl + cue), 1)

    # RF64: the sizes live in a ds64 chunk.
    data = samples(frames, 1, 24, False)
    ds64 = chunk(b"ds64", struct.pack("<QQQI", 0, len(data), frames, 0))
    body = b"WAVE" + ds64 + fmt_chunk(PCM, 1, 48000, 24) + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
    write_ir("rf64_int24.wav", b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body, 1)

    # A float file holding NaN and infinity, which the loader turns into silence.
    data = struct.pack("<4f", 0.5, float("nan"), float("inf"), -0.25)
    write_ir("float32_non_finite.wav", wav(fmt_chunk(FLOAT, 1, 48000, 32), data), 1)


PARAMETERS = [
    ("kx_gain", "6.5"), ("kx_bass", "5.5"), ("kx_middle", "6.0"), ("kx_treble", "5.8"),
    ("kx_hf_drive", "5.0"), ("kx_master", "6.0"), ("kx_master_bypass", "0.0"),
    ("input_gain", "0.0"), ("gate_threshold", "-80.0"), ("os_factor", "1.0"), ("os_mode", "0.0"),
    ("cab_bypass", "0.0"), ("ir_blend", "0.0"), ("ir_phase_invert", "0.0"), ("ir_a_stock", "2.0"),
    ("ir_b_stock", "1.0"), ("post_hpf", "80.0"), ("post_lpf", "12000.0"), ("output_level", "0.0"),
]
CAB_FOLDER = "/tmp/gravlok_fuzz_state"


def state_block(parameters, path_a="", path_b="", root_tag="VORLANE_STATE"):
    params = "".join(f'<PARAM id="{i}" value="{v}"/>' for i, v in parameters)
    xml = f'<?xml version="1.0" encoding="UTF-8"?> <{root_tag} irAPath="{path_a}" irBPath="{path_b}">{params}</{root_tag}>'
    text = xml.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\x00"


def make_state_corpus():
    state_dir.mkdir(parents=True, exist_ok=True)
    changed = dict(PARAMETERS)
    changed.update({"kx_gain": "9.25", "os_factor": "2.0", "os_mode": "1.0", "ir_blend": "0.4",
                    "ir_phase_invert": "1.0", "ir_a_stock": "0.0", "post_lpf": "5000.0"})
    blocks = {
        "defaults": state_block(PARAMETERS),
        "changed_values": state_block(list(changed.items())),
        "ir_paths": state_block(PARAMETERS, f"{CAB_FOLDER}/cab_a.wav", f"{CAB_FOLDER}/cab_b.wav"),
        "ir_path_broken_and_missing": state_block(PARAMETERS, f"{CAB_FOLDER}/broken.wav", f"{CAB_FOLDER}/gone.wav"),
        "ir_path_relative": state_block(PARAMETERS, "cab_a.wav", ""),
        # An older block, from before HF drive, master bypass and the post low-pass.
        "older_fewer_parameters": state_block([p for p in PARAMETERS if p[0] not in ("kx_hf_drive", "kx_master_bypass", "post_lpf")]),
        "out_of_range_values": state_block([(i, "1e6" if n % 2 else "-1e6") for n, (i, _) in enumerate(PARAMETERS)]),
        "unknown_parameter": state_block(PARAMETERS + [("kx_presence", "3.0")]),
        "other_root_tag": state_block(PARAMETERS, root_tag="OTHER_STATE"),
    }
    for name, data in blocks.items():
        (state_dir / (name + ".bin")).write_bytes(data)
    (state_dir / "magic_only.bin").write_bytes(b"VC2!\x00\x00\x00\x00\x00")


if __name__ == "__main__":
    for folder in (ir_dir, state_dir):
        shutil.rmtree(folder, ignore_errors=True)
    make_ir_corpus()
    make_state_corpus()
