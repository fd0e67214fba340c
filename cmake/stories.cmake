# Compiling Inform 6 sources into story files at build time.
find_program(INFORM6 NAMES inform6 inform REQUIRED)
set(INFORM6_LIBRARY_DIR /usr/share/inform6/library CACHE PATH "Inform 6 standard library")

# velt_story(TARGET <name> SOURCE <file.inf> VERSIONS 3 5 ... OUTPUT_DIR <dir>)
# Produces <dir>/<stem>.z<v> for each version and adds them to target <name>.
function(velt_story)
  cmake_parse_arguments(S "" "TARGET;SOURCE;OUTPUT_DIR" "VERSIONS" ${ARGN})
  get_filename_component(stem ${S_SOURCE} NAME_WE)
  get_filename_component(srcdir ${S_SOURCE} DIRECTORY)
  file(GLOB headers ${srcdir}/*.h)
  set(outputs)
  foreach(v ${S_VERSIONS})
    set(out ${S_OUTPUT_DIR}/${stem}.z${v})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${INFORM6} -q -v${v} +include_path=${INFORM6_LIBRARY_DIR},${srcdir} ${S_SOURCE} ${out}
      DEPENDS ${S_SOURCE} ${headers}
      WORKING_DIRECTORY ${srcdir}
      COMMENT "Compiling ${stem} for version ${v}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  set_property(TARGET ${S_TARGET} APPEND PROPERTY SOURCES ${outputs})
endfunction()

# Every .inf in a directory names its versions in a first line such as
#   ! versions: 3 5 8
function(velt_stories_in DIR TARGET OUTPUT_DIR)
  file(GLOB sources CONFIGURE_DEPENDS ${DIR}/*.inf)
  foreach(src ${sources})
    file(STRINGS ${src} first LIMIT_COUNT 1)
    string(REGEX MATCH "versions:[ 0-9]+" vline "${first}")
    string(REPLACE "versions:" "" vlist "${vline}")
    separate_arguments(vlist)
    if(NOT vlist)
      set(vlist 5)
    endif()
    velt_story(TARGET ${TARGET} SOURCE ${src} VERSIONS ${vlist} OUTPUT_DIR ${OUTPUT_DIR})
  endforeach()
endfunction()
