# Source lists taken from folders. A folder's files are globbed so that a new file joins its
# target without an edit here, but a folder that yields no file stops the configuration: a
# deleted or misplaced folder fails loudly instead of silently dropping what it built.

# Sets out_var to the files in folder (relative to the source tree) that match pattern.
function(trellmod_glob_required out_var folder pattern)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/${pattern})
  if(NOT found)
    message(FATAL_ERROR "no ${pattern} in ${folder}/: the folder is missing or empty")
  endif()
  list(SORT found)
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Sets out_var to every *.cpp of the given folders.
function(trellmod_folder_sources out_var)
  set(all)
  foreach(folder ${ARGN})
    trellmod_glob_required(found ${folder} *.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()
