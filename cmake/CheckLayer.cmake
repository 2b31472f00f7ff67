# Fails when a source of a layer includes a header of a folder outside the
# layer and the layers below it, so an upward include stops the build.
#   cmake -DSOURCE_DIR=<root> -DFOLDERS=<the layer's folders> -DALLOWED=<folders it may
#         include> [-DSTAMP=<file touched when clean>] -P CheckLayer.cmake
cmake_minimum_required(VERSION 3.25)
set(faults)
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      # A name without a folder is a neighbour in the same folder.
      if(NOT header MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" top "${header}")
      if(NOT top IN_LIST ALLOWED)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        list(APPEND faults "${shown} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "An include reaches above its layer (${FOLDERS} may include only "
                      "${ALLOWED}):\n  ${text}")
endif()
if(STAMP)
  get_filename_component(folder ${STAMP} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(TOUCH ${STAMP})
endif()
