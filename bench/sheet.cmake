# The contact-sheet composer: the soft shadow of a large opaque picture beside the plain
# computation, and a page of large JPEGs drawn cell by cell beside reader threads.
add_executable(sheet_bench ${CMAKE_CURRENT_LIST_DIR}/sheet_bench.cpp)
target_link_libraries(sheet_bench PRIVATE sw_sheet sw_codecs)
