# zarn_embed(<out.cpp> <symbol> <input file>): a build step that turns a file into a C++ byte
# array `extern const std::string_view <symbol>;` so the executable carries it.
function(zarn_embed out symbol input)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/embed.py ${input} ${out} ${symbol}
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/scripts/embed.py
    COMMENT "Embedding ${symbol}"
    VERBATIM)
endfunction()
