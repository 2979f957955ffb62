#!/usr/bin/env python3
"""Checks the compiled resources of an executable against what the program
and its users rely on: dialog 102 and the automatic backups dialog control
by control, the string table in code page 932, the icon groups, the version
block and the manifest.

check_resources.py EXE STRINGS_TXT ICON_DIR [HELP_TXT]

EXE is a PE file linked with KBackup.rc; STRINGS_TXT is res/strings.txt (the
source of the string table); ICON_DIR holds the committed .ico files; HELP_TXT,
when given, is the help file as shipped. Prints one line per failure and
exits 1 when anything differs.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
JAPANESE = 0x0411

# Window and control styles, as in the Windows headers.
WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_SYSMENU = 0x00C00000, 0x00800000, 0x00080000
WS_GROUP, WS_TABSTOP = 0x00020000, 0x00010000
DS_SETFONT, DS_MODALFRAME, DS_CENTER, DS_CONTEXTHELP = 0x40, 0x80, 0x800, 0x2000
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_RADIOBUTTON = 0, 1, 3, 4
BS_GROUPBOX, BS_AUTORADIOBUTTON, BS_ICON = 7, 9, 0x40
ES_AUTOHSCROLL, ES_READONLY, ES_NUMBER = 0x80, 0x800, 0x2000
SS_LEFT, SS_RIGHT, SS_NOPREFIX = 0, 2, 0x80
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82

DIALOG_STYLE = (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
                | DS_CENTER | DS_CONTEXTHELP)
CAPTION = "Kavelランチャー バックアップ"
FONT = (9, "ＭＳ Ｐゴシック")
EDIT_STYLE = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
LABEL = SS_LEFT | WS_GROUP

# Dialog 102 in template order (which is the tab order): id, class, style
# without WS_CHILD | WS_VISIBLE, text, rectangle.
CONTROLS = [
    (0xFFFF, BUTTON, BS_GROUPBOX | BS_ICON, "", (7, 7, 195, 80)),
    (1000, BUTTON, BS_RADIOBUTTON, "バックアップファイルの読込み", (12, 7, 100, 10)),
    (0xFFFF, STATIC, LABEL, "ファイル名(&F) :", (12, 23, 43, 8)),
    (1001, EDIT, EDIT_STYLE, "", (17, 33, 145, 12)),
    (1002, BUTTON, BS_PUSHBUTTON | WS_TABSTOP, "参照(&B)", (167, 33, 30, 15)),
    (0xFFFF, STATIC, LABEL, "バックアップファイルのタイトル :", (12, 53, 92, 8)),
    (1003, EDIT, ES_READONLY | EDIT_STYLE, "", (17, 63, 145, 12)),
    (0xFFFF, BUTTON, BS_GROUPBOX, "", (7, 97, 195, 133)),
    (1005, BUTTON, BS_RADIOBUTTON, "バックアップファイルの作成", (12, 97, 95, 10)),
    (0xFFFF, STATIC, LABEL, "バックアップ先のファイル名(&M) :", (12, 113, 94, 8)),
    (1006, EDIT, EDIT_STYLE, "", (17, 123, 145, 12)),
    (1007, BUTTON, BS_PUSHBUTTON | WS_TABSTOP, "参照(&R)", (167, 123, 30, 15)),
    (0xFFFF, STATIC, LABEL, "バックアップファイルのタイトル(&T) :", (12, 143, 101, 8)),
    (1008, EDIT, EDIT_STYLE, "", (17, 153, 145, 12)),
    (1012, BUTTON, BS_GROUPBOX, "バックアップの内容", (18, 173, 174, 47)),
    (1009, BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, "ボタンの登録情報", (27, 187, 67, 10)),
    (1010, BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, "ランチャーの設定", (27, 202, 67, 10)),
    (0xFFFF, STATIC, SS_RIGHT | WS_GROUP, "Version 0.14", (55, 240, 145, 8)),
    (1, BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, "実行", (208, 15, 50, 15)),
    (2, BUTTON, BS_PUSHBUTTON | WS_TABSTOP, "閉じる", (208, 34, 50, 15)),
]

# The automatic backups dialog (105), opened from the window menu: dialog
# 102's style and font; its choices of when, fields, access keys and tab
# order as the program and its help name them.
SCHEDULE_DIALOG = 105
SCHEDULE_RECT = (0, 0, 236, 204)
SCHEDULE_CAPTION = "自動バックアップ"
NUMBER_STYLE = WS_BORDER | WS_TABSTOP | ES_NUMBER
SCHEDULE_CONTROLS = [
    (1211, STATIC, SS_LEFT | SS_NOPREFIX | WS_GROUP, "", (7, 7, 222, 18)),
    (0xFFFF, BUTTON, BS_GROUPBOX, "バックアップする時", (7, 30, 222, 58)),
    (1201, BUTTON, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "毎日(&D)", (15, 42, 45, 10)),
    (1202, BUTTON, BS_AUTORADIOBUTTON, "ログオン時(&L)", (15, 56, 60, 10)),
    (1203, BUTTON, BS_AUTORADIOBUTTON, "しない(&N)", (15, 70, 45, 10)),
    (0xFFFF, STATIC, LABEL, "時刻(&T) :", (70, 43, 32, 8)),
    (1204, EDIT, NUMBER_STYLE, "", (104, 41, 16, 12)),
    (0xFFFF, STATIC, LABEL, "時", (123, 43, 10, 8)),
    (1205, EDIT, NUMBER_STYLE, "", (135, 41, 16, 12)),
    (0xFFFF, STATIC, LABEL, "分", (154, 43, 10, 8)),
    (0xFFFF, STATIC, LABEL, "保存先のフォルダ(&F) :", (7, 96, 80, 8)),
    (1206, EDIT, EDIT_STYLE, "", (12, 106, 180, 12)),
    (1207, BUTTON, BS_PUSHBUTTON | WS_TABSTOP, "参照(&B)", (197, 105, 32, 15)),
    (0xFFFF, STATIC, LABEL, "残す数(&K) :", (7, 128, 40, 8)),
    (1208, EDIT, NUMBER_STYLE, "", (50, 126, 30, 12)),
    (0xFFFF, STATIC, LABEL, "個 (新しいものから)", (84, 128, 80, 8)),
    (0xFFFF, BUTTON, BS_GROUPBOX, "バックアップの内容", (7, 144, 222, 30)),
    (1209, BUTTON, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, "ボタンの登録情報(&I)", (15, 157, 85, 10)),
    (1210, BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, "ランチャーの設定(&S)", (110, 157, 85, 10)),
    (1, BUTTON, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, "OK", (123, 182, 50, 15)),
    (2, BUTTON, BS_PUSHBUTTON | WS_TABSTOP, "キャンセル", (179, 182, 50, 15)),
]

# The string table's ids before the window menu's commands came, and the
# window menu's two texts with their access keys.
EARLIER_STRING_IDS = list(range(1, 11)) + list(range(12, 24)) + [30597]
MENU_STRINGS = [(24, "直前の読込みを元に戻す(&U)..."), (25, "自動バックアップ(&A)...")]

VERSION_STRINGS = [
    ("FileDescription", "Kavelランチャー バックアップ"),
    ("FileVersion", "0.14"),
    ("InternalName", "KBackup"),
    ("OriginalFilename", "KBackup.exe"),
    ("ProductName", "Kavel Backup"),
    ("ProductVersion", "0.14"),
]

failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def sjis(text, what):
    """The code page 932 bytes of a text; a text without them is a failure."""
    try:
        return text.encode("cp932")
    except UnicodeEncodeError:
        failures.append("%s: %r has no code page 932 form" % (what, text))
        return None


# ---- Reading the resource tree of a PE file ----

def pe_resources(data):
    """{(type, name, language): bytes}; types and names are ints or strings."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("not a PE file")
    sections, opt_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
    if not rsrc_rva:
        return {}
    table = opt + opt_size
    spans = []
    for i in range(sections):
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((va, max(vsize, rawsize), raw))

    def at(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return raw + rva - va
        sys.exit("RVA 0x%x lies in no section" % rva)

    base = at(rsrc_rva)

    def name_of(field):
        if field & 0x80000000:
            off = base + (field & 0x7FFFFFFF)
            n = struct.unpack_from("<H", data, off)[0]
            return data[off + 2:off + 2 + 2 * n].decode("utf-16-le").upper()
        return field

    def walk(off, depth):
        named, ids = struct.unpack_from("<HH", data, base + off + 12)
        for i in range(named + ids):
            field, target = struct.unpack_from("<II", data, base + off + 16 + 8 * i)
            key = name_of(field)
            if target & 0x80000000:
                for rest, blob in walk(target & 0x7FFFFFFF, depth + 1):
                    yield (key,) + rest, blob
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                yield (key,), data[at(rva):at(rva) + size]

    return {k: v for k, v in walk(0, 0)}


# ---- Dialog templates ----

def sz(data, off):
    end = off
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[off:end].decode("utf-16-le"), end + 2


def sz_or_ord(data, off):
    if data[off:off + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, off + 2)[0], off + 4
    return sz(data, off)


def check_dialog(res):
    dialogs = [k for k in res if k[0] == RT_DIALOG]
    expect("dialog resources", sorted(dialogs), [(RT_DIALOG, 102, JAPANESE), (RT_DIALOG, SCHEDULE_DIALOG, JAPANESE)])
    check_template(res, 102, (0, 0, 263, 251), CAPTION, CONTROLS)
    check_template(res, SCHEDULE_DIALOG, SCHEDULE_RECT, SCHEDULE_CAPTION, SCHEDULE_CONTROLS)


def check_template(res, dialog, rect, want_caption, controls):
    data = res.get((RT_DIALOG, dialog, JAPANESE))
    if data is None:
        return
    name = "dialog %d" % dialog
    if struct.unpack_from("<HH", data, 0) == (1, 0xFFFF):
        failures.append(name + " is an extended template")
        return
    style, exstyle, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0)
    prefix = "dialog" if dialog == 102 else name
    expect(prefix + " style", hex(style), hex(DIALOG_STYLE))
    expect(prefix + " extended style", exstyle, 0)
    expect(prefix + " rectangle", (x, y, cx, cy), rect)
    off = 18
    menu, off = sz_or_ord(data, off)
    cls, off = sz_or_ord(data, off)
    caption, off = sz(data, off)
    expect(prefix + " menu", menu, "")
    expect(prefix + " class", cls, "")
    expect(prefix + " caption", sjis(caption, "caption"), sjis(want_caption, "caption"))
    points = struct.unpack_from("<H", data, off)[0]
    face, off = sz(data, off + 2)
    expect(prefix + " font", (points, sjis(face, "font")), (FONT[0], sjis(FONT[1], "font")))
    expect(("" if dialog == 102 else name + " ") + "control count", count, len(controls))
    for n in range(min(count, len(controls))):
        off = (off + 3) & ~3
        style, exstyle, x, y, cx, cy, ident = struct.unpack_from("<IIhhhhH", data, off)
        cls, off = sz_or_ord(data, off + 18)
        text, off = sz_or_ord(data, off)
        extra = struct.unpack_from("<H", data, off)[0]
        off += 2 + extra
        want_id, want_cls, want_style, want_text, want_rect = controls[n]
        what = ("" if dialog == 102 else name + " ") + "control %d (id %d)" % (n + 1, want_id)
        expect(what + " id", ident, want_id)
        expect(what + " class", cls, want_cls)
        expect(what + " style", hex(style), hex(WS_CHILD | WS_VISIBLE | want_style))
        expect(what + " extended style", exstyle, 0)
        expect(what + " rectangle", (x, y, cx, cy), want_rect)
        if isinstance(text, int):
            failures.append(what + ": text is an ordinal")
        else:
            expect(what + " text", sjis(text, what), sjis(want_text, what))
        expect(what + " creation data", extra, 0)


# ---- String table ----

def source_strings(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                ident, text = line.split("\t", 1)
                out[int(ident)] = text.replace("\\n", "\n").replace("\\\\", "\\")
    return out


def check_strings(res, strings_txt):
    got = {}
    for key, data in res.items():
        if key[0] != RT_STRING:
            continue
        expect("language of string block %d" % key[1], key[2], JAPANESE)
        off = 0
        for i in range(16):
            n = struct.unpack_from("<H", data, off)[0]
            if n:
                got[(key[1] - 1) * 16 + i] = data[off + 2:off + 2 + 2 * n].decode("utf-16-le")
            off += 2 + 2 * n
    want = source_strings(strings_txt)
    expect("string ids", sorted(got), sorted(want))
    missing = [i for i in EARLIER_STRING_IDS if i not in want]
    if missing:
        failures.append("strings %r of the table are gone from %s" % (missing, strings_txt))
    for ident, text in MENU_STRINGS:
        expect("window menu string %d" % ident, sjis(got.get(ident, ""), "string %d" % ident), sjis(text, "menu"))
    for ident in sorted(want):
        if ident in got:
            expect("string %d" % ident, sjis(got[ident], "string %d" % ident),
                   sjis(want[ident], "source string %d" % ident))


# ---- Icons ----

def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, off = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(data[off:off + size])
    return images


def check_icons(res, icon_dir):
    groups = sorted(k for k in res if k[0] == RT_GROUP_ICON)
    expect("icon groups", groups, [(RT_GROUP_ICON, 103, JAPANESE), (RT_GROUP_ICON, 104, JAPANESE)])
    for group, source in ((103, "KBackup.ico"), (104, "KBackupAlt.ico")):
        data = res.get((RT_GROUP_ICON, group, JAPANESE))
        if data is None:
            continue
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        expect("icon group %d header" % group, (reserved, kind, count), (0, 1, 2))
        seen = []
        for i in range(count):
            w, h, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
            what = "icon group %d image %d" % (group, i)
            expect(what + " size", (w, h), (32, 32))
            seen.append((bits, colours))
            image = res.get((RT_ICON, ident, JAPANESE))
            if image is None:
                failures.append(what + ": icon %d missing" % ident)
                continue
            expect(what + " stored length", size, len(image))
            hsize, iw, ih, iplanes, ibits = struct.unpack_from("<IiiHH", image, 0)
            expect(what + " bitmap header", (hsize, iw, ih, iplanes, ibits), (40, 32, 64, 1, bits))
            # The mask must leave part of the picture visible.
            mask = image[-128:]
            if all(b == 0xFF for b in mask):
                failures.append(what + ": fully transparent")
        expect("icon group %d colour depths" % group, sorted(seen), [(4, 16), (8, 0)])
        try:
            committed = ico_images("%s/%s" % (icon_dir, source))
        except OSError as e:
            failures.append("%s: %s" % (source, e))
            continue
        linked = [res.get((RT_ICON, struct.unpack_from("<H", data, 6 + 14 * i + 12)[0], JAPANESE))
                  for i in range(count)]
        expect("icon group %d images equal %s" % (group, source), linked == committed, True)


# ---- Version block ----

def version_node(data, off):
    """(key, value bytes, value type, children, end)"""
    length, vlen, vtype = struct.unpack_from("<HHH", data, off)
    end = off + length
    key, p = sz(data, off + 6)
    p = (p + 3) & ~3
    vbytes = vlen * 2 if vtype == 1 else vlen
    value = data[p:p + vbytes]
    p = (p + vbytes + 3) & ~3
    children = []
    while p < end:
        child = version_node(data, p)
        children.append(child)
        p = (child[4] + 3) & ~3
    return key, value, vtype, children, end


def check_version(res):
    keys = [k for k in res if k[0] == RT_VERSION]
    expect("version resources", keys, [(RT_VERSION, 1, JAPANESE)])
    data = res.get((RT_VERSION, 1, JAPANESE))
    if data is None:
        return
    key, value, _, children, _ = version_node(data, 0)
    expect("version root", key, "VS_VERSION_INFO")
    fixed = struct.unpack("<13I", value[:52])
    expect("fixed file info", [hex(v) for v in fixed[:12]],
           [hex(v) for v in (0xFEEF04BD, 0x10000, 0x1, 0x4001E, 0x1, 0x4001E,
                             0x3F, 0, 0x40004, 1, 0, 0)])
    blocks = {c[0]: c for c in children}
    expect("version blocks", sorted(blocks), ["StringFileInfo", "VarFileInfo"])
    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][3]
        expect("string tables", [t[0] for t in tables], ["041104b0"])
        if tables:
            got = [(c[0], c[1].decode("utf-16-le").rstrip("\0")) for c in tables[0][3]]
            expect("version strings", [(k, sjis(v, k)) for k, v in got],
                   [(k, sjis(v, k)) for k, v in VERSION_STRINGS])
    if "VarFileInfo" in blocks:
        var = [(c[0], c[1]) for c in blocks["VarFileInfo"][3]]
        expect("translation", var, [("Translation", struct.pack("<HH", 0x0411, 1200))])


# ---- Manifest ----

def pe_machine(data):
    """The COFF machine field: 0x14C for x86, 0x8664 for x64."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, pe + 4)[0]


def check_manifest(res, machine):
    keys = [k for k in res if k[0] == RT_MANIFEST]
    if [k[:2] for k in keys] != [(RT_MANIFEST, 1)]:
        failures.append("manifests: got %r, want one with id 1" % keys)
        return
    root = ET.fromstring(res[keys[0]])
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1",
          "w5": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
          "w16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    ident = root.find("v1:assemblyIdentity", ns)
    want_arch = {0x14C: "x86", 0x8664: "amd64"}.get(machine, "machine 0x%x" % machine)
    expect("manifest processorArchitecture", None if ident is None else ident.get("processorArchitecture"),
           want_arch)
    dep = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    expect("common controls dependency",
           None if dep is None else (dep.get("name"), dep.get("version"), dep.get("publicKeyToken")),
           ("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df"))
    level = root.find(".//v3:requestedExecutionLevel", ns)
    expect("execution level", None if level is None else level.get("level"), "asInvoker")
    aware = root.find(".//w5:dpiAware", ns)
    expect("dpiAware", None if aware is None else aware.text, "true/PM")
    awareness = root.find(".//w16:dpiAwareness", ns)
    first = None if awareness is None else awareness.text.split(",")[0].strip()
    expect("dpiAwareness", first, "PerMonitorV2")
    oses = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
    for guid, name in (("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "Windows 7"),
                       ("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10")):
        if guid not in oses:
            failures.append("supportedOS %s missing" % name)


# ---- Help file ----

def check_help(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("cp932")
    except UnicodeDecodeError as e:
        failures.append("help file is not code page 932: %s" % e)
        return
    if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
        failures.append("help file has line ends other than CR LF")
    if not data.endswith(b"\r\n"):
        failures.append("help file does not end with a line end")
    if ".kbk" not in text or "Kavelランチャー" not in text:
        failures.append("help file does not name the launcher and the .kbk files")


def main():
    exe, strings_txt, icon_dir = sys.argv[1:4]
    with open(exe, "rb") as f:
        data = f.read()
    res = pe_resources(data)
    types = sorted({k[0] for k in res}, key=str)
    expect("resource types", types, sorted([RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON,
                                            RT_VERSION, RT_MANIFEST], key=str))
    check_dialog(res)
    check_strings(res, strings_txt)
    check_icons(res, icon_dir)
    check_version(res)
    check_manifest(res, pe_machine(data))
    if len(sys.argv) > 4:
        check_help(sys.argv[4])
    for line in failures:
        print("FAIL " + line)
    if failures:
        return 1
    print("resources of %s: all checks passed" % exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
