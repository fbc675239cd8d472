#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose inputs are binary, one
folder per target, into the folder given (build-fuzz/seeds). The text seeds
and the regression inputs of faults found are committed in fuzz/corpus/."""
import bz2
import io
import json
import os
import struct
import sys
import tarfile

OUT = sys.argv[1]
TOKEN = "0123456789abcdef0123456789abcdef"  # the bridge target's token
MODEL_FILES = [
    "encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
    "decoder-epoch-99-avg-1-chunk-16-left-128.onnx",
    "joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
    "tokens.txt",
]
COMMAND_COUNT = 42
# Deep enough to exhaust the stack of a recursive copy or writer.
DEEP = 200_000


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def dispatcher_args():
    args = {
        "name": "Acme", "description": "d", "id": 1, "companyId": 1, "mode": "call", "callId": 2,
        "outcome": "done", "subject": "s", "contactName": "c", "phoneNumber": "1", "location": "l",
        "sourceApp": "a", "speaker": "Agent", "timestampMs": 5, "text": "hi", "captureLatencyMs": None,
        "processingLatencyMs": 3, "settings": {"ai_provider": "a", "speech_provider": "b", "processing_mode": "c"},
        "hidden": True, "enabled": False, "url": "https://example.com", "apiKey": "k", "query": "model=x",
        "chunkSeconds": 5, "audioBase64": "AAAA",
    }
    for index in range(COMMAND_COUNT + 1):
        write("dispatcher_args_fuzz", f"all-keys-{index}", bytes([index, 1, 0]) + json.dumps(args).encode())
    write("dispatcher_args_fuzz", "settings-array", bytes([15, 1, 0]) + b'{"settings":["a","b","c"]}')
    write("dispatcher_args_fuzz", "wide-integers", bytes([3, 2, 0]) + b'{"id":18446744073709551615}')
    write("dispatcher_args_fuzz", "u32-edge", bytes([36, 0, 0]) + b'{"chunkSeconds":4294967296}')
    write("dispatcher_args_fuzz", "bytes-payload", bytes([13, 1, 1]) + b"raw bytes")
    write("dispatcher_args_fuzz", "deep-args", bytes([3, 1, 0]) + b'{"id":' + b"[" * DEEP + b"]" * DEEP + b"}")


def bridge_message():
    def message(body, sender=0):
        return bytes([sender]) + json.dumps(dict(body, token=TOKEN)).encode()
    write("bridge_message_fuzz", "invoke", message({"kind": "invoke", "command": "list_calls", "args": {"companyId": 1}}))
    write("bridge_message_fuzz", "emit", message({"kind": "emit", "target": "coach", "event": "e", "payload": [1, {}]}, 1))
    write("bridge_message_fuzz", "drag", message({"kind": "drag"}))
    write("bridge_message_fuzz", "unknown-kind", message({"kind": 7}))
    write("bridge_message_fuzz", "wrong-token", b"\0" + json.dumps({"kind": "drag", "token": "x"}).encode())
    deep = b"[" * DEEP + b"]" * DEEP
    write("bridge_message_fuzz", "deep-payload",
          b"\0" + b'{"kind":"emit","target":"main","event":"e","token":"' + TOKEN.encode() + b'","payload":' + deep + b"}")
    write("bridge_message_fuzz", "deep-args",
          b"\0" + b'{"kind":"invoke","command":"x","token":"' + TOKEN.encode() + b'","args":' + deep + b"}")


def tar_bytes(entries, fmt=tarfile.GNU_FORMAT):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as tar:
        for info, data in entries:
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
    return buffer.getvalue()


def entry(name, data=b"", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.mode = 0o644
    return info, data if kind == tarfile.REGTYPE else None


def model_archive():
    root = "sherpa-model/"
    good = [entry(root + name, f"{name}\n".encode()) for name in MODEL_FILES]
    cases = {
        "four-files": good,
        "hostile-paths": [entry("../tokens.txt", b"x"), entry("/abs/tokens.txt", b"x"),
                          entry("a/./tokens.txt/", b"x"), entry("a/../tokens.txt", b"x")],
        "links-and-folders": [entry("tokens.txt", kind=tarfile.SYMTYPE, link="/etc/passwd"),
                              entry(root + MODEL_FILES[0], kind=tarfile.LNKTYPE, link=root + "x"),
                              entry(root + MODEL_FILES[1], kind=tarfile.DIRTYPE)],
        "over-the-cap": [entry(root + "tokens.txt", b"t" * 70_000)],
        "pax-names": good[:1],
    }
    for name, entries in cases.items():
        fmt = tarfile.PAX_FORMAT if name == "pax-names" else tarfile.GNU_FORMAT
        tar = tar_bytes(entries, fmt)
        write("model_archive_fuzz", name + "-tar", b"\1" + tar)       # the target compresses it
        write("model_archive_fuzz", name + "-bz2", b"\0" + bz2.compress(tar, 1))
    # A small archive that unpacks past the total cap.
    write("model_archive_fuzz", "bomb-bz2", b"\0" + bz2.compress(b"\0" * 2_000_000, 9))
    write("model_archive_fuzz", "truncated-bz2", b"\0" + bz2.compress(tar_bytes(good), 1)[:-20])
    write("model_archive_fuzz", "two-streams-bz2", b"\0" + bz2.compress(tar_bytes(good), 1) + bz2.compress(b"tail"))


def playback_format():
    pcm = bytes(range(256)) * 8

    def wave(tag, channels, rate, bits, align, sub):
        return bytes([0, tag]) + struct.pack(">HIHH", channels, rate, bits, align) + bytes([sub])

    write("playback_format_fuzz", "s16-stereo-48k", wave(0, 2, 48000, 16, 4, 0) + pcm)
    write("playback_format_fuzz", "f32-stereo-44k", wave(1, 2, 44100, 32, 8, 1) + pcm)
    write("playback_format_fuzz", "extensible-s24", wave(2, 6, 96000, 24, 18, 0) + pcm)
    write("playback_format_fuzz", "f64-mono-8k", wave(1, 1, 8000, 64, 8, 1) + pcm)
    write("playback_format_fuzz", "u8-padded-frames", wave(0, 1, 16000, 8, 4, 0) + pcm)
    for fmt in range(14):  # pa_sample_format_t values
        write("playback_format_fuzz", f"pulse-{fmt}", bytes([1, fmt + 1, 2]) + struct.pack(">I", 48000) + pcm)


def utf8_text():
    texts = ["héllo wörld", "\u3000 trimmed\u2029", "€𝄞", "a\u0085b\u00a0", "ok", ""]
    for i, text in enumerate(texts):
        write("utf8_text_fuzz", f"text-{i}", struct.pack("<H", 3) + text.encode())
    write("utf8_text_fuzz", "invalid-bytes", struct.pack("<H", 5) + b"\xe2\x82\xff\xc0\xaf\xed\xa0\x80\xf4\x90")
    write("utf8_text_fuzz", "cut-in-char", struct.pack("<H", 2) + "€€".encode())


def captions():
    def step(flags, text):
        data = text.encode() if isinstance(text, str) else text
        return bytes([flags, len(data)]) + data
    write("captions_fuzz", "partial-then-final",
          step(2, "hello") + step(2, "hello") + step(2, " hello there ") + step(6, "hello there"))
    write("captions_fuzz", "both-speakers", step(3, "customer") + step(2, "agent") + step(7, "bye") + step(6, ""))
    write("captions_fuzz", "raw-results",
          step(18, '{"text":" x ","tokens":["x"],"is_final":true}') + step(18, '{"text":1}') + step(26, "") +
          step(18, '{"text":"\\u2028","tokens":[],"is_final":false}'))
    write("captions_fuzz", "quiet-audio", step(0, "unheard") + step(4, "unheard"))


for make in (dispatcher_args, bridge_message, model_archive, playback_format, utf8_text, captions):
    make()
