#!/usr/bin/env python3
"""Edits and reads an Ardour 7 session file for the Gravlok plug-in check.

  place-di SESSION_DIR NAME TRACK WAV [WAV...]
      Puts the mono WAVs, one for each of TRACK's channels, on TRACK's playlist at 0 as one
      whole-file region, and sets the session range to their length. Ardour 7.3's Lua session
      tool has no import call (the editor's import is GUI-only), so this writes what an import
      writes: the files copied into interchange/<session folder>/audiofiles, a Source for each,
      a whole-file Region and the playlist's Region.
  automate SESSION_DIR NAME PARAM_ID VALUE play|off
      LV2 only: a constant automation lane at VALUE on the plug-in property PARAM_ID, in Play
      mode (play), or the lane switched off (off), as a user draws or disables one.
  plugin-state SESSION_DIR NAME PARAM_ID
      Decodes the state chunk Ardour saved for the first plug-in on any route (LV2 state file
      or VST3 chunk) and prints PARAM_ID's value in it and a digest of the chunk.
"""
import base64
import hashlib
import os
import re
import shutil
import struct
import sys
import time
import xml.etree.ElementTree as ET

SUPERCLOCK_PER_SECOND = 282240000  # Ardour 7's superclock rate: timeline positions are "a<ticks>"
URI_PREFIX = "https://gravlok.audio/plugins/gravlok:"


def session_path(sdir, name):
    return os.path.join(sdir, name + ".ardour")


def load(sdir, name):
    return ET.parse(session_path(sdir, name))


def save(tree, sdir, name):
    tree.write(session_path(sdir, name), encoding="UTF-8", xml_declaration=True)


def wav_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAV file: " + path)
    pos, channels, rate, bits, frames = 12, None, None, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            frames = size // (channels * bits // 8)
        pos += 8 + size + (size & 1)
    return channels, rate, frames


def next_ids(root, count):
    counter = int(root.get("id-counter"))
    root.set("id-counter", str(counter + count + 10))
    return [str(counter + i) for i in range(count)]


def place_di(sdir, name, track, wavs):
    shapes = [wav_frames(wav) for wav in wavs]
    if any(channels != 1 for channels, _, _ in shapes):
        raise SystemExit("each DI file must be mono")
    if len(set((rate, frames) for _, rate, frames in shapes)) != 1:
        raise SystemExit("the DI files differ in rate or length")
    _, rate, frames = shapes[0]
    tree = load(sdir, name)
    root = tree.getroot()
    srate = int(root.get("sample-rate"))
    if srate != rate:
        raise SystemExit("DI rate %d differs from the session's %d" % (rate, srate))
    ticks = frames * SUPERCLOCK_PER_SECOND // rate
    # Ardour keeps exactly one folder under interchange/ (named after the session folder)
    inter = os.path.join(sdir, "interchange")
    subs = sorted(d for d in os.listdir(inter) if os.path.isdir(os.path.join(inter, d))) if os.path.isdir(inter) else []
    audiofiles = os.path.join(inter, subs[0] if subs else name, "audiofiles")
    os.makedirs(audiofiles, exist_ok=True)

    route = next((r for r in root.iter("Route") if r.get("name") == track), None)
    if route is None:
        raise SystemExit("no route named " + track)
    playlist = next((p for p in root.iter("Playlist") if p.get("orig-track-id") == route.get("id")), None)
    if playlist is None:
        raise SystemExit("no playlist for " + track)

    ids = next_ids(root, len(wavs) + 3)
    src_ids, (whole_id, reg_id, loc_id) = ids[:len(wavs)], ids[len(wavs):]
    sources = root.find("Sources")
    for wav, src_id in zip(wavs, src_ids):
        base = os.path.basename(wav)
        shutil.copyfile(wav, os.path.join(audiofiles, base))
        ET.SubElement(sources, "Source", {
            "name": base, "type": "audio", "flags": "", "id": src_id, "natural-position": "a0",
            "channel": "0", "origin": base, "gain": "1"})
    stem = os.path.splitext(os.path.basename(wavs[0]))[0]

    def region(rid, rname, whole):
        attributes = {
            "name": rname, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "1" if whole else "0", "whole-file": "1" if whole else "0", "import": "1",
            "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0",
            "hidden": "0", "position-locked": "0", "valid-transients": "0", "start": "a0",
            "length": "a%d@a0" % ticks, "sync-position": "a0", "ancestral-start": "a0",
            "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
            "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
            "default-fade-out": "0", "fade-in-active": "1", "fade-out-active": "1",
            "scale-amplitude": "1", "id": rid, "type": "audio", "first-edit": "nothing",
            "channels": str(len(src_ids))}
        for n, src_id in enumerate(src_ids):
            attributes["source-%d" % n] = src_id
            attributes["master-source-%d" % n] = src_id
        return attributes

    regions = root.find("Regions")
    ET.SubElement(regions, "Region", region(whole_id, stem, True))
    r = ET.SubElement(playlist, "Region", region(reg_id, stem + ".1", False))
    ET.SubElement(r, "Envelope", {"default": "yes"})

    locations = root.find("Locations")
    for loc in list(locations):
        if "IsSessionRange" in (loc.get("flags") or ""):
            locations.remove(loc)
    ET.SubElement(locations, "Location", {
        "id": loc_id, "name": "session", "start": "a0", "end": "a%d" % ticks,
        "flags": "IsSessionRange", "locked": "0", "timestamp": str(int(time.time())), "cue": "0"})
    save(tree, sdir, name)
    print("@@ di_frames=%d" % frames)
    print("@@ di_channels=%d" % len(src_ids))


def automate(sdir, name, param, value, how):
    tree = load(sdir, name)
    root = tree.getroot()
    wanted = "property-" + URI_PREFIX + param
    lane = next((a for a in root.iter("AutomationList") if a.get("automation-id") == wanted), None)
    if lane is None:
        raise SystemExit("no automation lane " + wanted)
    end = None
    for loc in root.iter("Location"):
        if "IsSessionRange" in (loc.get("flags") or ""):
            end = loc.get("end")
    if how == "play":
        for child in list(lane):
            lane.remove(child)
        lane.set("time-domain", "AudioTime")
        lane.set("state", "Play")
        ev = ET.SubElement(lane, "events")
        ev.text = "a0 %s\n%s %s\n" % (value, end, value)
    else:
        lane.set("state", "Off")
    save(tree, sdir, name)
    print("@@ automation_%s=%s" % (how, param))


JUCE_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_decode(text):
    size_text, _, body = text.partition(".")
    size = int(size_text)
    out = bytearray(size)
    bit = 0
    for ch in body:
        v = JUCE_B64.index(ch)
        for b in range(6):
            if v & (1 << b) and (bit >> 3) < size:
                out[bit >> 3] |= 1 << (bit & 7)
            bit += 1
    return bytes(out)


def plugin_state(sdir, name, param):
    root = load(sdir, name).getroot()
    proc = next((p for p in root.iter("Processor") if p.get("type") in ("lv2", "vst3")), None)
    if proc is None:
        raise SystemExit("no LV2/VST3 processor in the session")
    chunk = None
    if proc.get("type") == "lv2":
        lv2 = proc.find("lv2")
        state_dir = lv2.get("state-dir") if lv2 is not None else None
        if state_dir:
            ttl = os.path.join(sdir, "plugins", proc.get("id"), state_dir, "state.ttl")
            if os.path.exists(ttl):
                m = re.search(r'StateString> "([^"]+)"', open(ttl, encoding="utf-8").read())
                if m:
                    chunk = juce_base64_decode(m.group(1))
    else:
        for el in proc.iter():
            text = (el.text or "").strip()
            if len(text) > 64 and re.fullmatch(r"[A-Za-z0-9+/=\s]+", text):
                try:
                    chunk = base64.b64decode(text)
                    break
                except Exception:
                    pass
    print("@@ state_type=%s" % proc.get("type"))
    if chunk is None:
        print("@@ state_chunk=none")
        return
    print("@@ state_chunk_bytes=%d" % len(chunk))
    m = re.search(rb'<PARAM id="%s" value="([^"]*)"' % param.encode(), chunk)
    print("@@ state_%s=%s" % (param, m.group(1).decode() if m else "absent"))
    xml_start = chunk.find(b"<?xml")
    xml_end = chunk.find(b"</", xml_start)
    body = chunk[xml_start:] if xml_start >= 0 else chunk
    # digest of the state XML alone (a VST3 chunk wraps it with host data)
    m2 = re.search(rb"<\?xml.*?</[A-Z_]+_STATE>", body, re.S)
    print("@@ state_digest=%s" % hashlib.sha256(m2.group(0) if m2 else body).hexdigest()[:16])


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    cmd = argv[1]
    if cmd == "place-di" and len(argv) >= 6:
        place_di(argv[2], argv[3], argv[4], argv[5:])
    elif cmd == "automate" and len(argv) == 7:
        automate(argv[2], argv[3], argv[4], argv[5], argv[6])
    elif cmd == "plugin-state" and len(argv) == 5:
        plugin_state(argv[2], argv[3], argv[4])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
