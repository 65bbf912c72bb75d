# SPDX-License-Identifier: MIT
# Read by cpack before each generator. A Debian package holds the tools as
# the package preset links them: the library-using ones against Debian's
# shared libraries, with their Depends, the others static. Any other build
# carries those libraries inside its tools, which no Debian package may.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_GRIDKIT_DEBIAN_LINKED)
  message(NOTICE "gridkit: this build is not linked as the Debian package is; "
                 "build the package with: cmake --workflow --preset package")
  message(FATAL_ERROR "no Debian package from this build")
endif()
