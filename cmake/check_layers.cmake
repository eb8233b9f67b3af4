# The folders of the program depend one way. This check runs at configure time and
# fails the build when a file includes a header that its library may not use, or
# when the libraries' links form a circle.
#
# Who owns a file: a host-only tool library (made by quell_tool_library: the stream
# encoder, the archive writer, the configuration builder) owns the sources it lists
# and, beside each, the header of the same name; every other file below a folder,
# sub-folders included, belongs to that folder's library quell_<folder>, and those
# below startup/ to the setup program, which links every feature. A file may include
# the headers of its own library and of the libraries that library links. No
# program library links a tool library, so the setup program cannot take in
# quellpack's code unnoticed.
#
# Every #include line is read (spaces around the "#" allowed, quotes or angle
# brackets) and resolved as the compiler resolves it: a quoted name beside the
# including file first, then below the source root, the one include folder of the
# project. A header outside the source tree (the system's) is not ours to check.

# The quell_* libraries that `target` links, directly or through others.
function(quell_linked_libraries target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(links ${current} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      if(link MATCHES "^quell_" AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(quell_check_layers)
  set(folders platform stream archive config common shell install setup_ui uninstall startup)
  foreach(folder ${folders})
    # startup/ is the program's entry point: an executable, not a library, that links every feature.
    if(folder STREQUAL "startup")
      continue()
    endif()
    set(library quell_${folder})
    quell_linked_libraries(${library} linked)
    if(library IN_LIST linked)
      message(FATAL_ERROR "${library} links itself through its dependencies: the folders depend in a circle")
    endif()
    list(APPEND program_libraries ${library})
    set(may_use_${library} ${library} ${linked})
  endforeach()
  set(entry_point quellsetup)  # the setup program, built from startup/
  set(may_use_${entry_point} ${entry_point} ${program_libraries})

  # The tool libraries exist in the host configuration only; the cross configuration
  # scans the same files and finds every other fault.
  set(root "${PROJECT_SOURCE_DIR}")
  set(owned_files "")
  set(owners "")
  get_property(tool_libraries GLOBAL PROPERTY QUELL_TOOL_LIBRARIES)
  foreach(tool ${tool_libraries})
    quell_linked_libraries(${tool} linked)
    set(may_use_${tool} ${tool} ${linked})
    get_target_property(sources ${tool} SOURCES)
    get_target_property(source_dir ${tool} SOURCE_DIR)
    foreach(source ${sources})
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      get_filename_component(stem "${path}" NAME_WLE)
      get_filename_component(dir "${path}" DIRECTORY)
      foreach(file "${path}" "${dir}/${stem}.h")
        file(RELATIVE_PATH shown "${root}" "${file}")
        if(EXISTS "${file}" AND NOT shown IN_LIST owned_files)
          list(APPEND owned_files "${shown}")
          list(APPEND owners ${tool})
        endif()
      endforeach()
    endforeach()
  endforeach()

  set(problems "")
  foreach(folder ${folders})
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/${folder}/*.h" "${root}/${folder}/*.hpp"
         "${root}/${folder}/*.c" "${root}/${folder}/*.cpp" "${root}/${folder}/*.inc")
    foreach(file ${files})
      file(RELATIVE_PATH shown "${root}" "${file}")
      list(FIND owned_files "${shown}" at)
      if(at GREATER -1)
        list(GET owners ${at} library)
      elseif(folder STREQUAL "startup")
        set(library "${entry_point}")
      else()
        set(library quell_${folder})
      endif()
      get_filename_component(file_dir "${file}" DIRECTORY)
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line ${includes})
        string(REGEX MATCH "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)" matched "${line}")
        set(name "${CMAKE_MATCH_2}")
        set(candidates "${root}/${name}")
        if(CMAKE_MATCH_1 STREQUAL "\"")
          list(PREPEND candidates "${file_dir}/${name}")
        endif()
        set(header "")
        foreach(candidate ${candidates})
          if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            get_filename_component(header "${candidate}" ABSOLUTE)
            break()
          endif()
        endforeach()
        if(header STREQUAL "")
          continue()
        endif()
        file(RELATIVE_PATH used "${root}" "${header}")
        if(used MATCHES "^\\.\\./")
          continue()  # outside the source tree: a system header
        endif()
        string(REGEX REPLACE "/.*" "" used_folder "${used}")
        list(FIND owned_files "${used}" at)
        if(at GREATER -1)
          list(GET owners ${at} owner)
        elseif(used_folder STREQUAL "startup")
          set(owner "${entry_point}")
        elseif(used_folder IN_LIST folders AND used MATCHES "/")
          set(owner quell_${used_folder})
        else()
          set(owner "")
        endif()
        if(owner STREQUAL "")
          list(APPEND problems "${shown} includes ${used}, which belongs to no library of the program")
        elseif(NOT owner IN_LIST may_use_${library})
          if(owner IN_LIST tool_libraries AND NOT library IN_LIST tool_libraries)
            list(APPEND problems "${shown} includes ${used}, which belongs to the host-only tool library ${owner}: \
the setup program's libraries never link quellpack's code")
          else()
            list(APPEND problems "${shown} includes ${used}, but ${library} does not link ${owner}: \
declare the dependency (folders depend one way) or move the code")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " shown)
    message(FATAL_ERROR "The folders' layers are broken:\n  ${shown}")
  endif()
endfunction()
