# The query engine is compiled once per store: lib/instances/engine.cc.in
# becomes one source per store named in VYN_FOR_EACH_STORE (graph/stores.h,
# the one list of stores), so that a new store needs no build change.
set(VYN_STORES_HEADER ${CMAKE_CURRENT_LIST_DIR}/../graph/stores.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VYN_STORES_HEADER})
file(STRINGS ${VYN_STORES_HEADER} VYN_STORES_LINE REGEX "^#define VYN_FOR_EACH_STORE\\(M, KW\\) ")
string(REGEX MATCHALL "M\\(KW, [A-Za-z0-9_]+\\)" VYN_STORE_ENTRIES "${VYN_STORES_LINE}")
if(NOT VYN_STORE_ENTRIES)
  message(FATAL_ERROR "no store list found in ${VYN_STORES_HEADER} (#define VYN_FOR_EACH_STORE(M, KW) on one line)")
endif()
set(VYN_INSTANCES_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/vyn/lib/instances)
foreach(entry IN LISTS VYN_STORE_ENTRIES)
  string(REGEX REPLACE "^M\\(KW, ([A-Za-z0-9_]+)\\)$" "\\1" VYN_STORE "${entry}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/instances/engine.cc.in ${VYN_INSTANCES_DIR}/${VYN_STORE}.cc @ONLY)
  target_sources(vyn_core PRIVATE ${VYN_INSTANCES_DIR}/${VYN_STORE}.cc)
endforeach()
