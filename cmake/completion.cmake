# The bash completion of trellmod and trellmod-modem, made from the built programs: the options
# their --help lists and the lines that the line factory takes (tools/completion/), into
# BUILD/completion/trellmod, which is installed under both programs' names.
add_executable(trellmod-line-words tools/completion/line_words_main.cpp)
target_link_libraries(trellmod-line-words PRIVATE trellmod_lines)

set(TRELLMOD_COMPLETION ${CMAKE_BINARY_DIR}/completion/trellmod)
set(completion_dir ${CMAKE_SOURCE_DIR}/packaging/bash-completion)
add_custom_command(
  OUTPUT ${TRELLMOD_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion
  COMMAND bash ${completion_dir}/make_completion.sh $<TARGET_FILE:trellmod>
          $<TARGET_FILE:trellmod-modem> $<TARGET_FILE:trellmod-line-words>
          ${completion_dir}/trellmod.bash.in ${TRELLMOD_COMPLETION}
  DEPENDS trellmod trellmod-modem trellmod-line-words ${completion_dir}/make_completion.sh
          ${completion_dir}/trellmod.bash.in
  VERBATIM)
add_custom_target(trellmod_completion ALL DEPENDS ${TRELLMOD_COMPLETION})
