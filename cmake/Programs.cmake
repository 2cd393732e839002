# The two programs: the same sources, one scroll driver each. They land in
# the top of the build tree, where myquotes.txt is looked for beside them.
foreach(program zentavo zentavo-pulse)
  add_executable(${program} ${CMAKE_SOURCE_DIR}/app/main.cpp)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
target_link_libraries(zentavo PRIVATE zentavo_driver_thread zentavo_logic)
target_link_libraries(zentavo-pulse PRIVATE zentavo_driver_pulse zentavo_logic)
