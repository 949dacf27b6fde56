# The query parser is generated from the grammar file at build time.
set(VYN_PARSER_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/vyn/parser)
file(MAKE_DIRECTORY ${VYN_PARSER_GEN_DIR})
add_custom_command(
  OUTPUT ${VYN_PARSER_GEN_DIR}/grammar.cc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gen_grammar.py
          ${CMAKE_CURRENT_LIST_DIR}/cypher.peg ${CMAKE_CURRENT_LIST_DIR}/rule.h
          ${VYN_PARSER_GEN_DIR}/grammar.cc
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gen_grammar.py ${CMAKE_CURRENT_LIST_DIR}/cypher.peg
          ${CMAKE_CURRENT_LIST_DIR}/rule.h
  COMMENT "Generating the query parser from cypher.peg"
  VERBATIM)
target_sources(vyn_core PRIVATE ${VYN_PARSER_GEN_DIR}/grammar.cc)
