# Portable pixmap codec: decoding of 12-megapixel files timed beside netpbm and Pillow.
add_executable(pnm_bench ${CMAKE_CURRENT_SOURCE_DIR}/pnm_bench.cpp)
target_link_libraries(pnm_bench PRIVATE sw_codec_pnm)
target_compile_definitions(pnm_bench PRIVATE SW_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
