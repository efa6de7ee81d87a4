# The folder order: a library or program of the project may link only targets of its own folder
# or of folders before it. Peers (app and cli) do not use each other; codecs/<fmt> come before
# the codecs target that links them all, and a codec may use another's readers (an icon holds
# BMP and PNG images). app/print (the printer on Qt) comes before both, which print through it.
set(SW_FOLDER_LEVELS platform bitmap imageio "codecs/*" codecs imagelist sheet worker app/print
    "app|cli")

# Scopes whose members are defined in two libraries on purpose, with the reason.
# TIOParams: its readable file-type description asks the format registry one folder above it.
set(SW_ALLOWED_SPLIT_SCOPES "sw::TIOParams")

# The rank of folder in SW_FOLDER_LEVELS (-1: not part of the order, as tests/ and bench/).
function(sw_folder_rank folder out)
  set(rank 0)
  foreach(level ${SW_FOLDER_LEVELS})
    string(REPLACE "|" ";" names "${level}")
    foreach(name ${names})
      string(REGEX REPLACE "\\*$" "" prefix "${name}")
      string(FIND "${folder}" "${prefix}" at)
      if(name STREQUAL folder OR (NOT prefix STREQUAL name AND at EQUAL 0 AND
                                  NOT folder STREQUAL prefix))
        set(${out} ${rank} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

function(sw_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    sw_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The folder of a target of ours (relative to the repository), or empty.
function(sw_target_folder target out)
  set(${out} "" PARENT_SCOPE)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(imported OR aliased)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Fails configure when a target links a later folder, and adds the test that checks, in the
# built archives, that no library relies on a symbol of a library it does not declare.
function(sw_check_folder_order)
  sw_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  set(breaches "")
  foreach(target ${targets})
    sw_target_folder(${target} folder)
    sw_folder_rank("${folder}" rank)
    if(rank LESS 0)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    set(deps "")
    foreach(link ${links} ${interface_links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      sw_target_folder("${link}" dep_folder)
      sw_folder_rank("${dep_folder}" dep_rank)
      if(dep_rank LESS 0)
        continue()
      endif()
      set(codec_peers FALSE)
      if(folder MATCHES "^codecs/" AND dep_folder MATCHES "^codecs/")
        set(codec_peers TRUE)
      endif()
      if(NOT dep_folder STREQUAL folder AND NOT dep_rank LESS rank AND NOT codec_peers)
        list(APPEND breaches "${target} (${folder}/) links ${link} (${dep_folder}/)")
      endif()
      list(APPEND deps ${link})
    endforeach()
    list(REMOVE_DUPLICATES deps)
    if(type STREQUAL "STATIC_LIBRARY")
      string(APPEND lines "${target}|${folder}|$<TARGET_FILE:${target}>|${deps}\n")
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      string(APPEND lines "${target}|${folder}||${deps}\n")
    endif()
  endforeach()
  if(breaches)
    list(REMOVE_DUPLICATES breaches)
    list(JOIN breaches "\n  " text)
    list(JOIN SW_FOLDER_LEVELS " < " order)
    string(REPLACE "|" ", " order "${order}")
    message(FATAL_ERROR "A target links a folder after its own (the order is ${order}):\n  ${text}")
  endif()

  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/folder_links.txt CONTENT "${lines}")
  find_package(Python3 COMPONENTS Interpreter)
  find_program(SW_CXXFILT NAMES c++filt)
  if(NOT Python3_Interpreter_FOUND OR NOT SW_CXXFILT OR NOT CMAKE_NM)
    message(WARNING "No python3, nm or c++filt: the folder order is not checked at link level")
    return()
  endif()
  # A build of some suites only (the sanitizer builds) does not build every library; the full
  # build checks them all.
  if(SW_TEST_SUITES)
    return()
  endif()
  add_test(NAME FolderOrder.LibrariesRelyOnlyOnWhatTheyDeclare
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check_folder_links.py
                   --nm ${CMAKE_NM} --cxxfilt ${SW_CXXFILT}
                   --allow-split "${SW_ALLOWED_SPLIT_SCOPES}"
                   ${PROJECT_BINARY_DIR}/folder_links.txt ${PROJECT_SOURCE_DIR})
endfunction()
