# The layers, enforced by the compiler: a module's sources reach another
# module's headers only through the include roots of the modules they link.
#
# A module's root is a folder of the build tree, include/<target>/, that
# holds links to the module's own folder (or files) and nothing else; the
# target exports it to whoever links it. So a module sees its own headers
# and those of the modules beneath it, and a source that includes a header
# of a module it may not use ("engine/engine.h" in regfile/) fails to
# compile, where the source tree as one include folder would have let it
# build a hidden dependency. Nothing is copied: an edited header is seen at
# once.
#
# kbk_module_root(target SCOPE entry...): each entry a path under the source
# root, a folder ("os") or a file ("launcher/KStdLib.h"), which the target's
# users then include by that same path. SCOPE is PUBLIC or INTERFACE.
function(kbk_module_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Links of an earlier configuration that no longer belong to the module.
  file(GLOB_RECURSE old LIST_DIRECTORIES true ${root}/*)
  foreach(entry ${old})
    if(IS_SYMLINK ${entry})
      file(REMOVE ${entry})
    endif()
  endforeach()
  foreach(entry ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${entry})
      message(FATAL_ERROR "kbk_module_root(${target}): ${entry} is not in the source tree")
    endif()
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${entry} ${root}/${entry} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
