# TIFF strip coders: our LZW, PackBits, Deflate+predictor, JPEG and G4 decoding and LZW encoding
# timed beside libtiff's own codecs on the same strips. Only this program links libtiff; the
# libraries and programs never do.
find_package(TIFF)
if(TIFF_FOUND)
  add_executable(tiff_coders_bench ${CMAKE_CURRENT_SOURCE_DIR}/tiff_coders_bench.cpp)
  target_link_libraries(tiff_coders_bench PRIVATE sw_codec_tiff TIFF::TIFF)
  target_include_directories(tiff_coders_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
