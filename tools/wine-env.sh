# Sourced by every script that runs Wine: the Japanese locale (Wine takes the
# ANSI code page 932 and the user's UI language from it), no debug output,
# and no prompts to install Mono or Gecko. WINEPREFIX stays the caller's to
# choose; KBK_WINE_LOCALE gives another locale (a test of another UI
# language), C.UTF-8 for instance.
kbk_wine_locale=${KBK_WINE_LOCALE:-ja_JP.UTF-8}
export WINEDEBUG=${WINEDEBUG:--all} LANG=$kbk_wine_locale LC_ALL=$kbk_wine_locale WINEDLLOVERRIDES="mscoree,mshtml="
