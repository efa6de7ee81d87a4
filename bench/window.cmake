# The window's fill of a folder of photographs to its all-displayed event, beside djpeg -scale 1/8
# of the files its grid shows.
if(TARGET sw_app)
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE sw_app)
  target_compile_definitions(window_bench PRIVATE SW_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
