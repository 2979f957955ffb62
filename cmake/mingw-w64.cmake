# Cross build for Windows with mingw-w64 (posix threads), included by the
# toolchain file of each architecture after it has set KBK_MINGW_TRIPLET and
# KBK_MINGW_PROCESSOR. The test executables run under Wine through
# tools/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KBK_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${KBK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KBK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KBK_MINGW_TRIPLET}-windres)
# Resource scripts are UTF-8 (with #pragma code_page(65001)).
set(CMAKE_RC_FLAGS_INIT "-c 65001")
set(CMAKE_FIND_ROOT_PATH /usr/${KBK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
get_filename_component(_kbk_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_kbk_root}/tools/wine-run.sh")
