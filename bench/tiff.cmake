# TIFF pages through the front end (read, decompress, convert into the bitmap) beside libtiff's
# TIFFReadEncodedStrip of every strip of the same files, and LZW writing beside libtiff's. Only
# this program links libtiff; the libraries and programs never do.
find_package(TIFF)
if(TIFF_FOUND)
  add_executable(tiff_bench ${CMAKE_CURRENT_SOURCE_DIR}/tiff_bench.cpp)
  target_link_libraries(tiff_bench PRIVATE sw_codecs TIFF::TIFF ZLIB::ZLIB)
  target_include_directories(tiff_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
