# PCX and TGA codecs: run-length decoding of 12-megapixel files timed beside Pillow.
add_executable(pcx_tga_bench ${CMAKE_CURRENT_SOURCE_DIR}/pcx_tga_bench.cpp)
target_link_libraries(pcx_tga_bench PRIVATE sw_codec_pcx sw_codec_tga)
target_compile_definitions(pcx_tga_bench PRIVATE SW_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
