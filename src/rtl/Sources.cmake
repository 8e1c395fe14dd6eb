# The run-time library's sources, one list for the program's build and for the fuzz build.
file(GLOB tokei_rtl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
