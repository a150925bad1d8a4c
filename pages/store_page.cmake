# Makes one stored page: the page source with every line of the form
#   <!--#include "fragment.html"-->
# replaced by that fragment of the pages folder, converted to windows-1251 as the page's head
# declares; "@TAVRO_VERSION@" becomes the program's version.
# Run with -DSOURCE=... -DOUTPUT=... -DPYTHON=<python3> -DVERSION=<program version>
file(READ ${SOURCE} text)
get_filename_component(folder ${SOURCE} DIRECTORY)
string(REGEX MATCHALL "<!--#include \"[^\"]+\"-->" markers "${text}")
foreach(marker ${markers})
  string(REGEX REPLACE "<!--#include \"([^\"]+)\"-->" "\\1" name "${marker}")
  if(NOT EXISTS ${folder}/${name})
    message(FATAL_ERROR "${SOURCE} includes ${name}, which does not exist")
  endif()
  file(READ ${folder}/${name} fragment)
  string(REPLACE "${marker}" "${fragment}" text "${text}")
endforeach()
string(REPLACE "@TAVRO_VERSION@" "${VERSION}" text "${text}")
file(WRITE ${OUTPUT}.utf8 "${text}")
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/to_cp1251.py ${OUTPUT}.utf8 ${OUTPUT}
                RESULT_VARIABLE converted)
file(REMOVE ${OUTPUT}.utf8)
if(NOT converted EQUAL 0)
  message(FATAL_ERROR "${SOURCE} holds characters that windows-1251 cannot store")
endif()
