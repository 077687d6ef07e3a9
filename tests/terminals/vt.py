"""A small model of a VT100/xterm screen, fed with what a program wrote: enough for
what zelo's frame writer sends (cursor moves, erases, SGR colours, DEC line drawing,
private modes, the scroll region with its line inserts, deletes and scrolls, and the
repeat of the last glyph) to read back the characters and colours of each cell.
Sequences it does not know are skipped, never shown.

Erases and scrolls fill with the current background (back-colour erase, as xterm)
unless bce=False. repeats says which glyphs REP repeats: "all" (xterm), "ascii"
(tmux 3.3a and some others) or "none"; a REP that does not follow a glyph at once
repeats nothing, as a careful writer never relies on it."""

# DEC special graphics for the G0 set after ESC ( 0.
DEC_GRAPHICS = dict(zip("`afgjklmnopqrstuvwxyz{|}~",
                        "◆▒°±┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


# The 256-colour indices zelo sends for the PC colours 0-15 where TERM's terminfo
# says 256 colours. A cell shows such a colour as the ANSI code the PC colour has
# in the 16-colour palette (30-37, 90-97; 40-47), so that a check reads the same
# PC colour whichever palette TERM brought.
CUBE_256 = [16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231]


def _ansi(pc):
    return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2


def pc_colour_code(index, background):
    """The ANSI code of the PC colour that a 256-colour index stands for, or None for
    an index that is none of them."""
    if index not in CUBE_256:
        return None
    pc = CUBE_256.index(index)
    if background:
        return 40 + _ansi(pc & 7) if pc < 8 else None
    return (90 if pc & 8 else 30) + _ansi(pc & 7)


# The exact VGA colours zelo sends with COLORTERM=truecolor, in PC order; a cell shows
# them as the ANSI codes too.
VGA_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def vga_colour_code(rgb, background):
    """The ANSI code of the PC colour an exact VGA colour is, or None."""
    if rgb not in VGA_RGB:
        return None
    pc = VGA_RGB.index(rgb)
    if background:
        return 40 + _ansi(pc) if pc < 8 else None
    return (90 if pc & 8 else 30) + _ansi(pc & 7)


class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "reverse")

    def __init__(self, char=" ", fg=None, bg=None, bold=False, reverse=False):
        self.char, self.fg, self.bg, self.bold, self.reverse = char, fg, bg, bold, reverse


class Screen:
    def __init__(self, columns=80, rows=25, bce=True, repeats="all"):
        self.columns, self.rows = columns, rows
        self.bce, self.repeats = bce, repeats
        self.top, self.bottom = 0, rows - 1  # the scroll region, 0-based, inclusive
        self._last = None  # the glyph just written, while nothing else came after it
        self.modes = {}  # private mode number -> True (h) / False (l), as last set
        self.sequences = []  # every control sequence seen, in order (for mode checks)
        self._pending = b""
        self._graphics = False
        self._reset_sgr()
        self.clear()
        self.x = self.y = 0

    def _reset_sgr(self):
        self.fg = self.bg = None
        self.bold = self.reverse = False

    def clear(self):
        self.cells = [[Cell() for _ in range(self.columns)] for _ in range(self.rows)]

    def _blank(self):
        return Cell(bg=self.bg) if self.bce else Cell()

    def _blank_row(self):
        return [self._blank() for _ in range(self.columns)]

    def _scroll(self, top, bottom, count):
        """Moves rows top..bottom up by count (down when negative), blank rows coming in."""
        count = max(-(bottom - top + 1), min(bottom - top + 1, count))
        if count > 0:
            del self.cells[top:top + count]
            self.cells[bottom - count + 1:bottom - count + 1] = \
                [self._blank_row() for _ in range(count)]
        elif count < 0:
            del self.cells[bottom + count + 1:bottom + 1]
            self.cells[top:top] = [self._blank_row() for _ in range(-count)]

    def resize(self, columns, rows):
        """As xterm: the cells kept from the top left, the scroll region reset."""
        cells = [[Cell() for _ in range(columns)] for _ in range(rows)]
        for y in range(min(rows, self.rows)):
            cells[y][:min(columns, self.columns)] = self.cells[y][:columns]
        self.columns, self.rows, self.cells = columns, rows, cells
        self.top, self.bottom = 0, rows - 1
        self.x, self.y = min(self.x, columns - 1), min(self.y, rows - 1)

    # --- reading back ---
    def text(self, row):
        return "".join(c.char for c in self.cells[row])

    def lines(self):
        return [self.text(r) for r in range(self.rows)]

    def dump(self):
        return "\n".join(self.lines())

    def bg_at(self, column, row):
        return self.cells[row][column].bg

    # --- feeding ---
    def feed(self, data):
        data = self._pending + data
        self._pending = b""
        i = 0
        n = len(data)
        while i < n:
            b = data[i]
            if b == 0x1B:
                end = self._escape(data, i)
                if end is None:
                    self._pending = data[i:]
                    return
                i = end
            elif b < 0x20 or b == 0x7F:
                self._last = None
                self._control(b)
                i += 1
            else:
                length = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + length > n:
                    self._pending = data[i:]
                    return
                self._put(data[i:i + length].decode("utf-8", "replace"))
                i += length

    def _control(self, b):
        if b == 0x0D:
            self.x = 0
        elif b == 0x0A:
            self._line_feed()
        elif b == 0x08:
            self.x = max(0, self.x - 1)
        elif b == 0x0E:
            self._graphics = True
        elif b == 0x0F:
            self._graphics = False

    def _line_feed(self):
        if self.y == self.bottom:
            self._scroll(self.top, self.bottom, 1)
        elif self.y < self.rows - 1:
            self.y += 1

    def _put(self, ch):
        if self._graphics and ch in DEC_GRAPHICS:
            ch = DEC_GRAPHICS[ch]
        if self.x >= self.columns:
            self.x = 0
            self._line_feed()
        self.cells[self.y][self.x] = Cell(ch, self.fg, self.bg, self.bold, self.reverse)
        self.x += 1
        self._last = ch

    def _escape(self, data, i):
        """Handles the sequence at data[i] (ESC); returns the index after it, or None
        when it has not all arrived yet."""
        if i + 1 >= len(data):
            return None
        last, self._last = self._last, None
        kind = data[i + 1]
        if kind == ord("["):
            j = i + 2
            while j < len(data) and not (0x40 <= data[j] <= 0x7E):
                j += 1
            if j >= len(data):
                return None
            body = data[i + 2:j].decode("latin-1")
            self.sequences.append("\x1b[" + body + chr(data[j]))
            self._csi(body, chr(data[j]), last)
            return j + 1
        if kind in (ord("]"), ord("P"), ord("_"), ord("^")):  # OSC, DCS, APC, PM
            j = i + 2
            while j < len(data):
                if data[j] == 0x07:
                    return j + 1
                if data[j] == 0x1B and j + 1 < len(data) and data[j + 1] == ord("\\"):
                    return j + 2
                j += 1
            return None
        if kind in (ord("("), ord(")"), ord("*"), ord("+"), ord("#"), ord(" ")):
            if i + 2 >= len(data):
                return None
            if kind == ord("("):
                self._graphics = data[i + 2] == ord("0")
            return i + 3
        if kind == ord("c"):
            self.clear()
            self.x = self.y = 0
        return i + 2  # ESC 7, ESC 8, ESC =, ESC > and the like

    def _csi(self, body, final, last=None):
        private = body.startswith("?")
        if body[:1] in "?>=<":
            body = body[1:]
        body = body.split(" ")[0].split("$")[0]
        try:
            params = [int(p) if p else 0 for p in body.split(";")] if body else []
        except ValueError:
            return
        p0 = params[0] if params else 0

        def p(k, default):
            return params[k] if len(params) > k and params[k] else default

        if private:
            if final in "hl":
                for mode in params:
                    self.modes[mode] = final == "h"
                    if mode in (1049, 47, 1047) and final == "h":
                        self.clear()
            return
        if final in "Hf":
            self.y = min(self.rows - 1, p(0, 1) - 1)
            self.x = min(self.columns - 1, p(1, 1) - 1)
        elif final == "A":
            self.y = max(0, self.y - p(0, 1))
        elif final == "B":
            self.y = min(self.rows - 1, self.y + p(0, 1))
        elif final == "C":
            self.x = min(self.columns - 1, self.x + p(0, 1))
        elif final == "D":
            self.x = max(0, self.x - p(0, 1))
        elif final == "G":
            self.x = min(self.columns - 1, p(0, 1) - 1)
        elif final == "d":
            self.y = min(self.rows - 1, p(0, 1) - 1)
        elif final == "J":
            if p0 == 2 or p0 == 3:
                self.clear()
            elif p0 == 0:
                for x in range(self.x, self.columns):
                    self.cells[self.y][x] = Cell()
                for y in range(self.y + 1, self.rows):
                    self.cells[y] = [Cell() for _ in range(self.columns)]
        elif final == "K":
            start, end = (self.x, self.columns) if p0 == 0 else \
                (0, self.x + 1) if p0 == 1 else (0, self.columns)
            for x in range(start, end):
                self.cells[self.y][x] = self._blank()
        elif final == "X":
            for x in range(self.x, min(self.columns, self.x + p(0, 1))):
                self.cells[self.y][x] = self._blank()
        elif final == "r":
            top, bottom = p(0, 1) - 1, min(self.rows, p(1, self.rows)) - 1
            if top < bottom:
                self.top, self.bottom = top, bottom
                self.x = self.y = 0
        elif final in "LM":
            if self.top <= self.y <= self.bottom:
                self._scroll(self.y, self.bottom, p(0, 1) * (1 if final == "M" else -1))
                self.x = 0
        elif final in "ST":
            self._scroll(self.top, self.bottom, p(0, 1) * (1 if final == "S" else -1))
        elif final == "b":
            if last is not None and (self.repeats == "all" or
                                     (self.repeats == "ascii" and ord(last) < 0x80)):
                graphics, self._graphics = self._graphics, False
                for _ in range(p(0, 1)):
                    self._put(last)
                self._graphics = graphics
        elif final == "m":
            self._sgr(params or [0])

    def _sgr(self, params):
        k = 0
        while k < len(params):
            v = params[k]
            if v == 0:
                self._reset_sgr()
            elif v == 1:
                self.bold = True
            elif v == 22:
                self.bold = False
            elif v == 7:
                self.reverse = True
            elif v == 27:
                self.reverse = False
            elif 30 <= v <= 37 or 90 <= v <= 97:
                self.fg = v
            elif v == 39:
                self.fg = None
            elif 40 <= v <= 47 or 100 <= v <= 107:
                self.bg = v
            elif v == 49:
                self.bg = None
            elif v in (38, 48) and k + 1 < len(params):
                # 38;5;n or 38;2;r;g;b: kept as a tuple
                if params[k + 1] == 5 and k + 2 < len(params):
                    value = pc_colour_code(params[k + 2], v == 48) or ("256", params[k + 2])
                    k += 2
                else:
                    value = tuple(params[k + 2:k + 5])
                    value = vga_colour_code(value, v == 48) or value
                    k += 4
                if v == 38:
                    self.fg = value
                else:
                    self.bg = value
            k += 1
