"""Picture files for the project's scripts: small BMP and PNG writers, standard library only."""
import struct
import zlib


def bmp(width, height, bits, palette, rows, rle=False):
    """A BMP of 4 or 8 bits per pixel with a 40-byte header; `rows` from the top, one value a pixel."""
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    if rle:
        data = bytearray()
        for row in reversed(rows):
            x = 0
            while x < width:
                run = 1
                while x + run < width and run < 255 and row[x + run] == row[x]:
                    run += 1
                data += bytes((run, row[x] if bits == 8 else (row[x] << 4) | row[x]))
                x += run
            data += b'\0\0'
        data += b'\0\1'
        pixels = bytes(data)
    else:
        stride = (width * bits + 31) // 32 * 4
        out = bytearray()
        for row in reversed(rows):
            line = bytearray(stride)
            for x, value in enumerate(row):
                if bits == 8:
                    line[x] = value
                else:
                    line[x // 2] |= value << 4 if x % 2 == 0 else value
            out += line
        pixels = bytes(out)
    compression = 0 if not rle else (1 if bits == 8 else 2)
    offset = 14 + 40 + len(table)
    return (b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) +
            struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                        len(palette), 0) + table + pixels)


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(width, height, color_type, depth, samples, palette=None):
    """A PNG; `samples` holds one list per row of the channel values, interleaved."""
    raw = bytearray()
    for row in samples:
        raw.append(0)
        if depth == 16:
            for value in row:
                raw += struct.pack('>H', value)
        elif depth == 8:
            raw += bytes(row)
        else:
            bits = 0
            count = 0
            line = bytearray()
            for value in row:
                bits = (bits << depth) | value
                count += depth
                if count == 8:
                    line.append(bits)
                    bits = count = 0
            if count:
                line.append(bits << (8 - count))
            raw += line
    out = b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, color_type, 0, 0, 0))
    if palette is not None:
        out += png_chunk(b'PLTE', b''.join(bytes(entry) for entry in palette))
    return out + png_chunk(b'IDAT', zlib.compress(bytes(raw), 6)) + png_chunk(b'IEND', b'')
