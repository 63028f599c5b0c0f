"""The desktop around the page: what the X server shows of the app's window
(its title bar included, which WebDriver's screenshots leave out), its name
and class, and the files an install puts in place."""

import re
import struct
import subprocess
import zlib
from pathlib import Path

from zorv_e2e import STEP_TIMEOUT, E2EError, wait_until


class Picture:
    """Pixels as rows of (red, green, blue)."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows

    def region(self, left, top, right, bottom):
        return [row[left:right] for row in self.rows[top:bottom]]

    def save_png(self, path):
        raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        Path(path).parent.mkdir(parents=True, exist_ok=True)
        Path(path).write_bytes(png)
        return path


def _channel(value, mask):
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def parse_xwd(data):
    """A true-colour XWD dump (what `xwd` writes) as a Picture."""
    header = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    colours = header[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise E2EError(f"unexpected XWD image: format {pixmap_format}, {bits_per_pixel} bits a pixel")
    start = header_size + colours * 12
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = []
        for x in range(0, width * step, step):
            value = int.from_bytes(line[x:x + step], endian)
            row.append((_channel(value, red_mask), _channel(value, green_mask), _channel(value, blue_mask)))
        rows.append(row)
    return Picture(width, height, rows)


def main_window_id(app):
    return wait_until(app.visible_windows, message="a visible window")[0]


def capture_window(app):
    """The app's window as the X server shows it, title bar and all."""
    window = main_window_id(app)
    result = subprocess.run(["xwd", "-silent", "-id", str(window)], env=app.environment(), capture_output=True,
                            timeout=STEP_TIMEOUT)
    if result.returncode != 0:
        raise E2EError(f"xwd failed: {result.stderr.decode(errors='replace').strip()}")
    return parse_xwd(result.stdout)


def capture_screen(app):
    """The app's window as the screen shows it, page included (WebKit's
    composited page is not part of the window's own image)."""
    window = main_window_id(app)
    info = subprocess.run(["xwininfo", "-id", str(window)], env=app.environment(), capture_output=True, text=True,
                          timeout=STEP_TIMEOUT).stdout
    left, top, width, height = (int(re.search(pattern, info).group(1)) for pattern in (
        r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)", r"Width:\s+(\d+)",
        r"Height:\s+(\d+)"))
    result = subprocess.run(["xwd", "-silent", "-root"], env=app.environment(), capture_output=True,
                            timeout=STEP_TIMEOUT)
    if result.returncode != 0:
        raise E2EError(f"xwd failed: {result.stderr.decode(errors='replace').strip()}")
    screen = parse_xwd(result.stdout)
    return Picture(width, height, screen.region(left, top, left + width, top + height))


def window_class(app):
    """The WM_CLASS of the app's window: (instance, class)."""
    out = subprocess.run(["xprop", "-id", str(main_window_id(app)), "WM_CLASS"], env=app.environment(),
                         capture_output=True, text=True, timeout=STEP_TIMEOUT).stdout
    return tuple(re.findall(r'"([^"]*)"', out))


def window_name(app):
    return app.xdotool("getwindowname", str(main_window_id(app))).strip()


def colour_spread(pixels):
    """The largest difference of one channel over a region's pixels."""
    flat = [pixel for row in pixels for pixel in row]
    return max(max(p[c] for p in flat) - min(p[c] for p in flat) for c in range(3))
