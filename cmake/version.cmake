# The release, written once: project()'s VERSION is its number and
# VELMORA_ALPHA its pre-release (the n-th alpha of that number; empty for the
# release itself). Every spelling the project uses is derived here:
#   VELMORA_VERSION_TEXT  0.10α1       what users read: the module's information text,
#                                      velmora --version, the manuals
#   VELMORA_VERSION_FILE  0.10-alpha1  file names (the zip), ASCII only
#   VELMORA_DEB_VERSION   0.10~alpha1  the Debian package, where "~" sorts
#                                      before the release 0.10 itself
if(VELMORA_ALPHA)
  set(VELMORA_VERSION_TEXT "${PROJECT_VERSION}α${VELMORA_ALPHA}")
  set(VELMORA_VERSION_FILE "${PROJECT_VERSION}-alpha${VELMORA_ALPHA}")
  set(VELMORA_DEB_VERSION "${PROJECT_VERSION}~alpha${VELMORA_ALPHA}")
else()
  set(VELMORA_VERSION_TEXT "${PROJECT_VERSION}")
  set(VELMORA_VERSION_FILE "${PROJECT_VERSION}")
  set(VELMORA_DEB_VERSION "${PROJECT_VERSION}")
endif()

# The sources read it from a generated header (UTF-8, like the sources; the
# module's filter table turns it into the editor's code page with its labels).
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora_version.h.in
  ${PROJECT_BINARY_DIR}/generated/velmora_version.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
