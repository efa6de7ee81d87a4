# Bitmap codec: decoding and encoding timed beside Pillow on the same files.
add_executable(bmp_bench ${CMAKE_CURRENT_SOURCE_DIR}/bmp_bench.cpp)
target_link_libraries(bmp_bench PRIVATE sw_codec_bmp)
target_compile_definitions(bmp_bench PRIVATE SW_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
