# Windows x86 (i686, 32-bit) with mingw-w64: the build for a 32-bit launcher.
set(KBK_MINGW_TRIPLET i686-w64-mingw32)
set(KBK_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
