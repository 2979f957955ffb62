#!/usr/bin/env bash
# The GUI tests: the real KBackup.exe with the stand-in KStdLib.dll and
# KavelDlg.dll and the stand-in launcher, under Wine on a virtual screen of
# its own, driven from outside by tests/app's kbk_gui_driver.exe (window
# messages) and xdotool (real key presses). Screenshots of the dialogs are
# kept in build/screenshots/.
#
# KBK_GUI_BUILD names the Windows build folder; without it the suite runs for
# build/windows-x86 and build/windows (which tools/test.sh has just built),
# with KBK_GUI_OTHER_BIN naming the other build's bin/. Screenshots are named
# by architecture (x86-main-load.png ...). Everything started here is stopped
# on exit, and every wait is bounded.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

# Without KBK_GUI_BUILD: the suite once for each Windows build there is, x86
# then x64, each told where the other's DLLs are.
if [ -z "${KBK_GUI_BUILD:-}" ]; then
  rc=0 ran=0
  for arch in x86 x64; do
    if [ "$arch" = x86 ]; then own=windows-x86 other=windows; else own=windows other=windows-x86; fi
    [ -f "$root/build/$own/bin/KBackup.exe" ] || continue
    ran=1
    KBK_GUI_BUILD=$root/build/$own KBK_GUI_OTHER_BIN=$root/build/$other/bin bash "$0" || rc=1
  done
  [ "$ran" = 1 ] || { echo "50-gui: no Windows build (build the Windows configurations first)"; exit 1; }
  exit "$rc"
fi
build=$KBK_GUI_BUILD
bin=$build/bin
work=$build/gui-test
shots=$root/build/screenshots
for f in KBackup.exe KStdLib.dll KavelDlg.dll KavelLauncher.exe KBackup.txt kbk_gui_driver.exe kaveldlg_window_test.exe \
  kbk.exe kbkw.exe other_task.exe; do
  [ -e "$bin/$f" ] || { echo "50-gui: $bin/$f is missing (build the Windows configuration first)"; exit 1; }
done

# A prefix of its own, so that stopping its wineserver touches nothing else.
export WINEPREFIX=$root/build/wineprefix-gui
source "$root/tools/wine-env.sh"
unset KBK_OP_VERSION KBK_BTN_VERSION KBK_LAUNCHER_DATA

source "$root/tools/gui-harness.sh"

# ---- The virtual screen and the prefix ----
# A free display: one whose server starts and answers (another may take a
# number between the look and the start).
source "$root/tools/virtual-screen.sh"
start_virtual_screen 91 160 || true
[ -n "$XVFB_PID" ] || { echo "50-gui: no X display could be started"; exit 1; }

bash "$root/tools/wine-gui-prefix.sh" --unmanaged

rm -rf "$work"
mkdir -p "$work" "$shots"

# The architecture of this build, from the program's PE header.
ARCH=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(4096); p=struct.unpack_from("<I",d,60)[0]; print({0x14c:"x86",0x8664:"x64"}[struct.unpack_from("<H",d,p+4)[0]])' "$bin/KBackup.exe")
echo "GUI tests of the $ARCH build"

# Shift_JIS texts of the fixtures, as the dialog shows them.
CURRENT_TITLE="復元テスト ソゾー"
KEYED_TITLE="旧形式のバックアップ"
LAUNCHER_NOT_CLOSED="t:Kavelランチャーを終了できませんでした。
ランチャーを終了してから、もう一度実行してください。"

# String N of the program's table, as the dialog shows it.
program_string() { sed -n "s/^$1\t//p" "$root/res/strings.txt" | sed 's/\\n/\n/g'; }
# A failure's box: text N, then the file and the cause (string C and its
# full stop), then string A (what to do) when given.
with_cause() {
  local text
  text="t:$(program_string "$1")
$2"
  [ -z "${3:-}" ] || text+="
$(program_string "$3")。"
  [ -z "${4:-}" ] || text+="
$(program_string "$4")"
  printf '%s' "$text"
}
UNDO_CAUSE=58  # a file where the undo folder goes is in the way: access denied
CAUSE_NO_FOLDER=56 CAUSE_ACCESS=58 CAUSE_MISSING=62 CAUSE_NOT_BACKUP=66 CAUSE_TOO_LONG=68 CAUSE_DAMAGED=69
ADVICE_WRITABLE=72 ADVICE_OTHER_FILE=73

# ---- Tests (run by run_gui_tests, tools/gui-harness.sh) ----

test_kaveldlg_windows() {
  local rc=0
  (cd "$bin" && timeout 120 wine kaveldlg_window_test.exe >"$T/gtest.out" 2>&1 </dev/null) || rc=$?
  grep -E '^\[ *(OK|FAILED|PASSED) *\]|Failure|rror' "$T/gtest.out" | sed 's/^/    /' || true
  return "$rc"
}

test_version_refused() {
  local v
  for v in 19 30 0x1001E; do
    KBK_OP_VERSION=$v start_app
    drv box s:1 ok none no-main 1500
    expect_exit 1
  done
}

test_version_accepted() {
  local v
  for v in 20 29 0x10019; do
    KBK_OP_VERSION=$v start_app
    # No name on the command line: both fields empty, load mode.
    drv wait-main expect 1001 "" expect 1003 "" checked 1000 1 checked 1005 0 close main-gone
    expect_exit 0
  done
}

test_command_line_name_shows_title() {
  mkdir -p "$T/ソフト ゾーン"
  local file="$T/ソフト ゾーン/復元.kbk"
  fixture current "$file"
  start_app "$(winpath "$file")"
  # Every control that the mode switch reaches, in each mode; Execute and
  # Close stay enabled.
  local load_mode=(enabled 1001 1 enabled 1002 1 enabled 1003 1 enabled 1006 0 enabled 1007 0 enabled 1008 0
    enabled 1012 0 enabled 1009 0 enabled 1010 0 enabled 1 1 enabled 2 1)
  local create_mode=(enabled 1001 0 enabled 1002 0 enabled 1003 0 enabled 1006 1 enabled 1007 1 enabled 1008 1
    enabled 1012 1 enabled 1009 1 enabled 1010 1 enabled 1 1 enabled 2 1)
  drv wait-main focus 1001 expect 1001 "$(winpath "$file")" expect 1003 "$CURRENT_TITLE" \
    checked 1000 1 checked 1009 1 checked 1010 1 "${load_mode[@]}"
  shot main-load
  # The title follows every change of the field, typed or set.
  drv set 1001 "$(winpath "$T/none.kbk")" expect 1003 "" set 1001 "$(winpath "$file")" expect 1003 "$CURRENT_TITLE" \
    click 1005 checked 1005 1 checked 1000 0 "${create_mode[@]}" \
    expect 1001 "$(winpath "$file")" checked 1009 1 \
    click 1000 checked 1000 1 checked 1005 0 "${load_mode[@]}" \
    click 1005 "${create_mode[@]}"
  press Escape
  drv main-gone
  expect_exit 0
}

test_empty_field_only_beeps() {
  start_launcher
  start_app
  drv wait-main click 1 no-job 1500 no-box 0 launcher 1 main-ready \
    click 1005 set 1008 "x" click 1 no-job 1500 no-box 0 main-ready close main-gone
  expect_exit 0
  drv launcher 1
}

test_backup_in_create_mode() {
  start_launcher
  start_app
  local file="$T/backup.kbk"
  drv wait-main click 1005 set 1006 "$(winpath "$file")" set 1008 "デモのバックアップ"
  shot main-create
  # Enter presses Execute, the default button.
  press Return
  drv job saving box s:8 none job icon information progress items+10 items+10 move-box 0 150
  shot job-backup
  drv box s:8 ok job main-gone
  expect_exit 0
  drv launcher 1  # a backup leaves the launcher running
  [ -f "$file" ] || fail "no backup file"
  local text
  text=$(iconv -f CP932 -t UTF-8 "$file" | tr -d '\r')
  grep -qx 'Comment=デモのバックアップ' <<<"$text" || fail "title missing"
  grep -qx '\[Option\]' <<<"$text" && grep -qx '\[BtnInfo\]' <<<"$text" || fail "sections missing"
  grep -qx 'BtnInfoVer=30' <<<"$text" && grep -qx 'OpDataVer=20' <<<"$text" || fail "versions missing"
}

test_backup_title_63_reaches_file_as_62() {
  start_app
  local file="$T/long.kbk" title63 title62
  title63=$(printf 'T%.0s' $(seq 1 63))
  title62=${title63:0:62}
  # Typing stops at the field's limit of 63; the job reads 62 of them.
  drv wait-main click 1005 set 1006 "$(winpath "$file")" type 1008 "${title63}XYZ" expect-len 1008 63 \
    check 1009 0 click 1 job saving box s:8 none job progress items+10 10 box s:8 ok job main-gone
  expect_exit 0
  local comment
  comment=$(tr -d '\r' <"$file" | sed -n 's/^Comment=//p')
  [ "$comment" = "$title62" ] || fail "Comment is '$comment' (${#comment} bytes)"
  # Settings alone: no buttons (and the bar stopped at 10, above).
  grep -q '^\[BtnInfo\]' "$file" && fail "buttons written although not chosen"
  true
}

test_backup_without_content() {
  start_app
  local file="$T/nothing.kbk"
  drv wait-main click 1005 set 1006 "$(winpath "$file")" check 1009 0 check 1010 0 click 1 \
    job saving box s:5 ok job main-ready checked 1005 1 expect 1006 "$(winpath "$file")"
  [ ! -e "$file" ] || fail "a file was written"
  drv click 2 main-gone
  expect_exit 0
}

test_backup_not_saved() {
  start_app
  local file="$T/no such folder/x.kbk"
  local box
  box=$(with_cause 3 "$(winpath "$file")" $CAUSE_NO_FOLDER)
  drv wait-main click 1005 set 1006 "$(winpath "$file")" click 1 job saving box "$box" none job move-box 0 150
  shot backup-no-folder
  drv box "$box" ok job main-ready close main-gone
  expect_exit 0
}

# A fault at the write: the file is read-only, and the earlier backup stays.
test_backup_over_a_read_only_file() {
  start_app
  local file="$T/old.kbk"
  printf 'earlier' >"$file"
  chmod a-w "$file"
  drv wait-main click 1005 set 1006 "$(winpath "$file")" click 1 job saving \
    box "$(with_cause 3 "$(winpath "$file")" $CAUSE_ACCESS)" ok job main-ready close main-gone
  expect_exit 0
  chmod u+w "$file"
  [ "$(cat "$file")" = earlier ] || fail "the earlier backup changed"
}

# A launcher that gives no stored button set: no backup of no buttons over
# an earlier one; the settings alone can still be backed up.
test_backup_of_a_launcher_without_buttons() {
  local file="$T/fresh.kbk" data="$T/data"
  drv seed "$(winpath "$data")" fresh
  printf 'earlier' >"$file"
  start_app
  drv wait-main click 1005 set 1006 "$(winpath "$file")" click 1 job saving box s:74 none job move-box 0 150
  shot backup-no-button-set
  drv box s:74 ok job main-ready
  [ "$(cat "$file")" = earlier ] || fail "the earlier backup changed"
  drv check 1009 0 click 1 job saving box s:8 ok job main-gone
  expect_exit 0
  grep -q '^OpDataVer=20' "$file" || fail "the settings were not backed up"
}

test_backup_name_longer_than_the_field_reads() {
  start_app
  # 262 bytes: the job reads 259 of them, which would name another file.
  local name
  name="$(winpath "$T")\\$(printf 'n%.0s' $(seq 1 300))"
  name=${name:0:258}.kbk
  drv wait-main click 1005 set 1006 "$name" expect-len 1006 262 click 1 job saving \
    box "$(with_cause 3 "$name" $CAUSE_TOO_LONG)" ok job main-ready close main-gone
  expect_exit 0
  [ -z "$(ls "$T" | grep -v -e '^data$' -e '\.out$' -e '\.log$')" ] || fail "a file was written: $(ls "$T")"
}

test_job_dialog_that_cannot_start() {
  local file="$T/never.kbk"
  KBK_KAVELDLG_FAIL=jobdlg start_app
  # No job ran: the dialog stays, as after a failed job.
  drv wait-main click 1005 set 1006 "$(winpath "$file")" click 1 no-job 1000 main-ready close main-gone
  expect_exit 0
  [ ! -e "$file" ] || fail "a file was written"
}

test_restore_in_load_mode() {
  local file="$T/restore.kbk" data="$T/data"
  fixture current "$file"
  drv seed "$(winpath "$data")" demo
  printf 'cache' >"$data/BtnImg.che"
  start_launcher
  start_app
  drv wait-main set 1001 "$(winpath "$file")" expect 1003 "$CURRENT_TITLE" click 1 launcher 0 \
    job loading box s:9 none job icon information progress 40 40 move-box 0 150
  shot job-restore
  [ ! -e "$data/BtnImg.che" ] || fail "the cache file is still there when the success is shown"
  drv box s:9 ok job main-gone
  expect_exit 0
  drv stored-count 4 stored-text 0 0xFFFF 22 "ソフトウェア" stored-text 0 0 1 "ポップ[ゾーン]|テスト" \
    stored-text 0 0 3 'C:\ソフト\app.exe' stored-text 1 0xFFFF 22 "ツール" stored-text 1 0 1 "メモ" \
    stored-option ActStyle 1234 stored-option MaxGroup 12
  # The way back: one undo backup of the demo launcher as it was before.
  local undo
  undo=$(ls "$data/Undo"/*.kbk 2>/dev/null | wc -l)
  [ "$undo" = 1 ] || fail "$undo undo backups, wanted 1"
  grep -q '^BtnInfoVer=' "$data/Undo/"*.kbk || fail "the undo backup holds no buttons"
}

test_restore_stops_without_undo_backup() {
  local file="$T/restore.kbk" data="$T/data"
  fixture current "$file"
  drv seed "$(winpath "$data")" demo
  printf 'cache' >"$data/BtnImg.che"
  printf 'not a folder' >"$data/Undo"  # the undo folder cannot be made
  cp -r "$data" "$T/data.before"
  start_launcher
  start_app
  drv wait-main set 1001 "$(winpath "$file")" click 1 launcher 0 box "$(with_cause 12 "$(winpath "$data/Undo")" \
    "$UNDO_CAUSE")" none job move-box 0 150
  shot restore-no-undo
  drv box any ok job main-ready close main-gone
  expect_exit 0
  diff -r "$T/data.before" "$data" >/dev/null || fail "the launcher's data changed without an undo backup"
}

test_restore_missing_file() {
  local data="$T/data"
  drv seed "$(winpath "$data")" demo
  printf 'cache' >"$data/BtnImg.che"
  start_launcher
  start_app
  # Refused before the launcher is asked to exit: it keeps running.
  local box
  box=$(with_cause 4 "$(winpath "$T/missing.kbk")" $CAUSE_MISSING)
  drv wait-main set 1001 "$(winpath "$T/missing.kbk")" click 1 box "$box" none main move-box 0 150
  shot restore-missing-file
  drv box "$box" ok main no-job 1000 main-ready launcher 1 expect 1001 "$(winpath "$T/missing.kbk")" close main-gone
  expect_exit 0
  [ -e "$data/BtnImg.che" ] || fail "the cache file was deleted"
}

test_restore_text_file() {
  local file="$T/notes.txt"
  printf 'Shopping list\r\nmilk\r\n' >"$file"
  start_launcher
  start_app
  local box
  box=$(with_cause 4 "$(winpath "$file")" $CAUSE_NOT_BACKUP)
  drv wait-main set 1001 "$(winpath "$file")" click 1 box "$box" none main move-box 0 150
  shot restore-text-file
  drv box "$box" ok main no-job 1000 main-ready launcher 1 close main-gone
  expect_exit 0
}

# A conversion that fails on the file's own bytes (cut short): the file is
# left as it was, the launcher running, the caption the dialog's own again.
test_restore_conversion_fails() {
  local file="$T/cut.kbk"
  python3 "$root/tests/app/gui_fixtures.py" binary-cut "$file"
  cp "$file" "$T/cut.orig"
  start_launcher
  start_app
  local box
  box=$(with_cause 23 "$(winpath "$file")" $CAUSE_DAMAGED $ADVICE_OTHER_FILE)
  drv wait-main set 1001 "$(winpath "$file")" click 1 box s:6 yes main box "$box" none main move-box 0 150
  shot restore-conversion-failed
  drv box "$box" ok main no-job 1000 main-ready wait-main launcher 1 close main-gone
  expect_exit 0
  cmp -s "$file" "$T/cut.orig" || fail "the file was changed"
}

# A binary file converted, then the job fails (no undo backup): the dialog
# stays open under its own caption again, not the conversion's notice.
test_restore_converted_then_failed_puts_the_caption_back() {
  local file="$T/binary.kbk" data="$T/data"
  python3 "$root/tests/app/gui_fixtures.py" binary "$file"
  drv seed "$(winpath "$data")" demo
  printf 'not a folder' >"$data/Undo"  # the undo folder cannot be made
  start_launcher
  start_app
  drv wait-main set 1001 "$(winpath "$file")" click 1 box s:6 yes main launcher 0 job loading \
    box any ok job main-ready wait-main close main-gone
  expect_exit 0
  grep -q '^BtnInfoVer=30' "$file" || fail "the file was not converted"
}

test_restore_legacy_no_then_yes() {
  local file="$T/legacy.kbk" data="$T/data"
  fixture keyed "$file"
  cp "$file" "$T/legacy.orig"
  drv seed "$(winpath "$data")" demo
  printf 'cache' >"$data/BtnImg.che"
  start_launcher
  start_app
  drv wait-main set 1001 "$(winpath "$file")" expect 1003 "$KEYED_TITLE" click 1 box s:6 no main main-ready launcher 1
  cmp -s "$file" "$T/legacy.orig" || fail "the declined file was changed"
  [ -e "$data/BtnImg.che" ] || fail "the cache file was deleted"
  # The completion names where the original was kept, after its own text.
  local done="t:バックアップファイルの読込みは正常に完了しました。
変換前のファイルは「$(winpath "$file").bak」として残しました。"
  drv click 1 box s:6 yes main launcher 0 box "$done" ok job main-gone
  expect_exit 0
  grep -q '^BtnInfoVer=30' "$file" || fail "the file was not converted"
  cmp -s "$file.bak" "$T/legacy.orig" || fail "the original was not kept as FILE.bak"
  [ ! -e "$data/BtnImg.che" ] || fail "the cache file is still there"
  drv stored-count 2 stored-text 0 0xFFFF 22 "ゾーン" stored-text 0 0 1 "ソース"
}

test_restore_too_new() {
  local file="$T/new.kbk"
  fixture too-new "$file"
  start_launcher
  start_app
  drv wait-main set 1001 "$(winpath "$file")" click 1 box s:7 ok main no-job 1000 main-ready launcher 1 close main-gone
  expect_exit 0
}

# A part at another level than the launcher's is told over the job dialog
# before the completion; when nothing loads, there is no success at all, and
# it is told over the main dialog before the launcher is asked to exit.
SETTINGS_SKIPPED="t:バックアップファイルのランチャーの設定は、データのバージョン（10）がKavelランチャーのデータのバージョン（20）と違うため読み込みませんでした。"
NOTHING_LOADED="t:バックアップファイルのボタンの登録情報は、データのバージョン（20）がKavelランチャーのデータのバージョン（30）と違うため読み込みませんでした。
バックアップファイルのランチャーの設定は、データのバージョン（10）がKavelランチャーのデータのバージョン（20）と違うため読み込みませんでした。
バックアップファイルの読込みは行いませんでした。"
test_restore_tells_what_the_levels_skip() {
  local file="$T/levels.kbk" data="$T/data"
  fixture old-levels "$file"
  drv seed "$(winpath "$data")" demo
  printf 'cache' >"$data/BtnImg.che"
  start_launcher
  start_app
  drv wait-main set 1001 "$(winpath "$file")" click 1 box "$NOTHING_LOADED" none main move-box 0 150
  shot restore-nothing-loaded
  drv box "$NOTHING_LOADED" ok main no-job 1000 main-ready launcher 1
  [ -e "$data/BtnImg.che" ] || fail "the cache file was deleted though nothing was loaded"
  [ ! -e "$data/Undo" ] || fail "an undo backup was written though nothing was loaded"
  fixture old-settings "$file"
  drv click 1 job loading box "$SETTINGS_SKIPPED" ok job box s:9 ok job main-gone
  expect_exit 0
  drv stored-text 0 0 1 "古い設定"
}

test_restore_name_longer_than_the_field_reads() {
  local file="$T/restore.kbk"
  fixture current "$file"
  start_launcher
  start_app
  # 262 bytes: the job would read 259 of them, another file's name.
  local name
  name="$(winpath "$T")\\$(printf 'n%.0s' $(seq 1 300))"
  name=${name:0:258}.kbk
  drv wait-main set 1001 "$name" expect-len 1001 262 click 1 box "$(with_cause 4 "$name" $CAUSE_TOO_LONG)" ok main \
    no-job 1000 main-ready launcher 1 close main-gone
  expect_exit 0
}

test_launcher_that_will_not_exit() {
  local file="$T/restore.kbk"
  fixture current "$file"
  start_launcher /refuse-close
  start_app
  drv wait-main set 1001 "$(winpath "$file")" click 1 box "$LAUNCHER_NOT_CLOSED" ok main \
    no-job 1000 main-ready launcher 1 click 2 main-gone
  expect_exit 0
}

test_escape_close_and_close_box() {
  start_app
  drv wait-main
  press Escape
  drv main-gone
  expect_exit 0
  start_app
  drv wait-main click 2 main-gone
  expect_exit 0
  start_app
  drv wait-main close main-gone  # WM_CLOSE, as the caption's close box sends it
  expect_exit 0
}

test_f1_opens_help() {
  start_app
  drv wait-main
  press F1
  drv window "KBackup.txt" close-window "KBackup.txt" main-ready
  # Started elsewhere the help file is missing: nothing is shown.
  drv close main-gone
  expect_exit 0
  mkdir -p "$T/elsewhere"
  APP_CWD="$T/elsewhere" start_app
  drv wait-main
  press F1
  drv no-box 2000 main-ready close main-gone
  expect_exit 0
}

test_browse_buttons() {
  local file="$T/plain.kb"
  fixture current "$file"
  start_app
  drv wait-main click 1005 click 1007 file-dialog "$(winpath "$T/x.kbk.txt")" \
    expect 1006 "$(winpath "$T/x.kbk.txt.kbk")" \
    click 1007 file-dialog "$(winpath "$T/y.KBK")" expect 1006 "$(winpath "$T/y.KBK")" \
    click 1007 file-dialog cancel expect 1006 "$(winpath "$T/y.KBK")" \
    click 1000 click 1002 file-dialog "$(winpath "$file")" expect 1001 "$(winpath "$file")" \
    expect 1003 "$CURRENT_TITLE" close main-gone
  expect_exit 0
}

# The main paths, a backup in create mode and a restore in load mode, with
# each stand-in pair of this architecture beside the program: __cdecl, and on
# x86 __stdcall with plain and with decorated export names.
test_standin_variants() {
  local dlls variant dir file
  fixture current "$T/restore.kbk"
  for dlls in "$bin" "$bin"/standins/*; do
    [ -f "$dlls/KStdLib.dll" ] || continue
    variant=$(basename "$dlls")
    [ "$dlls" != "$bin" ] || variant=cdecl
    echo "    $ARCH $variant"
    dir="$T/$variant"
    install_app "$dlls" "$dir"
    KBK_LAUNCHER_DATA=$(winpath "$T/data-$variant")
    file="$T/$variant.kbk"
    APP_DIR=$dir start_app
    drv wait-main click 1005 set 1006 "$(winpath "$file")" set 1008 "$variant" click 1 \
      job saving box s:8 ok job main-gone
    expect_exit 0
    tr -d '\r' <"$file" | grep -qx "Comment=$variant" || fail "$variant: no backup written"
    grep -q '^00_000Title=' "$file" || fail "$variant: the backup holds no buttons"
    start_launcher
    APP_DIR=$dir start_app
    drv wait-main set 1001 "$(winpath "$T/restore.kbk")" click 1 launcher 0 \
      job loading box s:9 ok job main-gone
    expect_exit 0
    drv stored-count 4 stored-text 0 0 1 "ポップ[ゾーン]|テスト" stored-option ActStyle 1234
  done
}

# The launcher's DLLs unusable: the program's own message, exit code 1, no dialog.
test_dlls_missing() {
  install_app "" "$T/alone"
  APP_DIR="$T/alone" start_app
  drv box "k:$(program_text 13 KStdLib.dll)" ok none no-main 1500
  expect_exit 1
  install_app "" "$T/half"
  cp "$bin/KStdLib.dll" "$T/half/"
  APP_DIR="$T/half" start_app
  drv box "k:$(program_text 13 KavelDlg.dll)" ok none no-main 1500
  expect_exit 1
}

test_dlls_of_the_other_architecture() {
  local other=x64 bits=64
  [ "$ARCH" = x86 ] || { other=x86; bits=32; }
  [ -f "${KBK_GUI_OTHER_BIN:-}/KStdLib.dll" ] || { echo "    (no $other build to take DLLs from: skipped)"; return 0; }
  install_app "$KBK_GUI_OTHER_BIN" "$T/other"
  APP_DIR="$T/other" start_app
  drv box "k:$(program_text 14 KStdLib.dll "$bits" "$ARCH" "$other")" none none
  shot dll-other-architecture
  drv box any ok none no-main 1500
  expect_exit 1
}

test_dll_without_an_operation() {
  install_app "$bin" "$T/partial"
  cp "$build/testdlls/partial/KStdLib.dll" "$T/partial/"
  APP_DIR="$T/partial" start_app
  drv box "k:$(program_text 15 KStdLib.dll GetOpStr)" ok none no-main 1500
  expect_exit 1
}

# A new launcher has stored no buttons: the restore goes ahead, and the undo
# backup keeps its settings.
test_restore_into_a_fresh_launcher() {
  local file="$T/restore.kbk" data="$T/data"
  fixture current "$file"
  drv seed "$(winpath "$data")" fresh
  start_app
  drv wait-main set 1001 "$(winpath "$file")" click 1 job loading box s:9 ok job main-gone
  expect_exit 0
  drv stored-count 4 stored-text 1 0xFFFF 22 "ツール"
  local undo
  undo=$(ls "$data/Undo"/*.kbk 2>/dev/null | wc -l)
  [ "$undo" = 1 ] || fail "$undo undo backups, wanted 1"
  grep -q '^OpDataVer=' "$data/Undo/"*.kbk || fail "the undo backup holds no settings"
  ! grep -q 'BtnInfo' "$data/Undo/"*.kbk || fail "the undo backup holds buttons of a launcher that had none"
}

# The window menu's undo: with no undo backup it says so and changes nothing;
# after a restore through the dialog, No leaves the restored data, Yes brings
# back the demo launcher from before it, exactly, through the dialog's own
# restore (the launcher asked to exit, the job dialog, the completion).
test_window_menu_undo() {
  local file="$T/restore.kbk" data="$T/data"
  fixture current "$file"
  drv seed "$(winpath "$data")" demo
  start_app
  # The command chosen from the window menu by its access key, as a user would.
  drv wait-main
  press alt+space
  shot window-menu
  press u
  drv box s:27 ok main main-ready stored-count 15 \
    set 1001 "$(winpath "$file")" click 1 job loading box s:9 ok job main-gone
  expect_exit 0
  drv stored-count 4 stored-option ActStyle 1234
  local undo when
  undo=$(cd "$data/Undo" && ls Undo-*.kbk)
  [ "$(wc -w <<<"$undo")" = 1 ] || fail "undo backups: $undo"
  when=$(sed -E 's/^Undo-(....)(..)(..)-(..)(..)(..)\.kbk$/\1\/\2\/\3 \4:\5:\6/' <<<"$undo")
  start_launcher
  start_app
  drv wait-main syscommand 0x100 box "k:$(program_text 26 "$when" "$(winpath "$data/Undo/$undo")")" none main \
    move-box 0 150
  shot undo-question
  drv box any no main main-ready launcher 1 stored-count 4 \
    syscommand 0x100 box any yes main launcher 0 job loading box s:9 ok job main-gone
  expect_exit 0
  drv stored-count 15 stored-text 0 0xFFFF 22 "メイン" stored-text 0 0 1 "メモ帳" stored-text 2 0 1 "ソース一覧" \
    stored-option ActStyle 1537 stored-option MaxGroup 10
}

# kbk schedule's view of the prefix's task, in English.
kbk_schedule() { (cd "$bin" && KBK_LANG=en timeout 60 wine "$bin/kbk.exe" schedule "$@" </dev/null 2>&1 | tr -d '\r'); }

# The window menu's automatic backups: the dialog opens with kbk schedule
# daily's defaults; Cancel changes nothing; OK asks before it replaces
# another program's task of the name, then registers the task that kbk
# schedule shows as ours; opened again it shows what is registered; しない
# then OK removes it.
test_window_menu_schedule() {
  local data="$T/data" task="$WINEPREFIX/drive_c/windows/system32/tasks/KBackup" backups
  drv seed "$(winpath "$data")" demo
  backups="$(winpath "$data")\\Backups"
  kbk_schedule off >/dev/null || true
  start_app
  local defaults=(checked 1201 1 checked 1202 0 checked 1203 0 expect 1204 12 expect 1205 30 expect 1206 "$backups"
    expect 1208 10 checked 1209 1 checked 1210 1 enabled 1204 1 enabled 1206 1)
  # The last command of the window menu (Wine's own menu takes A for its
  # "About Wine", which Windows's has not).
  drv wait-main
  press alt+space
  press Up
  press Return
  drv wait-schedule "自動バックアップ" focus 1201 "${defaults[@]}" \
    expect 1211 "$(program_text 41)"
  shot schedule-defaults
  drv wait-schedule "自動バックアップ" click 1202 enabled 1204 0 enabled 1205 0 enabled 1206 1 \
    click 2 schedule-gone main-ready
  [ ! -e "$task" ] || fail "Cancel registered a task"
  [ ! -e "$data/Backups" ] || fail "Cancel made the folder"
  # Another program's task of the name is replaced only on Yes.
  (cd "$bin" && timeout 60 wine "$bin/other_task.exe" </dev/null >/dev/null 2>&1) || fail "other_task.exe failed"
  drv syscommand 0x110 wait-schedule "自動バックアップ" "${defaults[@]}" \
    click 1 box "k:$(program_text 32 KBackup)" no schedule
  grep -q 'another program' <<<"$(kbk_schedule)" || fail "No replaced the other program's task"
  drv wait-schedule "自動バックアップ" click 1 box "k:$(program_text 32 KBackup)" yes schedule \
    box "k:$(program_text 28 "$(program_text 29 12:30)" "$backups" 10)" ok schedule schedule-gone main-ready
  # Wine keeps the registration info of a definition (not its trigger or
  # command): our source, and the description that kbk schedule reads.
  [ -f "$task" ] || fail "no task in the prefix"
  grep -q '<Source>KBackup kbk schedule</Source>' "$task" &&
    grep -qF "<Description>kbk schedule daily --at 12:30 --folder \"$backups\" --keep 10</Description>" "$task" ||
    fail "the prefix's task: $(head -c 600 "$task")"
  [ -d "$data/Backups" ] || fail "the folder was not made"
  local shown
  shown=$(kbk_schedule)
  grep -q -- '--keep 10' <<<"$shown" && ! grep -q 'another program' <<<"$shown" || fail "kbk schedule: $shown"
  drv syscommand 0x110 wait-schedule "自動バックアップ" "${defaults[@]}" \
    expect 1211 "$(program_text 42 "$(program_text 29 12:30)" "" "$(program_text 44)")"
  shot schedule-registered
  drv wait-schedule "自動バックアップ" click 1203 enabled 1204 0 enabled 1206 0 enabled 1209 0 \
    click 1 box "k:$(program_text 31)" ok schedule schedule-gone main-ready close main-gone
  expect_exit 0
  [ ! -e "$task" ] || fail "しない left the task"
  shown=$(kbk_schedule)
  grep -q 'No automatic backup' <<<"$shown" || fail "kbk schedule after しない: $shown"
}

TESTS=(
  test_kaveldlg_windows
  test_version_refused
  test_version_accepted
  test_command_line_name_shows_title
  test_empty_field_only_beeps
  test_backup_in_create_mode
  test_backup_title_63_reaches_file_as_62
  test_backup_without_content
  test_backup_not_saved
  test_backup_over_a_read_only_file
  test_backup_of_a_launcher_without_buttons
  test_backup_name_longer_than_the_field_reads
  test_job_dialog_that_cannot_start
  test_restore_in_load_mode
  test_restore_stops_without_undo_backup
  test_restore_missing_file
  test_restore_text_file
  test_restore_conversion_fails
  test_restore_converted_then_failed_puts_the_caption_back
  test_restore_legacy_no_then_yes
  test_restore_too_new
  test_launcher_that_will_not_exit
  test_restore_tells_what_the_levels_skip
  test_restore_name_longer_than_the_field_reads
  test_escape_close_and_close_box
  test_f1_opens_help
  test_browse_buttons
  test_standin_variants
  test_dlls_missing
  test_dlls_of_the_other_architecture
  test_dll_without_an_operation
  test_restore_into_a_fresh_launcher
  test_window_menu_undo
  test_window_menu_schedule
)

run_gui_tests "${TESTS[@]}"
