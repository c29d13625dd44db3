# Reads the 8-bit PNG screenshots the editor writes (palette, RGB or RGBA),
# for the end-to-end scripts: sys.path.insert(0, lib); import png.
import struct
import zlib


class Image:
    """A decoded PNG: size, colour type, the unfiltered rows of bytes and
    the palette (a list of RGB triples) when there is one."""

    def __init__(self, path):
        data = open(path, 'rb').read()
        assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG: %s' % path
        pos, idat, chunks = 8, b'', {}
        while pos < len(data):
            n, kind = struct.unpack('>I4s', data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + n]
            if kind == b'IDAT':
                idat += body
            else:
                chunks[kind] = body
            pos += 12 + n
        self.w, self.h, self.depth, self.ctype = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
        assert self.depth == 8, 'depth %d: %s' % (self.depth, path)
        bpp = {2: 3, 3: 1, 6: 4}[self.ctype]
        self.bpp = bpp
        plte = chunks.get(b'PLTE')
        self.palette = [tuple(plte[i:i + 3]) for i in range(0, len(plte), 3)] if plte else None
        raw = zlib.decompress(idat)
        stride = self.w * bpp
        self.rows, prev, i = [], bytearray(stride), 0
        for _ in range(self.h):
            f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
            i += 1 + stride
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b, c = prev[x], prev[x - bpp] if x >= bpp else 0
                if f == 1:
                    line[x] = (line[x] + a) & 255
                elif f == 2:
                    line[x] = (line[x] + b) & 255
                elif f == 3:
                    line[x] = (line[x] + (a + b) // 2) & 255
                elif f == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            self.rows.append(line)
            prev = line

    def rgb(self, x, y):
        """The colour of pixel (x, y) as an RGB triple."""
        r = self.rows[y]
        if self.ctype == 3:
            return self.palette[r[x]]
        return tuple(r[x * self.bpp:x * self.bpp + 3])
