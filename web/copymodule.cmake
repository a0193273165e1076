# Copies an ES module of the page's libraries into the site, with its imports of other packages
# (bare names, which a browser does not resolve) turned into the sibling files the site holds
# them as, and without its source-map comment (the maps are not served). A named import that is
# not in the file stops the build, so that a new version of a library is looked at.
#   cmake -DFROM=FILE -DTO=FILE -DIMPORTS=PACKAGE=FILE,... -P copymodule.cmake
file(READ ${FROM} text)
string(REPLACE "," ";" IMPORTS "${IMPORTS}")
foreach(import ${IMPORTS})
  string(REPLACE "=" ";" parts ${import})
  list(GET parts 0 package)
  list(GET parts 1 sibling)
  string(FIND "${text}" "from \"${package}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${FROM} does not import \"${package}\"")
  endif()
  string(REPLACE "from \"${package}\"" "from \"./${sibling}\"" text "${text}")
endforeach()
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" text "${text}")
file(WRITE ${TO} "${text}")
