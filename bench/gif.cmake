# GIF codec: decoding and composition timed beside Pillow and giflib on the same files. The giflib
# program is built only here; the libraries and programs never link giflib.
add_executable(gif_bench ${CMAKE_CURRENT_SOURCE_DIR}/gif_bench.cpp)
target_link_libraries(gif_bench PRIVATE sw_codecs)
target_compile_definitions(gif_bench PRIVATE SW_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
find_package(GIF)
if(GIF_FOUND)
  add_executable(gif_giflib_bench ${CMAKE_CURRENT_SOURCE_DIR}/gif_giflib_bench.cpp)
  target_link_libraries(gif_giflib_bench PRIVATE GIF::GIF)
  target_include_directories(gif_giflib_bench PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(gif_bench gif_giflib_bench)
  target_compile_definitions(gif_bench PRIVATE SW_GIFLIB_BENCH="$<TARGET_FILE:gif_giflib_bench>")
endif()
