# PNG decoding through the codec, beside libpng's own reading of the same files.
add_executable(png_bench ${CMAKE_CURRENT_LIST_DIR}/png_bench.cpp)
target_link_libraries(png_bench PRIVATE sw_codec_png)
