# Sourced by every script that runs Wine: the Japanese locale (Wine takes the
# ANSI code page 932 from it), no debug output, and no prompts to install
# Mono or Gecko. WINEPREFIX stays the caller's to choose.
export WINEDEBUG=${WINEDEBUG:--all} LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
