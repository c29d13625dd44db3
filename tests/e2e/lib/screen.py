# Reads what a real window shows, for the end-to-end scripts that drive the
# editor through X: an X window dump (xwd -silent) as RGB pixels, and the
# text on a line of the 640 x 480 screen read back cell by cell against the
# glyphs of the console font the editor draws with.
import gzip
import struct

FONT = '/usr/share/consolefonts/Lat15-VGA14.psf.gz'


class Dump:
    """An xwd dump of a TrueColor window: width, height and rgb(x, y)."""

    def __init__(self, path):
        d = open(path, 'rb').read()
        f = struct.unpack('>25I', d[:100])
        hsize, fmt, depth, self.w, self.h = f[0], f[2], f[3], f[4], f[5]
        order, bpp, bpl, ncolors = f[7], f[11], f[12], f[19]
        assert fmt == 2 and bpp == 32, f'xwd format {fmt}, {bpp} bits per pixel'
        self.order, self.bpl = order, bpl
        self.pix = d[hsize + 12 * ncolors:]
        self.masks = f[14:17]

    def rgb(self, x, y):
        o = y * self.bpl + 4 * x
        v = struct.unpack('<I' if self.order == 0 else '>I', self.pix[o:o + 4])[0]
        out = []
        for m in self.masks:
            shift = (m & -m).bit_length() - 1
            out.append((v & m) >> shift)
        return tuple(out)

    def crop(self, x0, y0):
        """The 640 x 480 screen whose top-left pixel is at (x0, y0)."""
        return Screen(lambda x, y: self.rgb(x0 + x, y0 + y))


class Screen:
    def __init__(self, rgb):
        self.rgb = rgb


def glyphs():
    """The font's bitmaps of the printable ASCII characters: {char: rows}."""
    b = gzip.open(FONT).read()
    assert b[:2] == b'\x36\x04', 'PSF1 font expected'
    n = 512 if b[2] & 1 else 256
    size = b[3]
    table = b[4 + n * size:]
    out, g, i = {}, 0, 0
    while g < n and i + 1 < len(table):
        u = table[i] | table[i + 1] << 8
        i += 2
        if u == 0xFFFF:
            g += 1
        elif u == 0xFFFE:
            while i + 1 < len(table) and (table[i] | table[i + 1] << 8) != 0xFFFF:
                i += 2
        elif 32 <= u < 127 and chr(u) not in out:
            out[chr(u)] = tuple(b[4 + g * size:4 + (g + 1) * size])
    return out


_GLYPHS = None


def read_text(screen, baseline, fg, x0=0, cells=80):
    """The text drawn in colour fg in the cells of a text line whose glyph
    rows end at baseline (the editor's text y): each 8 x 14 cell matched
    exactly against the font; a cell that matches no glyph reads as '?'."""
    global _GLYPHS
    if _GLYPHS is None:
        _GLYPHS = {}
        for c, rows in glyphs().items():
            _GLYPHS.setdefault(rows, c)
    top = baseline - 12
    text = []
    for c in range(cells):
        rows = []
        for y in range(top, top + 14):
            v = 0
            for x in range(8):
                if screen.rgb(x0 + 8 * c + x, y) == fg:
                    v |= 0x80 >> x
            rows.append(v)
        text.append(_GLYPHS.get(tuple(rows), '?'))
    return ''.join(text).rstrip()


def shows(screen, baseline, fg, text, cells=80):
    """Whether text is drawn in colour fg on the text line of baseline,
    starting at any pixel column (titles and right-aligned texts are not
    on the 8-pixel cell grid of the message lines)."""
    return any(text in read_text(screen, baseline, fg, x0, cells) for x0 in range(8))
