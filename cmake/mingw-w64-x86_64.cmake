# Windows x64 (x86-64) with mingw-w64.
set(KBK_MINGW_TRIPLET x86_64-w64-mingw32)
set(KBK_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
