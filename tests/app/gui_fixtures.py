#!/usr/bin/env python3
"""Writes the backup files the GUI tests load, in code page 932 with CR LF.

gui_fixtures.py KIND PATH, KIND one of:
  current  a current-layout backup with settings and two groups (restore)
  keyed    a file in the legacy keyed layout (offered for conversion)
  too-new  a current-layout header of a newer button data version
  old-settings  buttons at the launcher's level, settings at an older one
  old-levels    buttons and settings both at older levels (nothing loads)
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


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = "".join(line + "\r\n" for line in FILES[kind]).encode("cp932")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
