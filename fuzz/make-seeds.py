#!/usr/bin/env python3
"""Turns installer files (the damaged installers the end-to-end table saves
with ORV_CORPUS_DIR, or any built installer) into seeds for every fuzz target:

  OUT/installer  each installer, its program image cut to 64 bytes
  OUT/directory  archive positions + the archive (directory_fuzz's layout)
  OUT/chain      flags, ChainSeed, FileSize + one file's chain (chain_fuzz's)
  OUT/unpack     bit count + one packed block's data (unpack_fuzz's)

  fuzz/make-seeds.py INSTALLER... OUT
"""
import os
import struct
import sys

SETTINGS_SIZE = 7796
ARCHIVE_OFFSET_AT, ARCHIVE_END_AT = 0x1C, 0x1B64  # in the settings record
HEADER_SIZE, ENTRY_SIZE, FOOTER_SIZE, BLOCK_HEADER_SIZE = 856, 856, 8, 12
IMAGE_KEPT = 64  # program image bytes kept in front of the archive


def int32(data, at):
    return struct.unpack_from('<i', data, at)[0]


def seeds_of(data):
    """Yields (target, bytes) pairs for one installer file."""
    if len(data) < SETTINGS_SIZE:
        yield 'installer', data
        return
    record = len(data) - SETTINGS_SIZE
    offset = int32(data, record + ARCHIVE_OFFSET_AT)
    end = int32(data, record + ARCHIVE_END_AT)

    # The program image only has to be there, not to be whole.
    if IMAGE_KEPT <= offset <= record:
        cut = offset - IMAGE_KEPT
        short = bytearray(data[cut:])
        rec = len(short) - SETTINGS_SIZE
        struct.pack_into('<i', short, rec + ARCHIVE_OFFSET_AT, IMAGE_KEPT)
        struct.pack_into('<i', short, rec + ARCHIVE_END_AT, end - cut)
        yield 'installer', bytes(short)
    else:
        yield 'installer', data

    if not 0 <= offset <= end <= record:
        return
    archive = data[offset:end]
    yield 'directory', struct.pack('<ii', 0, len(archive)) + archive
    if len(archive) < HEADER_SIZE + FOOTER_SIZE:
        return
    enciphered = archive[6] == 1
    compressed = archive[272] == 1
    count = int32(archive, len(archive) - 4)
    directory = len(archive) - FOOTER_SIZE - max(count, 0) * ENTRY_SIZE
    if count <= 0 or directory < HEADER_SIZE:
        return
    for i in range(min(count, 16)):
        entry = archive[directory + i * ENTRY_SIZE:directory + (i + 1) * ENTRY_SIZE]
        chain_seed, file_size = entry[0:8], entry[520:528]
        data_offset = struct.unpack_from('<q', entry, 808)[0]
        if not 0 <= data_offset < directory:
            continue
        flags = bytes([int(enciphered) | int(compressed) << 1])
        yield 'chain', flags + chain_seed + file_size + archive[data_offset:directory]
        # The chain's packed blocks, for the unpacker (deciphered data would
        # be needed for an enciphered archive, so those are left out).
        at = data_offset
        while not enciphered and at + BLOCK_HEADER_SIZE <= directory:
            check, packed, bits, last = archive[at], archive[at + 1], int32(archive, at + 4), archive[at + 8]
            stored = (bits + 63) // 64 * 8
            if check != ord('C') or bits <= 0 or stored > 65536:
                break
            body = archive[at + BLOCK_HEADER_SIZE:at + BLOCK_HEADER_SIZE + stored]
            if packed == 1:
                # unpack_fuzz reads its bit count as choice % (8 * length).
                yield 'unpack', struct.pack('<I', bits)[:3] + body
            at += BLOCK_HEADER_SIZE + stored
            if last == 1:
                break


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    *installers, out = sys.argv[1:]
    counts = {}
    for path in installers:
        with open(path, 'rb') as f:
            data = f.read()
        name = os.path.splitext(os.path.basename(path))[0]
        for target, seed in seeds_of(data):
            n = counts[target] = counts.get(target, 0) + 1
            os.makedirs(os.path.join(out, target), exist_ok=True)
            with open(os.path.join(out, target, f'{name}-{n}'), 'wb') as f:
                f.write(seed)
    print('seeds:', ', '.join(f'{t} {n}' for t, n in sorted(counts.items())))


if __name__ == '__main__':
    main()
