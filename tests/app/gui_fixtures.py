#!/usr/bin/env python3
"""Writes the backup files the GUI tests load, in code page 932 with CR LF.

gui_fixtures.py KIND PATH, KIND one of:
  current  a current-layout backup with settings and two groups (restore)
  keyed    a file in the legacy keyed layout (offered for conversion)
  too-new  a current-layout header of a newer button data version
  old-settings  buttons at the launcher's level, settings at an older one
  old-levels    buttons and settings both at older levels (nothing loads)
  binary   a legacy binary backup of one group with one button (converted
           with the caption's notice)
  binary-cut    the same cut short in its header (the conversion fails)
The texts hold Shift_JIS characters whose second byte is "[", "\\", "]" or
"|" (ソ ゾ ー ポ), which a byte-wise reader could take for delimiters.
"""
import sys

FILES = {
    "current": [
        "[KBKFileHeader]",
        "Comment=復元テスト ソゾー",
        "BtnInfoVer=30",
        "OpDataVer=20",
        "[Option]",
        "ActStyle=1234",
        "SGroup=1",
        "MaxGroup=12",
        "TipTextTime=700",
        "[BtnInfo]",
        "00GroupTitle=ソフトウェア",
        "00GroupFlag=1",
        "00_000Title=ポップ[ゾーン]|テスト",
        "00_000File1=C:\\ソフト\\app.exe",
        "00_000Flag=0",
        "01GroupTitle=ツール",
        "01_000Title=メモ",
    ],
    "keyed": [
        "[KBKFileHeader]",
        "Comment=旧形式のバックアップ",
        "ApDataVer=1",
        "[AP]",
        "Group00=ゾーン",
        "Flg0000=1",
        "AT0000=ソース",
        "AP0000=C:\\tools\\src.exe",
    ],
    "old-settings": [
        "[KBKFileHeader]",
        "BtnInfoVer=30",
        "OpDataVer=10",
        "[Option]",
        "ActStyle=77",
        "[BtnInfo]",
        "00GroupTitle=ソフトウェア",
        "00_000Title=古い設定",
    ],
    "old-levels": [
        "[KBKFileHeader]",
        "BtnInfoVer=20",
        "OpDataVer=10",
        "[Option]",
        "ActStyle=77",
        "[BtnInfo]",
        "00GroupTitle=ソフトウェア",
        "00_000Title=古い形式",
    ],
    "too-new": [
        "[KBKFileHeader]",
        "Comment=新しい形式",
        "BtnInfoVer=40",
        "OpDataVer=20",
        "[BtnInfo]",
        "00GroupTitle=未来",
    ],
}


def text_field(size, text):
    data = text.encode("cp932")
    return (data + b"\0" + b"\x7f" * size)[:size]


def legacy_binary():
    """The legacy binary layout: a 6514-byte header (magic, title, the hot-key
    and button counts, 50 group titles of 128 bytes), then 1834-byte button
    records, integers little-endian."""
    header = bytearray(6514)
    header[0:30] = text_field(30, "KavelLauncher BackupFile")
    header[30:98] = text_field(68, "古い形式 (バイナリ)")
    header[98:102] = (0).to_bytes(4, "little")   # hot-key records
    header[102:106] = (1).to_bytes(4, "little")  # button records
    for g in range(50):
        header[114 + 128 * g:114 + 128 * (g + 1)] = text_field(128, "ゾーン" if g == 0 else "")
    button = bytearray(1834)
    button[0:8] = (0).to_bytes(4, "little") + (0).to_bytes(4, "little")
    button[8:264] = text_field(256, "ソース")
    for at, size in ((264, 265), (529, 260), (789, 260), (1049, 260), (1309, 260), (1569, 128), (1697, 128)):
        button[at:at + size] = text_field(size, "")
    return bytes(header) + bytes(button)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "binary":
        data = legacy_binary()
    elif kind == "binary-cut":
        data = legacy_binary()[:100]
    else:
        data = "".join(line + "\r\n" for line in FILES[kind]).encode("cp932")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
