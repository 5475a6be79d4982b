"""Writes a fixed TimeDateStamp into a PE file's COFF header after linking, and the header
checksum that goes with it, so each build of the practice target has a known build id.

    python3 set_time_date_stamp.py PathOfExile.exe 0x6B1EF03E
"""

import struct
import sys


def pe_checksum(data, checksum_at):
    """The PE header checksum: 16-bit one's-complement sum of the file (the checksum
    field counted as zero), folded, plus the file's length."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    total -= struct.unpack_from("<H", data, checksum_at)[0] + struct.unpack_from("<H", data, checksum_at + 2)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(path, stamp_text):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ":
        sys.exit("%s: not a PE file" % path)
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    if data[nt:nt + 4] != b"PE\0\0":
        sys.exit("%s: no PE signature" % path)
    struct.pack_into("<I", data, nt + 8, int(stamp_text, 0))
    checksum_at = nt + 24 + 64  # the optional header's CheckSum (PE32 and PE32+)
    struct.pack_into("<I", data, checksum_at, pe_checksum(bytes(data), checksum_at))
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
