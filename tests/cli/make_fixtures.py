#!/usr/bin/env python3
"""Writes the kbk test fixtures (code page 932, CR LF) into tests/fixtures/cli.

rich.kbk   every field of the layout, texts with the trail bytes 5B 5C 5D 7C
           (ソ 83 5C, ゾ 83 5D, ー 81 5B, ポ 83 7C), hot keys with modifiers,
           the extended flag and a code above 65535, a group without its own
           entry, an item-level key with a group suffix, a duplicate key and
           a key outside the layout.
base.kbk   the launcher's data before: the diff of rich.kbk against it adds,
           removes and changes entries and settings.
keyed.kbk  a small file in the legacy keyed layout.
"""
import os, sys

RICH = r"""; kbk fixture: every field
[KBKFileHeader]
Comment=ソフト整理ー[ポ]
BtnInfoVer=30
OpDataVer=20
[Option]
ActStyle=1024
SGroup=1
MaxGroup=12
TipTextTime=196608500
800,600=3
1024,768=-1
AcHotKey=1652
[BtnInfo]
00GroupTitle=ソース管理
00GroupFlag=3
00GroupHotKey=1652
00_000Title=表示ソフト
00_000Icon=C:\表示\ソフト.exe
00_000IconIndex=2
00_000File1=C:\表示\ソフト.exe
00_000Path1=C:\表示
00_000Param1=/x "ゾーン" a=b
00_000File2=notepad.exe
00_000Path2=
00_000Param2=|ポ|
00_000Flag=66
00_000HotKey=1601
00_001Title=空
00_001Flag=-1
00_001HotKey=70000
01GroupTitle=ツール]
01_005Title=電卓
01_005HotKey=2160
01_005GroupTitle=odd
12_100Title=ゾ
12_100IconIndex=65537
Unknown=1
00_000Title=表示ソフト2
"""

BASE = r"""[KBKFileHeader]
Comment=前の状態
BtnInfoVer=30
OpDataVer=20
[Option]
ActStyle=1536
SGroup=0
MaxGroup=12
TipTextTime=196608500
800,600=3
640,480=7
[BtnInfo]
00GroupTitle=ソース
00GroupFlag=3
00GroupHotKey=1652
00_000Title=表示ソフト2
00_000Icon=C:\表示\ソフト.exe
00_000IconIndex=2
00_000File1=C:\表示\ソフト.exe
00_000Path1=C:\表示
00_000Param1=/x "ゾーン" a=b
00_000File2=notepad.exe
00_000Path2=
00_000Param2=|ポ|
00_000Flag=66
00_000HotKey=1601
01GroupTitle=ツール]
01_005Title=電卓
01_005HotKey=2160
01_005GroupTitle=odd
02GroupTitle=消えるグループ
02_000Title=消えるボタン
"""

KEYED = r"""[KBKFileHeader]
Comment=旧形式ソ
ApDataVer=1
HotKeyDataVer=1
[AP]
Group00=旧グループ
Flg0000=1
AT0000=メモ帳ソ
AI0000=C:\x.exe::3
AP0000=C:\x.exe
OP0000=1
[HotKey]
K0=1601
"""

def write(folder, name, text):
    data = text.replace("\n", "\r\n").encode("cp932")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "cli")
    os.makedirs(folder, exist_ok=True)
    write(folder, "rich.kbk", RICH)
    write(folder, "base.kbk", BASE)
    write(folder, "keyed.kbk", KEYED)

if __name__ == "__main__":
    main()
