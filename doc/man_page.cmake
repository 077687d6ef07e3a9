# Writes the installed man page: doc/zelo.1 with the project version in its title
# line, compressed. Run as: cmake -DSOURCE=... -DOUTPUT=....gz -DVERSION=... -P this
file(READ "${SOURCE}" page)
string(FIND "${page}" "\"zelo\" \"User Commands\"" title)
if(title EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no title line with \"zelo\" \"User Commands\" to put the version in")
endif()
string(REPLACE "\"zelo\" \"User Commands\"" "\"zelo ${VERSION}\" \"User Commands\"" page "${page}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# -n: no name or time stamp in the header, so that the same page gives the same bytes.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${plain}: ${status}")
endif()
