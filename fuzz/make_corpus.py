#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

The seeds are small files built from the layouts (legacy binary files field
by field), with Shift_JIS text whose trail bytes are "[", "\\", "]" and "|".
Run it again after changing a layout; the files are kept in the repository.
"""
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

SO = "ソ".encode("cp932")    # 83 5C
ZO = "ゾ".encode("cp932")    # 83 5D
CHO = "ー".encode("cp932")   # 81 5B
PO = "ポ".encode("cp932")    # 83 7C
JA = "メモ帳".encode("cp932") + SO + ZO + CHO + PO


def crlf(*lines):
    return b"".join(l + b"\r\n" for l in lines)


def current_backup(btn_ver=30, op_ver=20, title=b"t" + JA):
    return crlf(
        b"[KBKFileHeader]", b"Comment=" + title,
        b"BtnInfoVer=%d" % btn_ver, b"OpDataVer=%d" % op_ver,
        b"[Option]", b"ActStyle=1536", b"SGroup=0", b"MaxGroup=10", b"TipTextTime=-5",
        b"640,480=7", b"2048,1536=-1",
        b"[BtnInfo]", b"00GroupTitle=" + JA, b"00GroupFlag=3", b"00GroupHotKey=577",
        b"00_000Title=" + SO + b"note", b"00_000Icon=C:\\" + SO + b"\\a.exe",
        b"00_000IconIndex=2", b"00_000File1=C:\\" + ZO + b"\\b.exe", b"00_000Path1=C:\\",
        b"00_000Param1=-x " + PO, b"00_000Flag=66", b"00_000HotKey=70000",
        b"01_002GroupTitle=odd", b"3_12Title=short", b";comment " + CHO, b"junk",
        b"_5Title=x", b"01_001Flag=-1")


def keyed_backup():
    return crlf(
        b"[KBKFileHeader]", b"Comment=old " + JA, b"ApDataVer=1", b"OpDataVer=1", b"HotKeyDataVer=1",
        b"[Option]", b"ActStyle=1536", b"AcHotKey=0", b"800,600=1",
        b"GM=3", b"GM[000000]=AQMA",
        b"[AP]", b"Group00=" + JA, b"Flg0000=1", b"AT0000=" + SO, b"AI0000=C:\\" + ZO + b".ico::3",
        b"AP0000=C:\\a.exe", b"APP0000=C:\\", b"PA0000=" + PO, b"2AP0000=b.exe", b"OP0000=1", b"2OP0000=3",
        b"Flg03100=1", b"AT03100=item100",
        b"[HotKey]", b"0=%d" % (100 << 24 | 51 << 16 | 577), b"1=%d" % (100 << 24 | 0 << 16 | 65),
        b"2=%d" % (0 << 24 | 100 << 16 | 0x0741), b"3=junk")


def legacy_binary(title=b"legacy " + JA, hotkeys=(), buttons=(), groups=None, b_count=None, h_count=None):
    header = bytearray(6514)
    header[0:25] = b"KavelLauncher BackupFile\0"
    header[30:30 + len(title)] = title
    struct.pack_into("<ii", header, 98, len(hotkeys) if h_count is None else h_count,
                     len(buttons) if b_count is None else b_count)
    for g, text in (groups or {0: JA, 1: b"G1"}).items():
        header[114 + 128 * g:114 + 128 * g + len(text)] = text
    out = bytes(header)
    for code in hotkeys:
        out += struct.pack("<II", 0, code)
    for b in buttons:
        rec = bytearray(1834)
        struct.pack_into("<ii", rec, 0, b.get("group", 0), b.get("item", 0))
        for name, off, size in (("title", 8, 256), ("icon", 264, 265), ("file1", 529, 260),
                                ("file2", 789, 260), ("path1", 1049, 260), ("path2", 1309, 260),
                                ("param1", 1569, 128), ("param2", 1697, 128)):
            text = b.get(name, b"")[:size]
            rec[off:off + len(text)] = text
        struct.pack_into("<ii", rec, 1825, b.get("op1", 0), b.get("op2", 0))
        out += bytes(rec)
    return out


BUTTON = {"group": 1, "item": 2, "title": b"T" + SO, "icon": b"C:\\" + ZO + b".ico::3",
          "file1": b"C:\\a.exe", "path1": b"C:\\", "param1": PO, "file2": b"b.exe", "op1": 1, "op2": 3}
HOTKEYS = (100 << 24 | 51 << 16 | 577, 205 << 24 | 1 << 16 | 66, 0 << 24 | 100 << 16 | 0x741, 0)


VALUES_JSON = ('{"title": "t", "buttonDataVersion": 30, "optionDataVersion": 20, "settings": {"ActStyle": 1536,'
               ' "640,480": 7}, "groups": [{"group": 0, "hasGroupEntry": true, "title": "メモ帳ソ", "flags": 3,'
               ' "hotKey": 577, "hotKeyText": "Ctrl+A", "buttons": [{"item": 0, "title": "ソnote",'
               ' "iconIndex": 2, "command1": {"file": "C:\\\\ゾ\\\\b.exe", "path": "C:\\\\"},'
               ' "otherFields": {"GroupTitle": "odd"}}]}, {"group": 12, "hasGroupEntry": false,'
               ' "buttons": [{"item": 100, "flags": -1}]}]}').encode("utf-8")


def json_of(backup, values=None):
    """A JSON as kbk show --json prints it: the file's lines, and values."""
    import json
    lines = backup.decode("cp932").split("\r\n")[:-1]
    data = json.loads(values) if values else {}
    data["lines"] = lines
    return json.dumps(data, ensure_ascii=False, indent=1).encode("utf-8")


def seeds():
    current = current_backup()
    keyed = keyed_backup()
    binary = legacy_binary(hotkeys=HOTKEYS, buttons=(BUTTON,))
    binary_empty = legacy_binary(hotkeys=(HOTKEYS[0],), buttons=())
    binary_short = legacy_binary(hotkeys=(), buttons=(BUTTON,), b_count=5)
    odd_store = (b"before=header\n[ Option ]x\r\n;note\r\na=1\r\n\r\njunk\r\nkey = value\r\n"
                 b"a=b=c\r\n=x\r\n ;c\r\n [x]=y\r\n[Other]\nk=v\n[option]\nsecond=1\n"
                 b"[BtnInfo]\r\n" + b"L" * 1100 + b"=long\r\n")
    return {
        "fuzz_regfile_store": {"current": current, "keyed": keyed, "odd": odd_store,
                               "malformed": b"[KBKFileHeader]\r\nComment=x\r\n[Option\r\nActStyle=1\r\n",
                               "lf_only": b"[BtnInfo]\n00_000Title=a\n00_000Title=b\n"},
        "fuzz_parse_line": {"comment": b";note " + SO, "section": b"[ Option ]x", "bad": b"[Option",
                            "key": b"key \t= value=" + ZO, "other": b" ;c", "empty_key": b"=x",
                            "long": b"k" * 300 + b"=" + b"v" * 1100},
        "fuzz_base64": {"gm": b"GM=3\r\nGM[000000]=AQMA\r\n",
                        "two_chunks": b"K=100\r\nGM=100\r\nGM[000000]=" + b"QUJD" * 18 + b"\r\nGM[000001]=" +
                                      b"QUJD" * 15 + b"QQ==\r\n",
                        "negative": b"GM=-1\r\n", "hole": b"GM=2147483647\r\ngm[000003]=AA\r\n",
                        "odd_text": b"GM=9\r\nGM[000000]=A=B\x83\x5cC*\r\n"},
        "fuzz_cmdline": {"quoted": b"\"C:\\dir " + SO + b"\\file.kbk\" extra", "plain": b"  file.kbk  x",
                         "open_quote": b"\"C:\\never closed", "empty": b"", "long": b"a" * 300},
        "fuzz_item_key": {"title": b"03_012Title", "hotkey": b"03_012hotkey", "group": b"03GroupTitle",
                          "odd": b"01_002GroupFlag", "bare": b"_5Title", "bad": b"03_012HotKeyX",
                          "digits": b"0000000000000000000012_4294967297Flag"},
        "fuzz_split_icon_ref": {"plain": b"C:\\" + SO + b".ico::3", "sign": b"a.dll:: -42x",
                                "none": b"noindex" + ZO, "empty_index": b"b.ico::", "two": b"a::b::7"},
        "fuzz_probe": {"current": current, "binary": binary, "keyed": keyed,
                       "late": b"x" * 20 + b"KBKFileHeader" + b"y",
                       "magic_no_nul": b"KavelLauncher BackupFileX" + b"\0" * 10},
        "fuzz_check_restore": {"current": current, "keyed": keyed, "binary": binary,
                               "too_new": current_backup(btn_ver=40), "only_header": crlf(b"[KBKFileHeader]", b"OpDataVer=20"),
                               "malformed_header": current + crlf(b"[Option", b"ActStyle=1")},
        "fuzz_convert_binary": {"binary": binary, "no_buttons": binary_empty, "short": binary_short},
        "fuzz_convert_keyed": {"keyed": keyed, "only_settings": crlf(b"[KBKFileHeader]", b"OpDataVer=1",
                                                                     b"[Option]", b"GM=2", b"GM[000000]=AQI=")},
        "fuzz_import_json": {"lines": json_of(current), "keyed_lines": json_of(keyed),
                             "values": VALUES_JSON, "edited": json_of(current, VALUES_JSON),
                             "odd_lines": b'{"lines": ["[KBKFileHeader]", {"bytes": "436f6d6d656e743d80", "end": "\\n"},'
                                          b' "[BtnInfo]", {"text": "00_000Title=x", "end": ""}]}'},
        "fuzz_title": {"current": current, "long": crlf(b"[KBKFileHeader]", b"Comment=" + JA * 10),
                       "none": crlf(b"[Option]", b"Comment=no")},
    }


def main():
    for target, files in seeds().items():
        folder = os.path.join(ROOT, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
