# The two programs: the same sources, one scroll driver each. They land in
# the top of the build tree, where myquotes.txt is looked for beside them.
foreach(program zentavo zentavo-pulse)
  add_executable(${program} ${CMAKE_SOURCE_DIR}/app/main.cpp)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
# main() includes every layer of the ticker: it starts the program.
set(zentavo_layers zentavo_program zentavo_ui zentavo_quotes zentavo_base zkit)
target_link_libraries(zentavo PRIVATE zentavo_driver_thread ${zentavo_layers})
target_link_libraries(zentavo-pulse PRIVATE zentavo_driver_pulse ${zentavo_layers})
